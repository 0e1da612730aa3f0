// UTF-8 and UTF-16 conversion and character-wise helpers.
#include "core/strings.hpp"

#include <cstdint>

namespace core {
namespace {

// Conversion and cutting both rest on one strict decoder, which looks at the start of the text and
// reports a character, the bytes it takes and whether they are well formed. Callers loop by
// dropping that many bytes; since the length is never zero, the loops end on any input. Counting
// and cutting skip the decoder and look only at the kind of each byte.
constexpr char32_t replacement = 0xFFFD;

using Decoded = Utf8Char;

// Decodes one UTF-8 sequence at the start of `text` (which is not empty).
Decoded decode(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need;
    char32_t value;
    // Only the second byte's range varies with the lead. The narrowed ranges refuse overlong forms
    // after E0 and F0, surrogates after ED, and values past U+10FFFF after F4.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, C0 or C1 (which could only begin overlong forms), or F5 and
        // above: one byte is taken.
        return {replacement, 1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= text.size()) return {replacement, i, false};
        const unsigned char b = byte(i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        // The offending byte is not part of the length, so it is decoded next: E2 82 41 gives one
        // invalid sequence of 2 bytes, then "A".
        if (b < lo || b > hi) return {replacement, i, false};
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    return {value, need + 1, true};
}

}  // namespace

// The value is not checked: a surrogate would come out as three bytes that valid_utf8 refuses, so
// callers must replace it first, as narrow does.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// The range stops at U+200A, so the zero width space U+200B does not count as blank.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

Utf8Char decode_char(std::string_view text) { return decode(text); }

std::wstring widen(std::string_view text) {
    std::wstring out;
    // Enough for any input, as no sequence yields more wide units than it has bytes.
    out.reserve(text.size());
    while (!text.empty()) {
        const Decoded d = decode(text);
        text.remove_prefix(d.length);
        if constexpr (sizeof(wchar_t) == 2) {
            if (d.value >= 0x10000) {
                // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits
                // 0x200 give DE00.
                const char32_t v = d.value - 0x10000;
                out += static_cast<wchar_t>(0xD800 + (v >> 10));
                out += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
                continue;
            }
        }
        out += static_cast<wchar_t>(d.value);
    }
    return out;
}

std::string narrow(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const char32_t next = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
                    // Steps over the low half as well; otherwise it would be read again as
                    // unpaired and add a U+FFFD.
                    ++i;
                    continue;
                }
            }
        }
        // Reached by surrogates that found no partner and, where wchar_t is wider than 16 bits, by
        // values outside Unicode.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacement;
        append_utf8(out, c);
    }
    return out;
}

// Windows paths are wide; elsewhere they are bytes taken as UTF-8.
std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    return narrow(path.native());
#else
    return lossy_utf8(path.native());
#endif
}

std::filesystem::path path_from(std::string_view utf8) {
#ifdef _WIN32
    return std::filesystem::path(widen(utf8));
#else
    // The bytes are kept unchecked, whereas path_text replaces invalid ones, so a path with
    // invalid bytes does not survive the round trip through text.
    return std::filesystem::path(std::string(utf8));
#endif
}

bool valid_utf8(std::string_view bytes) {
    // ASCII runs are the common case; skip them quickly.
    while (!bytes.empty()) {
        if (static_cast<unsigned char>(bytes.front()) < 0x80) {
            bytes.remove_prefix(1);
            continue;
        }
        const Decoded d = decode(bytes);
        if (!d.valid) return false;
        bytes.remove_prefix(d.length);
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Decoded d = decode(bytes);
        if (d.valid) {
            out.append(bytes.substr(0, d.length));
        } else {
            // U+FFFD takes three bytes, so the result can outgrow the reserved size.
            append_utf8(out, replacement);
        }
        bytes.remove_prefix(d.length);
    }
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Counts the bytes that are not continuation bytes (10xxxxxx), of which valid text has
        // exactly one per character.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Cuts only where the next character starts, so no sequence is split: two characters
            // of "aéb" end at byte 3. The result is a view into the caller's text.
            if (seen == count) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

bool is_blank(std::string_view text) {
    while (!text.empty()) {
        const Decoded d = decode(text);
        if (!d.valid || !is_white_space(d.value)) return false;
        text.remove_prefix(d.length);
    }
    return true;
}

}  // namespace core
