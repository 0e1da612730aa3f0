// The answer key's own check: a key that is no point of P-256 (the all-zero stand-in of a build
// without the publisher's key, or a damaged one) must not reach a signature check, whose
// handling of such a key is the crypto library's accident.
#include <array>
#include <cstdint>

#include "update/offer/envelope.hpp"

namespace update {
namespace {

// 256-bit numbers as eight 32-bit limbs, least significant first.
using U256 = std::array<std::uint32_t, 8>;

constexpr U256 prime{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF};
constexpr U256 curve_b{0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0, 0x769886BC, 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8};

U256 from_big_endian(std::span<const std::uint8_t, 64> bytes, std::size_t offset) {
    U256 n{};
    for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t bit = (31 - i) * 8;
        n[bit / 32] |= static_cast<std::uint32_t>(bytes[offset + i]) << (bit % 32);
    }
    return n;
}

bool less(const U256& a, const U256& b) {
    for (std::size_t i = 8; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return false;
}

// a - b, the borrow dropped.
U256 sub(const U256& a, const U256& b) {
    U256 r{};
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t d = static_cast<std::uint64_t>(a[i]) - b[i] - borrow;
        r[i] = static_cast<std::uint32_t>(d);
        borrow = (d >> 32) != 0 ? 1 : 0;
    }
    return r;
}

// (a + b) mod p for a, b below p.
U256 add_mod(const U256& a, const U256& b) {
    U256 r{};
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t s = static_cast<std::uint64_t>(a[i]) + b[i] + carry;
        r[i] = static_cast<std::uint32_t>(s);
        carry = s >> 32;
    }
    if (carry != 0 || !less(r, prime)) r = sub(r, prime);
    return r;
}

// (a * b) mod p by doubling and adding, from b's highest bit down: slow, but it runs once per
// check and needs no reduction tricks.
U256 mul_mod(const U256& a, const U256& b) {
    U256 r{};
    for (std::size_t bit = 256; bit-- > 0;) {
        r = add_mod(r, r);
        if ((b[bit / 32] >> (bit % 32)) & 1u) r = add_mod(r, a);
    }
    return r;
}

}  // namespace

bool on_p256(std::span<const std::uint8_t, 64> public_key) {
    const U256 x = from_big_endian(public_key, 0);
    const U256 y = from_big_endian(public_key, 32);
    if (!less(x, prime) || !less(y, prime)) return false;
    // y^2 == x^3 - 3x + b, with -3x taken as p - 3x.
    const U256 x3 = mul_mod(mul_mod(x, x), x);
    const U256 three_x = add_mod(add_mod(x, x), x);
    const U256 minus_three_x = three_x == U256{} ? U256{} : sub(prime, three_x);
    const U256 right = add_mod(add_mod(x3, minus_three_x), curve_b);
    return mul_mod(y, y) == right;
}

Verify key_checked(std::span<const std::uint8_t, 64> public_key, Verify curve) {
    if (!on_p256(public_key)) {
        return [](std::string_view, std::span<const std::uint8_t, 64>) -> core::Status {
            return core::fail("the built-in answer key is not a P-256 point, so no answer can be proven",
                              core::ErrorKind::invalid_data);
        };
    }
    return curve;
}

}  // namespace update
