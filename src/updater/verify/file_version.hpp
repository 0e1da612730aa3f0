// Whether an installer's version resource declares the offered version.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.hpp"

namespace updater {

// The file version's four numbers, from the fixed version information's two double words.
using FileVersion = std::array<std::uint16_t, 4>;
FileVersion file_version(std::uint32_t most_significant, std::uint32_t least_significant);

// Success when every offered number equals the file's number at its place and the file's
// numbers beyond the offered ones are 0; an offer that did not parse (none) never matches.
// Fails with "the installer is version {}.{}.{}.{}, not the one offered" and the file's numbers.
core::Status match_version(const std::optional<std::vector<std::uint32_t>>& offered, FileVersion file);

}  // namespace updater
