// Answer signatures checked with CNG: the public key imported as a P-256 ECDSA key, the
// message hashed with SHA-256, then BCryptVerifySignature over r and s.
#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/win.hpp"
#include "hash/sha256.hpp"
#include "update/offer/envelope.hpp"

#include <bcrypt.h>

namespace update {
namespace {

// Builds the verifier that checks answer signatures with CNG. answer_verifier wraps verify_p256 in
// key_checked, so a key off the curve never gets as far as CNG. For a good key, each call hashes
// the message, opens the provider, imports the key and checks the signature, stopping at the first
// failure; no handle is kept between calls. Provider and Key release their handles on every return
// path.
core::Error status_error(const char* call, NTSTATUS status) {
    // Setting this bit turns an NTSTATUS into an HRESULT, as HRESULT_FROM_NT does: 0xC0000001
    // becomes 0xD0000001.
    const auto hr = static_cast<std::int32_t>(static_cast<std::uint32_t>(status) | 0x10000000u);
    return core::Error::hresult(call, hr).context("the answer's signature could not be checked");
}

struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Provider() {
        if (handle) BCryptCloseAlgorithmProvider(handle, 0);
    }
};

struct Key {
    BCRYPT_KEY_HANDLE handle = nullptr;
    ~Key() {
        if (handle) BCryptDestroyKey(handle);
    }
};

core::Status verify_p256(std::span<const std::uint8_t, 64> public_key, std::string_view message,
                         std::span<const std::uint8_t, 64> signature) {
    auto hasher = hash::Sha256::create();
    if (!hasher) return core::fail(std::move(hasher.error()));
    if (auto fed = hasher->update(message); !fed) return core::fail(std::move(fed.error()));
    auto digest = std::move(*hasher).finish_bytes();
    if (!digest) return core::fail(std::move(digest.error()));

    Provider provider;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&provider.handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) return core::fail(status_error("BCryptOpenAlgorithmProvider", status));

    // The import takes one contiguous block: the 8-byte header, then X and Y, 72 bytes in all.
    std::vector<std::uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + public_key.size());
    BCRYPT_ECCKEY_BLOB header{};
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    // The size of one coordinate, not of the whole 64-byte key.
    header.cbKey = 32;
    std::memcpy(blob.data(), &header, sizeof header);
    std::copy(public_key.begin(), public_key.end(), blob.begin() + sizeof header);
    // Declared after `provider`, so it is destroyed first and the key goes before the provider it
    // was imported through.
    Key key;
    status = BCryptImportKeyPair(provider.handle, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key.handle, blob.data(),
                                 static_cast<ULONG>(blob.size()), 0);
    if (!BCRYPT_SUCCESS(status)) return core::fail(status_error("BCryptImportKeyPair", status));

    // BCryptVerifySignature takes a non-const pointer, so it gets a copy of the read-only span.
    std::array<std::uint8_t, 64> sig;
    std::copy(signature.begin(), signature.end(), sig.begin());
    status = BCryptVerifySignature(key.handle, nullptr, digest->data(), static_cast<ULONG>(digest->size()),
                                   sig.data(), static_cast<ULONG>(sig.size()), 0);
    // A signature that does not match is told apart from a check that could not run, which the
    // next test reports with its call and status. Both are errors.
    if (status == static_cast<NTSTATUS>(0xC000A000L)) {  // STATUS_INVALID_SIGNATURE
        return core::fail("the signature does not match the answer", core::ErrorKind::invalid_data);
    }
    if (!BCRYPT_SUCCESS(status)) return core::fail(status_error("BCryptVerifySignature", status));
    return {};
}

}  // namespace

Verify answer_verifier(std::span<const std::uint8_t, 64> public_key) {
    std::array<std::uint8_t, 64> key;
    std::copy(public_key.begin(), public_key.end(), key.begin());
    // The lambda holds its own copy of the key, since the verifier may outlive the memory behind
    // `public_key`. key_checked tests the key here, once, and not again for each message.
    return key_checked(key, [key](std::string_view message, std::span<const std::uint8_t, 64> signature) {
        return verify_p256(key, message, signature);
    });
}

}  // namespace update
