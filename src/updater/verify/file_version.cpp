/*
 * Unpacks the two double words of a version resource into four 16-bit numbers and compares such
 * numbers with an offered version.
 */
#include "updater/verify/file_version.hpp"

namespace updater {

FileVersion file_version(std::uint32_t most_significant, std::uint32_t least_significant) {
    // 0x00010000 and 0x000D0001 give 1.0.13.1.
    return {static_cast<std::uint16_t>(most_significant >> 16), static_cast<std::uint16_t>(most_significant & 0xFFFF),
            static_cast<std::uint16_t>(least_significant >> 16), static_cast<std::uint16_t>(least_significant & 0xFFFF)};
}

core::Status match_version(const std::optional<std::vector<std::uint32_t>>& offered, FileVersion file) {
    bool same = offered.has_value() && !offered->empty() && offered->size() <= file.size();
    for (std::size_t i = 0; same && i < file.size(); ++i) {
        const std::uint32_t wanted = i < offered->size() ? (*offered)[i] : 0;
        same = wanted == file[i];
    }
    if (same) return {};
    return core::fail(fmt::format("the installer is version {}.{}.{}.{}, not the one offered", file[0], file[1],
                                  file[2], file[3]));
}

}  // namespace updater
