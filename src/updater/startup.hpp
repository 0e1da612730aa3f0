// What the start-up code does with the note files before it starts the update worker.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "update/offer/channel.hpp"

namespace updater {

struct StartNotes {
    // The version of an update that did not finish, for the Home page.
    std::optional<std::string> unfinished;
    // On the testers channel: the installer the running version was updated through, which the
    // worker reports to the service.
    std::optional<std::string> via_installer;
};

// Reads and settles the notes in `dir`: an attempt that finished or is obsolete is removed, an
// unfinished one is noted as a failure once (again whenever `update_stopped`, the reason the
// installer passed after "--update-stopped=", is given), and updated-through.json is kept only
// when it is valid on the testers channel. The marks of the highest offer that earlier builds
// left are removed.
StartNotes settle_notes(const std::filesystem::path& dir, std::optional<std::string_view> update_stopped,
                        update::Channel channel);

}  // namespace updater
