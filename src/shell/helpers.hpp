// What the rest of the program asks of Windows itself: opening an address or a folder as the
// desktop user, whether the process runs raised, the fatal error box and the
// start-with-Windows value.
#pragma once

#include <string>

#include "core/error.hpp"

namespace shell {

// Opens `target` (a web address or a folder) for the desktop user. When that cannot be done
// from a raised process, shows `fallback` in an information box from a thread of its own.
// Never reports to the caller.
void open_as_user(std::string target, std::string fallback);

// True when the process token has UIAccess, is elevated, or runs above medium integrity, or
// cannot be read. Computed once.
bool token_is_raised();

// A modal error box with the program's caption; returns when the user closes it.
void error_box(const std::string& text);

// Writes (on) or deletes (off) the HKCU Run value that starts the program with Windows.
core::Status set_autostart(bool on);

}  // namespace shell
