// Random bytes from the system's preferred random number generator.
#include "core/random.hpp"
#include "core/win.hpp"

#include <bcrypt.h>

namespace core {

Status random_bytes(std::span<std::uint8_t> bytes) {
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        const auto hr = static_cast<std::int32_t>(static_cast<std::uint32_t>(status) | 0x10000000u);
        return fail(Error::hresult("BCryptGenRandom", hr));
    }
    return {};
}

}  // namespace core
