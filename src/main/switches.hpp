// What the command line asks of a start, and the texts of a start that failed.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "log_text/text.hpp"

namespace entry {

struct Switches {
    bool minimized = false;                     // start with the settings window hidden
    std::optional<std::string> update_stopped;  // why an update install stopped, as the installer said
};

// The switches among the arguments (the program itself not included): "--minimized" exactly,
// anywhere; the rest of the first argument that begins with "--update-stopped=". Everything
// else is ignored.
Switches read_switches(std::span<const std::string> args);

// The "flags" field of the start-up error: every argument that begins with two hyphens, in
// order.
logs::Json flags_field(std::span<const std::string> args);

// "Pixelshroud couldn't start.\n\n" and the error with its causes.
std::string startup_error_text(const core::Error& error);

}  // namespace entry
