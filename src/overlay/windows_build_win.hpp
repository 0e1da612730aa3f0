// The registry read behind the build number, for any key, so that it can be tried on values
// other than the system's own.
#pragma once

#include <cstdint>
#include <optional>

#include "core/win.hpp"

namespace overlay {

// The string value `name` of `root`\`path` as a build number (see parse_build); none when the
// value is missing, is not a string or holds more than 16 UTF-16 units with its terminator.
std::optional<std::uint32_t> read_build(HKEY root, const wchar_t* path, const wchar_t* name);

}  // namespace overlay
