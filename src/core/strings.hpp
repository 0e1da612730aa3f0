// UTF-8 is the program's text; UTF-16 appears only at Windows calls. Also the few UTF-8
// helpers that count or cut text by characters (Unicode scalar values) rather than bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace core {

// UTF-8 to the platform's wide text (UTF-16 on Windows); invalid input becomes U+FFFD.
std::wstring widen(std::string_view text);
// Wide text to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// A path as UTF-8 text (invalid UTF-16 replaced), and back.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from(std::string_view utf8);

// One character at the start of UTF-8 text that is not empty.
struct Utf8Char {
    char32_t value;      // U+FFFD for an invalid sequence
    std::size_t length;  // bytes taken; an invalid sequence takes its longest well-formed
                         // beginning, at least one byte, so the next character is not skipped
    bool valid;
};
Utf8Char decode_char(std::string_view text);

// Appends one character as UTF-8.
void append_utf8(std::string& out, char32_t c);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);
// Decodes UTF-8, replacing each invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Number of Unicode scalar values in valid UTF-8 text.
std::size_t char_count(std::string_view text);
// The first `count` characters of valid UTF-8 text (the whole text when it is shorter).
std::string_view first_chars(std::string_view text, std::size_t count);
// True when the text is empty or holds only Unicode white space.
bool is_blank(std::string_view text);

}  // namespace core
