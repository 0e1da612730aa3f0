// WinVerifyTrust and the certificate calls behind authenticode::signer.
#include "authenticode/signer.hpp"

#include <utility>

#include "core/strings.hpp"
#include "core/win.hpp"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace authenticode {
namespace {

// Has Windows verify a file's signature and copies the signer's details out of the state that the
// verification leaves open. signer makes the trust call twice with the same WINTRUST_DATA, first
// to verify and then to close, and read_signer has to run between the two. The provider data and
// certificates it reads belong to that state, so nothing pointing into them may outlive the
// closing call; Signer holds only its own strings and arrays. Either Windows call can be replaced
// through Calls, and a null entry selects the real one.
std::int32_t real_trust(void* window, void* action, void* data) {
    return WinVerifyTrust(static_cast<HWND>(window), static_cast<GUID*>(action), data);
}

int real_property(const void* certificate, std::uint32_t property, void* bytes, std::uint32_t* size) {
    // DWORD and uint32_t are distinct types, so the size travels through a local. It is copied
    // back even on failure, since the call may report the size it needed.
    DWORD length = *size;
    const BOOL got = CertGetCertificateContextProperty(static_cast<PCCERT_CONTEXT>(certificate), property, bytes, &length);
    *size = length;
    return got;
}

core::Result<std::vector<std::string>> usages_of(PCCERT_CONTEXT certificate) {
    // The usual two-step query: the first call reports the size, the second fills the buffer. The
    // flag restricts both to the extension inside the certificate, leaving out usages attached to
    // it as a property on this machine.
    DWORD size = 0;
    // A certificate without the extension (or one Windows cannot read) has no usages; the
    // publisher test then refuses it.
    if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size)) {
        return std::vector<std::string>{};
    }
    // Whole 8-byte words keep the structure's pointers aligned.
    std::vector<std::uint64_t> buffer(std::max<std::size_t>(1, (std::size_t{size} + 7) / 8), 0);
    // The capacity in bytes after rounding up: a reported 20 bytes becomes 3 words, so 24.
    DWORD filled = static_cast<DWORD>(buffer.size() * 8);
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &filled)) {
        return core::fail(core::Error::windows("CertGetEnhancedKeyUsage", GetLastError())
                              .context("the signer certificate's key usage could not be read"));
    }
    std::vector<std::string> usages;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
        // These strings lie inside buffer, so they are copied into the result before it goes out
        // of scope.
        const char* identifier = usage->rgpszUsageIdentifier[i];
        if (identifier != nullptr) usages.push_back(core::lossy_utf8(identifier));
    }
    return usages;
}

// Steps after a successful trust call, reading the signer from the trust state.
core::Result<Signer> read_signer(HANDLE state, PropertyCall property) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    if (provider == nullptr) return core::fail("no signature details");
    // Index 0 with FALSE picks the file's first signer, not a countersigner such as a timestamp.
    CRYPT_PROVIDER_SGNR* sgnr = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    // The count is tested before it is used as an index, because 0 - 1 would wrap. Only the two
    // ends of the chain are used, so only those are checked.
    if (sgnr == nullptr || sgnr->csCertChain == 0 || sgnr->pasCertChain == nullptr ||
        sgnr->pasCertChain[0].pCert == nullptr || sgnr->pasCertChain[sgnr->csCertChain - 1].pCert == nullptr) {
        return core::fail("no signer certificate");
    }
    // The chain runs from the signer's certificate to its last one. In a chain of one, both names
    // mean the same certificate, and the two thumbprints are equal.
    PCCERT_CONTEXT certificate = sgnr->pasCertChain[0].pCert;
    PCCERT_CONTEXT root = sgnr->pasCertChain[sgnr->csCertChain - 1].pCert;

    Signer result;
    wchar_t name[256] = {};
    const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
    // The length counts the terminator, so 1 means an empty name. For "abc" it is 4, and length -
    // 1 leaves the 3 characters.
    if (length < 2) return core::fail("the signer certificate has no name");
    result.name = core::narrow(std::wstring_view(name, length - 1));

    auto own = thumbprint(certificate, property);
    if (!own) return core::fail(std::move(own.error()));
    result.thumbprint = *own;
    auto usages = usages_of(certificate);
    if (!usages) return core::fail(std::move(usages.error()));
    result.usages = std::move(*usages);
    auto top = thumbprint(root, property);
    if (!top) return core::fail(std::move(top.error()));
    result.root_thumbprint = *top;
    return result;
}

}  // namespace

core::Result<Thumbprint> thumbprint(const void* certificate, PropertyCall property) {
    if (property == nullptr) property = &real_property;
    Thumbprint bytes{};
    // Goes in as the room available, 32 bytes, and comes out as the bytes written. The check after
    // the call catches a shorter hash, which would otherwise leave trailing zeros in the
    // thumbprint.
    std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    if (!property(certificate, CERT_SHA256_HASH_PROP_ID, bytes.data(), &size)) {
        return core::fail(core::Error::windows("CertGetCertificateContextProperty", GetLastError())
                              .context("a certificate has no thumbprint"));
    }
    if (size != bytes.size()) return core::fail(fmt::format("a certificate's thumbprint is {} bytes, expected 32", size));
    return bytes;
}

core::Result<Signer> signer(const std::filesystem::path& path, const Calls& calls) {
    const TrustCall trust = calls.trust != nullptr ? calls.trust : &real_trust;
    // Kept in a local because file holds a bare pointer to its characters, and data points to
    // file; all three must live until the closing call.
    const std::wstring wide = path.wstring();
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // Verifying this way leaves hWVTStateData open for read_signer, and obliges us to make the
    // closing call.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

    const std::int32_t verdict = trust(nullptr, &action, &data);
    // Only a verdict of 0 means a trusted signature; any other value skips reading the signer. The
    // unsigned cast prints the code in its familiar form, such as 0x800B0100 for a file with no
    // signature.
    core::Result<Signer> result = verdict == 0
                                      ? read_signer(data.hWVTStateData, calls.property)
                                      : core::fail(fmt::format("not validly signed (0x{:08X})",
                                                               static_cast<std::uint32_t>(verdict)));
    // The state holds the chain and the message; it is released whatever failed above.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    // The return value is ignored, since the verdict is already settled and result no longer
    // depends on the state.
    trust(nullptr, &action, &data);
    return result;
}

}  // namespace authenticode
