// Who signed a file: Windows checks the file's Authenticode signature and its chain (with
// revocation along the whole chain), and we read the signer certificate's name, thumbprints
// and usages. Deciding whether that signer is the publisher is the caller's affair.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace authenticode {

using Thumbprint = std::array<std::uint8_t, 32>;

struct Signer {
    std::string name;             // the signer certificate's simple display name
    Thumbprint thumbprint{};      // SHA-256 of the signer certificate
    Thumbprint root_thumbprint{}; // SHA-256 of the last certificate of the signer's chain
    std::vector<std::string> usages;  // the signer certificate's own enhanced key usages

    friend bool operator==(const Signer&, const Signer&) = default;
};

// The two Windows calls the checks go through, shaped as the real ones. Tests put their own in
// front of Windows' to see what the machine they run on cannot produce (a revoked chain, or a
// certificate property that Wine does not know).
using TrustCall = std::int32_t (*)(void* window, void* action, void* data);  // WinVerifyTrust
// CertGetCertificateContextProperty: certificate context, property id, buffer, size in/out.
using PropertyCall = int (*)(const void* certificate, std::uint32_t property, void* bytes, std::uint32_t* size);
struct Calls {
    TrustCall trust = nullptr;        // none: WinVerifyTrust
    PropertyCall property = nullptr;  // none: CertGetCertificateContextProperty
};

// The SHA-256 thumbprint of a certificate context (a PCCERT_CONTEXT), the certificate's own
// SHA-256 hash property; fails with "a certificate has no thumbprint" (the Windows error as
// cause) or "a certificate's thumbprint is {} bytes, expected 32".
core::Result<Thumbprint> thumbprint(const void* certificate, PropertyCall property = nullptr);

// The signer of a validly signed file whose chain Windows trusts; fails with "not validly
// signed (0x........)" and the other texts of the signer's checks. The trust state is always
// released, whatever failed.
core::Result<Signer> signer(const std::filesystem::path& path, const Calls& calls = {});

}  // namespace authenticode
