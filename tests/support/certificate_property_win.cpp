/*
 * Passes a property query to the system and, when the SHA-256 property is reported as not found,
 * answers with a digest computed from the certificate's encoded bytes.
 */
#include "support/certificate_property_win.hpp"

#include <cstring>

#include "core/win.hpp"
#include "hash/sha256.hpp"

#include <wincrypt.h>

namespace testing_support {

int sha256_property(const void* certificate, std::uint32_t property, void* bytes, std::uint32_t* size) {
    const auto* context = static_cast<PCCERT_CONTEXT>(certificate);
    // The call works on a copy, so `*size` still holds the caller's capacity when the fallback
    // compares it with the 32-byte digest.
    DWORD length = *size;
    if (CertGetCertificateContextProperty(context, property, bytes, &length)) {
        *size = length;
        return TRUE;
    }
    const DWORD error = GetLastError();
    if (property != CERT_SHA256_HASH_PROP_ID || error != static_cast<DWORD>(CRYPT_E_NOT_FOUND)) return FALSE;
    auto hash = hash::Sha256::create();
    if (!hash || !hash->update(std::span<const std::uint8_t>(context->pbCertEncoded, context->cbCertEncoded))) {
        return FALSE;
    }
    auto digest = std::move(*hash).finish_bytes();
    if (!digest || *size < digest->size()) return FALSE;
    std::memcpy(bytes, digest->data(), digest->size());
    *size = static_cast<std::uint32_t>(digest->size());
    return TRUE;
}

}  // namespace testing_support
