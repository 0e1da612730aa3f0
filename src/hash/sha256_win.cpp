// CNG calls behind hash::Sha256. A failing NTSTATUS is reported as an HRESULT with the NT
// facility bit set, so the log shows it as an eight-digit code.
#include "hash/sha256.hpp"

#include <limits>
#include <utility>

#include "core/win.hpp"

#include <bcrypt.h>

namespace hash {
namespace {

// Sets bit 28 of the status: STATUS_INVALID_HANDLE, 0xC0000008, is reported as 0xD0000008. The OR
// is done unsigned, and only its result becomes a signed HRESULT.
core::Error status_error(const char* call, NTSTATUS status, const char* message) {
    const auto hr = static_cast<std::int32_t>(static_cast<std::uint32_t>(status) | 0x10000000u);
    return core::Error::hresult(call, hr).context(message);
}

constexpr const char* unavailable = "SHA-256 is unavailable";
constexpr const char* failed = "hashing failed";

}  // namespace

core::Result<Sha256> Sha256::create() {
    BCRYPT_ALG_HANDLE provider = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        return core::fail(status_error("BCryptOpenAlgorithmProvider", status, unavailable));
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no buffer given, CNG allocates the hash object's memory itself, so none has to be kept
    // here. The null secret makes this a plain hash, not a keyed one.
    status = BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        // No Sha256 owns the provider yet, so no destructor would close it.
        BCryptCloseAlgorithmProvider(provider, 0);
        return core::fail(status_error("BCryptCreateHash", status, unavailable));
    }
    return Sha256(provider, hash);
}

Sha256::Sha256(Sha256&& other) noexcept
    : provider_(std::exchange(other.provider_, nullptr)), hash_(std::exchange(other.hash_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    // On self-assignment, release() would destroy the very hash that is to be kept.
    if (this != &other) {
        release();
        provider_ = std::exchange(other.provider_, nullptr);
        hash_ = std::exchange(other.hash_, nullptr);
    }
    return *this;
}

Sha256::~Sha256() { release(); }

// Destroys the hash before the provider it came from. Each handle is nulled as it goes, so the
// destructor's call after finish_bytes, or on a moved-from object, does nothing.
void Sha256::release() {
    if (hash_ != nullptr) BCryptDestroyHash(std::exchange(hash_, nullptr));
    if (provider_ != nullptr) BCryptCloseAlgorithmProvider(std::exchange(provider_, nullptr), 0);
}

core::Status Sha256::update(std::span<const std::uint8_t> bytes) {
    // The handle is null once the object has been moved from or finished.
    if (hash_ == nullptr) return core::fail(failed);
    // The provider takes a 32-bit length; larger pieces go in several calls.
    while (!bytes.empty()) {
        // 5,368,709,120 bytes go as 4,294,967,295 and then 1,073,741,825.
        const auto piece = std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max());
        const NTSTATUS status =
            BCryptHashData(hash_, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(piece), 0);
        if (!BCRYPT_SUCCESS(status)) return core::fail(status_error("BCryptHashData", status, failed));
        bytes = bytes.subspan(piece);
    }
    return {};
}

core::Status Sha256::update(std::string_view bytes) {
    return update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

core::Result<std::array<std::uint8_t, 32>> Sha256::finish_bytes() && {
    std::array<std::uint8_t, 32> digest{};
    // Stands as the result when no hash is left, so a second finish reports an error too.
    NTSTATUS status = STATUS_INVALID_HANDLE;
    if (hash_ != nullptr) status = BCryptFinishHash(hash_, digest.data(), digest.size(), 0);
    release();
    if (!BCRYPT_SUCCESS(status)) return core::fail(status_error("BCryptFinishHash", status, failed));
    return digest;
}

core::Result<std::string> Sha256::finish() && {
    auto digest = std::move(*this).finish_bytes();
    if (!digest) return core::fail(std::move(digest.error()));
    std::string text;
    text.reserve(64);
    // The zero padding keeps two digits a byte: 0x0a gives "0a", not "a".
    for (const std::uint8_t byte : *digest) text += fmt::format("{:02x}", byte);
    return text;
}

}  // namespace hash
