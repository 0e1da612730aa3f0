// Random bytes from the system's own cryptographic source, for what must not be guessed: a
// request's nonce, the name of an installer's folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/error.hpp"

namespace core {

// Fills the bytes from the system's random source; fails with the system's error.
Status random_bytes(std::span<std::uint8_t> bytes);

// The bytes as lower-case hexadecimal digits, two per byte.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace core
