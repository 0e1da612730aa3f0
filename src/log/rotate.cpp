// Rotation of a full log file into numbered files, keeping the newest three of each log.
#include <algorithm>
#include <limits>
#include <vector>

#include "core/strings.hpp"
#include "log/log.hpp"
#include "paths/files.hpp"

namespace logs {
namespace {

constexpr core::u128 largest_number = std::numeric_limits<core::u128>::max();

struct Rotated {
    core::u128 number;
    // Kept as listed because the number alone can't rebuild it: "app.+7.log" and "app.007.log"
    // both read as 7.
    std::string name;
};

}  // namespace

// Takes the number out of a rotated name: with stem "app", "app.12.log" gives 12. The live
// "app.log" gives nothing, because once the stem and dot are gone, "log" no longer ends in ".log".
std::optional<core::u128> rotation_number(std::string_view name, std::string_view stem) {
    if (!name.starts_with(stem)) return std::nullopt;
    name.remove_prefix(stem.size());
    if (!name.starts_with('.')) return std::nullopt;
    name.remove_prefix(1);
    if (!name.ends_with(".log")) return std::nullopt;
    name.remove_suffix(4);
    if (name.starts_with('+')) name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    core::u128 value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<unsigned>(c - '0');
        // Refuses a digit before the value could wrap. If the maximum were 255, digit 6 would give
        // a bound of 24, so 25 is refused because 256 would not fit.
        if (value > (largest_number - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string decimal(core::u128 value) {
    std::string digits;
    do {
        digits += static_cast<char>('0' + static_cast<unsigned>(value % 10));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

void rotate_if_full(const std::filesystem::path& file, std::uint64_t full_size) {
    const auto size = paths::file_size(file);
    // A file of exactly the full size is rotated too; one whose size can't be read stays.
    if (!size || *size < full_size) return;

    const auto folder = file.parent_path();
    const std::string stem = core::path_text(file.stem());
    std::vector<Rotated> rotated;
    if (auto names = paths::list_names(folder)) {
        for (auto& name : *names) {
            if (auto number = rotation_number(name, stem)) {
                rotated.push_back({*number, std::move(name)});
            }
        }
    }

    // Past the newest numbered file even when the clock went back, so the new file sorts last.
    core::u128 number = core::unix_nanos_now();
    if (!rotated.empty()) {
        const auto newest = std::max_element(
            rotated.begin(), rotated.end(),
            [](const Rotated& a, const Rotated& b) { return a.number < b.number; });
        // With the newest at 900 and the clock at 850, the new file gets 901. At the maximum the
        // number stays put, since adding one would wrap to zero.
        const core::u128 next = newest->number == largest_number ? largest_number
                                                                  : newest->number + 1;
        number = std::max(number, next);
    }
    std::string name = fmt::format("{}.{}.log", stem, decimal(number));
    // Older files are deleted only after this move succeeds, so a failed rotation loses none.
    if (!paths::replace_file(file, folder / core::path_from(name))) return;

    // At the maximum number the move can replace a file already listed. Counting it twice would
    // push out an older file too early.
    std::erase_if(rotated, [&](const Rotated& r) { return r.name == name; });
    rotated.push_back({number, std::move(name)});
    std::sort(rotated.begin(), rotated.end(), [](const Rotated& a, const Rotated& b) {
        return a.number != b.number ? a.number < b.number : a.name < b.name;
    });
    const std::size_t doomed = rotated.size() > kept_rotations ? rotated.size() - kept_rotations : 0;
    for (std::size_t i = 0; i < doomed; ++i) {
        (void)paths::remove_file(folder / core::path_from(rotated[i].name));
    }
}

}  // namespace logs
