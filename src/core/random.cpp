// Hexadecimal text of random bytes.
#include "core/random.hpp"

namespace core {

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // The high half goes first and small bytes keep their zero: 10 gives "0a", so the length
        // is always even.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace core
