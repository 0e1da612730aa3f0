// Recognition of a log line's stamp, for the daily trimming of old lines.
#include <cstddef>

#include "log_text/text.hpp"

namespace logs::text {
namespace {

// "YYYY-MM-DD HH:MM:SS UTC  ", with '9' standing for any ASCII digit.
constexpr std::string_view stamp_form = "9999-99-99 99:99:99 UTC  ";
constexpr std::size_t time_length = 19;

bool stamp_at(std::string_view line, std::size_t at) {
    for (std::size_t k = 0; k < stamp_form.size(); ++k) {
        const char c = line[at + k];
        const bool fits = stamp_form[k] == '9' ? c >= '0' && c <= '9' : c == stamp_form[k];
        if (!fits) return false;
    }
    return true;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> split_line(std::string_view line) {
    if (line.size() < stamp_form.size()) return std::nullopt;
    // The rightmost stamp wins: when an append was cut short before its line feed, the next
    // line runs on after it, and the stamp that belongs to the line's end is the last one.
    for (std::size_t at = line.size() - stamp_form.size() + 1; at-- > 0;) {
        if (stamp_at(line, at)) {
            return std::pair{std::string(line.substr(at, time_length)),
                             std::string(line.substr(at + stamp_form.size()))};
        }
    }
    return std::nullopt;
}

}  // namespace logs::text
