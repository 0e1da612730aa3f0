// The Windows side of updater::verify: file metadata, the streamed SHA-256, the signature and
// the version resource.
#include "updater/verify/verify.hpp"

#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/handle.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "hash/sha256.hpp"
#include "update/offer/version.hpp"
#include "updater/verify/file_version.hpp"
#include "updater/verify/publisher.hpp"

namespace updater {
namespace {

void close_handle(HANDLE handle) { CloseHandle(handle); }
// CreateFileW reports failure with this value and not with null, so `File` needs it as its empty
// state for `!file` to work.
HANDLE invalid_handle() { return INVALID_HANDLE_VALUE; }
using File = core::Unique<HANDLE, &close_handle, &invalid_handle>;

// Bytes asked for per read. A file of 600,000 bytes arrives as 262,144, 262,144 and 75,712 bytes,
// then a read of 0 ends the loop.
constexpr DWORD piece = 262'144;

// Looks at metadata alone, so a file of the wrong length is refused before anything is hashed or a
// thread is started.
core::Status same_size(const Ready& ready) {
    const std::wstring path = ready.path.wstring();
    WIN32_FILE_ATTRIBUTE_DATA metadata{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &metadata)) {
        return core::fail(core::Error::windows("GetFileAttributesExW", GetLastError()).context("the installer is missing"));
    }
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 5 give 4,294,967,301.
    const std::uint64_t length = (std::uint64_t{metadata.nFileSizeHigh} << 32) | metadata.nFileSizeLow;
    if (length != ready.bytes) return core::fail("the installer changed size");
    return {};
}

core::Status same_digest(const Ready& ready) {
    const std::wstring path = ready.path.wstring();
    // Full sharing: the updater may hold the file open with read sharing only meanwhile.
    File file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        return core::fail(core::Error::windows("CreateFileW", GetLastError()).context("could not open the installer"));
    }
    auto hash = hash::Sha256::create();
    if (!hash) return core::fail(std::move(hash.error()));
    std::vector<std::uint8_t> buffer(piece, 0);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer.data(), piece, &read, nullptr)) {
            return core::fail(core::Error::windows("ReadFile", GetLastError()).context("could not read the installer"));
        }
        if (read == 0) break;
        // Only the first `read` bytes are fed: after a short read the rest of the buffer still
        // holds bytes of the piece before.
        if (auto fed = hash->update(std::span<const std::uint8_t>(buffer.data(), read)); !fed) {
            return core::fail(std::move(fed.error()));
        }
    }
    file.reset();
    auto digest = std::move(*hash).finish();
    if (!digest) return core::fail(std::move(digest.error()));
    if (*digest != ready.sha256) return core::fail("the installer does not match its SHA-256");
    return {};
}

// Gives the version calls an absolute path, so that they do not search for a bare file name
// elsewhere.
core::Result<std::wstring> full_path(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    constexpr const char* unknown = "the file's full path could not be worked out";
    if (text.empty()) return core::fail(unknown);
    // Windows takes paths with this prefix literally, so they are returned unchanged. An embedded
    // null is refused, since the later `c_str()` calls would cut the path there.
    if (text.starts_with(L"\\\\?\\")) {
        if (text.find(L'\0') != std::wstring::npos) return core::fail(unknown);
        return text;
    }
    // With no buffer the call returns the size including the terminating null; the second call
    // returns the length without it. For a path of 8 characters these are 9 and 8, so success
    // means `length < needed`. A larger value means the path grew in between, as a relative one
    // can when the current directory changes.
    DWORD needed = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return core::fail(core::Error::windows("GetFullPathNameW", GetLastError()).context(unknown));
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(text.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return core::fail(core::Error::windows("GetFullPathNameW", GetLastError()).context(unknown));
    }
    full.resize(length);
    return full;
}

core::Result<FileVersion> version_resource(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return core::fail("the file has no version");
    std::vector<std::uint8_t> block(size, 0);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return core::fail(
            core::Error::windows("GetFileVersionInfoW", GetLastError()).context("the file's version could not be read"));
    }
    // `fixed` will point into `block`, so the numbers must be copied out before `block` is
    // destroyed; `file_version` returns them by value.
    void* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", &fixed, &length) || fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
        return core::fail("the file has no fixed version");
    }
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    if (info->dwSignature != 0xFEEF04BD) return core::fail("the file's version block is not one Windows wrote");
    return file_version(info->dwFileVersionMS, info->dwFileVersionLS);
}

}  // namespace

// Runs the checks from cheapest to dearest where it can: size, then digest and signature together,
// then publisher and version. Each later step relies on the earlier ones having passed.
core::Status verify(const Ready& ready, const authenticode::Calls& calls) {
    if (auto same = same_size(ready); !same) return same;

    // The signature check reads the whole file once more for its own digest. Both readings
    // change nothing, so they run side by side; their errors still come in the order of the
    // checks, the digest's first. When no thread can be had, the signature waits its turn.
    std::optional<core::Result<authenticode::Signer>> signer;
    std::thread beside;
    try {
        // The thread writes `signer` through a reference, so this function must not touch `signer`
        // until the join.
        beside = std::thread([&] { signer.emplace(authenticode::signer(ready.path, calls)); });
    } catch (const std::system_error&) {
        // Checked below, after the digest.
    }
    // Joined on every way out, before `signer` and `ready` go.
    const struct Join {
        std::thread& thread;
        // Destroying a thread that is still joinable ends the program, so this covers an exception
        // thrown while the digest is computed.
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join{beside};
    const core::Status digest = same_digest(ready);
    // Joined before the digest is judged, so even a digest failure waits for the signature check
    // to end.
    if (beside.joinable()) beside.join();
    if (!digest) return digest;
    // Empty here only when the thread could not be started. In that case a wrong digest has
    // already returned, and the signature was never checked.
    if (!signer) signer.emplace(authenticode::signer(ready.path, calls));
    if (!*signer) return core::fail(std::move(signer->error()));
    const authenticode::Signer& found = **signer;
    if (!by_publisher(found.usages, found.root_thumbprint, TRUSTED_ROOT, SIGNING_IDENTITY)) {
        return core::fail("the installer is signed, but not by us");
    }

    auto full = full_path(ready.path);
    if (!full) return core::fail(std::move(full.error()));
    auto file = version_resource(*full);
    if (!file) return core::fail(std::move(file.error()));
    // A version that does not parse arrives as an empty optional, which `match_version` reports as
    // a mismatch.
    return match_version(update::parse_version(ready.version), *file);
}

}  // namespace updater
