// SHA-256 through the Windows CNG hashing provider, fed incrementally. The program carries no
// hash code of its own, so this module exists only in the Windows build.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace hash {

class Sha256 {
  public:
    // Opens the provider and creates the hash; fails with "SHA-256 is unavailable".
    static core::Result<Sha256> create();

    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    // A hash dropped unfinished (after a failed update, say) still releases its handles.
    ~Sha256();

    // Feeds bytes (an empty piece too); fails with "hashing failed".
    core::Status update(std::span<const std::uint8_t> bytes);
    core::Status update(std::string_view bytes);

    // The 32-byte digest; releases the hash and the provider whether or not it succeeded.
    core::Result<std::array<std::uint8_t, 32>> finish_bytes() &&;
    // The digest as 64 lower-case hexadecimal digits.
    core::Result<std::string> finish() &&;

  private:
    Sha256(void* provider, void* hash) : provider_(provider), hash_(hash) {}
    void release();

    void* provider_ = nullptr;  // BCRYPT_ALG_HANDLE
    void* hash_ = nullptr;      // BCRYPT_HASH_HANDLE
};

}  // namespace hash
