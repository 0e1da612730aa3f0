#include "updater/install/held_path.hpp"

#include <cstddef>

namespace updater {
namespace {

bool high(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Bytes of the text in UTF-8; only called on well-formed text.
std::size_t utf8_length(std::u16string_view text) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (high(unit)) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

constexpr const char* would_not_open = "the installer's path would not open the held file";

}  // namespace

bool well_formed(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (high(text[i])) {
            if (i + 1 >= text.size() || !low(text[i + 1])) return false;
            ++i;
        } else if (low(text[i])) {
            return false;
        }
    }
    return true;
}

core::Result<std::u16string> checked_final_path(std::u16string_view final_path) {
    if (!well_formed(final_path)) return core::fail("the installer's path is not plain text");
    if (final_path.starts_with(u"\\\\?\\UNC\\")) return core::fail("the installer is on a network share");
    std::u16string_view path = final_path;
    if (path.starts_with(u"\\\\?\\")) path.remove_prefix(4);
    // The shell takes a classic path; longer ones would need the prefix it cannot pass on.
    if (utf8_length(path) > 259) return core::fail(would_not_open);
    // Windows drops a trailing space or dot from a name when it opens a path by name, so such
    // a path would open another file than the one held.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        const std::u16string_view part = path.substr(start, end - start);
        if (!part.empty() && (part.back() == u' ' || part.back() == u'.')) return core::fail(would_not_open);
        start = end + 1;
    }
    return std::u16string(path);
}

}  // namespace updater
