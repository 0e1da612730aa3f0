// Version texts: parsing and comparison with the running version.
#include "update/offer/version.hpp"

#include <algorithm>

#include "core/strings.hpp"

namespace update {

// White_Space reaches past ASCII, so callers pass a decoded code point, not a byte: U+00A0 is two
// bytes in UTF-8.
bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white(std::string_view text) {
    // These starting values are crossed on purpose: when no character is non-white they stay that
    // way and the result is empty. For " 1.2 " they end as 1 and 4, giving "1.2".
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const core::Utf8Char c = core::decode_char(text.substr(i));
        if (!is_white(c.value)) {
            begin = std::min(begin, i);
            end = i + c.length;
        }
        i += c.length;
    }
    if (begin >= end) return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

bool has_white(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const core::Utf8Char c = core::decode_char(text.substr(i));
        if (is_white(c.value)) return true;
        i += c.length;
    }
    return false;
}

std::optional<Version> parse_version(std::string_view text) {
    text = trim_white(text);
    Version version;
    for (;;) {
        const std::size_t dot = text.find('.');
        const std::string_view piece = text.substr(0, dot);
        // An empty piece refuses "", "1..2" and "1.", while the size test refuses a fifth group
        // before it is read.
        if (piece.empty() || version.size() == 4) return std::nullopt;
        std::uint64_t value = 0;
        for (const char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            // Tested after every digit, so the value is at most 4294967295 before the next
            // multiplication and 64 bits cannot overflow, however long the group is.
            if (value > 0xFFFFFFFFu) return std::nullopt;
        }
        version.push_back(static_cast<std::uint32_t>(value));
        if (dot == std::string_view::npos) return version;
        text.remove_prefix(dot + 1);
    }
}

int compare_versions(const Version& a, const Version& b) {
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        // Padding with 0 makes "1.1" equal to "1.1.0".
        const std::uint32_t x = i < a.size() ? a[i] : 0;
        const std::uint32_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool is_newer(std::string_view text) {
    const std::optional<Version> offered = parse_version(text);
    const std::optional<Version> running = parse_version(running_version);
    // Text that does not parse counts as not newer. Against 1.0.12, "1.0.13" passes, while "1.0"
    // is read as 1.0.0 and does not.
    return offered && running && compare_versions(*offered, *running) > 0;
}

}  // namespace update
