// What other threads may ask of the update worker: today only to confirm, just before an
// install, that the service still offers exactly the downloaded installer.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/channel.hpp"

namespace update {

// The worker's one-byte answer to a confirmation request.
enum class Offer : std::uint8_t {
    Confirmed = 0,    // the service still offers this version with this installer
    Withdrawn = 1,    // it offers nothing newer, another version or another installer
    Unconfirmed = 2,  // the check got no readable answer
};

struct Confirm {
    std::string version;
    std::string sha256;
    // Dropped unanswered when the command cannot be delivered, so the waiting updater sees
    // its reply channel close at once.
    core::Sender<Offer> reply;
};

using Command = std::variant<Confirm>;

}  // namespace update
