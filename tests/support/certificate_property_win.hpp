// Wine 8 does not know a certificate's SHA-256 hash property: CertGetCertificateContextProperty
// with CERT_SHA256_HASH_PROP_ID fails there with CRYPT_E_NOT_FOUND. Tests of code that reads
// the property give it this call instead.
#pragma once

#include <cstdint>

namespace testing_support {

// Asks Windows first; only when Windows does not know the SHA-256 hash property does it
// compute what Windows keeps there, the SHA-256 of the encoded certificate. Every other
// property and every other failure is Windows' own answer.
int sha256_property(const void* certificate, std::uint32_t property, void* bytes, std::uint32_t* size);

}  // namespace testing_support
