// The program's own version and the comparison of offered version texts with it. Pure
// functions; nothing here fails outward.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace update {

// The running version; every comparison of the update code is made against it.
inline constexpr std::string_view running_version = "1.0.12";

// One to four numbers.
using Version = std::vector<std::uint32_t>;

// True for the Unicode White_Space characters.
bool is_white(char32_t c);
// The text without white space at either end (valid UTF-8 in, a view into it out).
std::string_view trim_white(std::string_view text);
// True when the text holds a white space character anywhere.
bool has_white(std::string_view text);

// The text, trimmed, as one to four dot-separated groups of ASCII digits, each at most
// 4294967295; nothing otherwise.
std::optional<Version> parse_version(std::string_view text);

// Below zero when `a` is lower than `b`, zero when equal, above zero when higher; missing parts
// count as 0.
int compare_versions(const Version& a, const Version& b);

// True only when `text` parses and is greater than the running version, missing parts
// counting as 0.
bool is_newer(std::string_view text);

}  // namespace update
