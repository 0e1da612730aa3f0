// The short error codes an error line may carry, and the plain name of a display, both
// drawn from texts that are otherwise never written.
#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <vector>

#include "log_text/text.hpp"

namespace logs::text {
namespace {

// An error line names at most this many codes; the first ones found are the telling ones.
constexpr std::size_t max_codes = 3;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The run of characters passing `accept` at the start of `text`, at most `limit` long.
template <typename Accept>
std::string_view leading_run(std::string_view text, Accept accept,
                             std::size_t limit = std::string_view::npos) {
    std::size_t n = 0;
    while (n < text.size() && n < limit && accept(text[n])) ++n;
    return text.substr(0, n);
}

class Codes {
  public:
    void add(std::string code) {
        if (list_.size() >= max_codes) return;
        for (const auto& known : list_) {
            if (known == code) return;
        }
        list_.push_back(std::move(code));
    }
    std::string text() const {
        if (list_.empty()) return {};
        return fmt::format(" ({})", fmt::join(list_, ", "));
    }

  private:
    std::vector<std::string> list_;
};

// Calls `found` with the text following each occurrence of `marker`, left to right.
template <typename Found>
void each_after(std::string_view text, std::string_view marker, Found found) {
    for (std::size_t at = text.find(marker); at != std::string_view::npos;
         at = text.find(marker, at + 1)) {
        found(text.substr(at + marker.size()));
    }
}

}  // namespace

std::string codes(std::string_view text) {
    Codes list;
    // HRESULTs first: they say the most about a failure of Windows' own components.
    each_after(text, "0x", [&](std::string_view after) {
        // Nine are taken so that a longer number is told apart from an HRESULT.
        const auto digits = leading_run(after, is_hex, 9);
        if (digits.size() != 8) return;
        std::string code = "error 0x";
        for (const char c : digits) code += c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c;
        list.add(std::move(code));
    });
    each_after(text, "answered ", [&](std::string_view after) {
        const auto digits = leading_run(after, is_digit);
        if (digits.size() == 3) list.add(fmt::format("server answered {}", digits));
    });
    for (const std::string_view marker : {"os error ", "Os { code: "}) {
        each_after(text, marker, [&](std::string_view after) {
            const auto digits = leading_run(after, is_digit);
            if (!digits.empty()) list.add(fmt::format("Windows error {}", digits));
        });
    }
    return list.text();
}

std::string display(std::string_view name) {
    constexpr std::string_view marker = "DISPLAY";
    const std::size_t at = name.rfind(marker);
    if (at == std::string_view::npos) return "a display";
    const auto number = leading_run(name.substr(at + marker.size()), is_digit);
    if (number.empty()) return "a display";
    return fmt::format("display {}", number);
}

}  // namespace logs::text
