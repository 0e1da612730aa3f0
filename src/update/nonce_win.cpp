// The request nonce from the system's preferred random number generator.
#include "core/win.hpp"
#include "update/worker.hpp"

#include <bcrypt.h>

namespace update {

core::Result<Nonce> system_nonce() {
    Nonce nonce{};
    const NTSTATUS status =
        BCryptGenRandom(nullptr, nonce.data(), static_cast<ULONG>(nonce.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        const auto hr = static_cast<std::int32_t>(static_cast<std::uint32_t>(status) | 0x10000000u);
        return core::fail(core::Error::hresult("BCryptGenRandom", hr).context("no random number for the request"));
    }
    return nonce;
}

}  // namespace update
