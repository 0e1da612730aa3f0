// The checks on the final path Windows gives for the held installer, before the path is used
// to start it: a path that would not open the same file again (a network share, a name that
// Windows trims, one too long for the shell) is refused.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace updater {

// The final path without its leading \\?\ when it is well-formed UTF-16, not on a network
// share, at most 259 bytes in UTF-8 and has no part ending in a space or a dot; fails with
// "the installer's path is not plain text", "the installer is on a network share" or "the
// installer's path would not open the held file".
core::Result<std::u16string> checked_final_path(std::u16string_view final_path);

// True when the text has no unpaired surrogate.
bool well_formed(std::u16string_view text);

}  // namespace updater
