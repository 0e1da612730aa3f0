// What the start-up code does for the update threads, once per process and before the first
// settings window: settle the note files, start the update worker, then the installer clean-up.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "engine/shared.hpp"
#include "update/worker.hpp"

namespace update {

// In this order: settles update-attempt.json and updated-through.json (`updater::settle_notes`
// with `update_stopped`, the text after "--update-stopped=" on the command line or nothing when
// the switch is absent) and sets `shared->unfinished_update`; starts the update worker once
// (`update::spawn`) with the installer the running version was updated through; then starts
// the installer clean-up thread. Returns at once; neither thread is ever joined. The program's
// services; Windows build only.
void start_update_threads(const std::shared_ptr<engine::Shared>& shared, std::optional<std::string_view> update_stopped);

// The same with the worker's services given: the notes are read in `services.notes_dir` on
// `services.channel()`, and the clean-up prunes `services.updates_dir` on a thread from
// `services.start_thread`.
void start_update_threads(const std::shared_ptr<engine::Shared>& shared, std::optional<std::string_view> update_stopped,
                          Services services);

}  // namespace update
