// The Windows build number, read from the registry on first use and kept for the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace overlay {

// The build number ("CurrentBuildNumber"), or none when it cannot be read or is not a number.
// Only the first call reads it; every later call returns that answer, whatever it was.
// Always none outside Windows.
std::optional<std::uint32_t> windows_build();

// The registry value's UTF-16 units as a build number: trailing NULs dropped, white space
// trimmed at both ends, then a decimal 32-bit unsigned number with an optional leading "+".
// Anything else, including a unit that is not valid UTF-16, gives none.
std::optional<std::uint32_t> parse_build(std::u16string_view units);

}  // namespace overlay
