// Turning the registry's text of the build number into a number.
#include "overlay/windows_build.hpp"

#include <limits>

namespace overlay {

namespace {

// Unicode white space; all of it lies in the basic plane, so one unit is one character here.
bool white_space(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<std::uint32_t> parse_build(std::u16string_view units) {
    while (!units.empty() && units.back() == u'\0') units.remove_suffix(1);
    while (!units.empty() && white_space(units.front())) units.remove_prefix(1);
    while (!units.empty() && white_space(units.back())) units.remove_suffix(1);
    if (!units.empty() && units.front() == u'+') units.remove_prefix(1);
    if (units.empty()) return std::nullopt;

    // Anything but an ASCII digit, an unpaired surrogate's replacement included, ends the
    // attempt, so the text need not be decoded first.
    std::uint64_t value = 0;
    for (const char16_t c : units) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace overlay
