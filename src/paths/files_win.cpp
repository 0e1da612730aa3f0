// File primitives over the Win32 file API.
#include "paths/files.hpp"

#include "core/handle.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"

#include <sddl.h>

namespace paths {
namespace {

namespace fs = std::filesystem;

using File = core::Unique<HANDLE, &CloseHandle, [] { return INVALID_HANDLE_VALUE; }>;
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

core::Error last_error(const char* call) { return core::Error::windows(call, GetLastError()); }

core::Result<File> open(const fs::path& path, DWORD access, DWORD share, DWORD disposition) {
    File file(CreateFileW(path.c_str(), access, share, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return core::fail(last_error("CreateFileW"));
    return file;
}

core::Status write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            return core::fail(last_error("WriteFile"));
        }
        if (written == 0) return core::fail("WriteFile wrote nothing");
        bytes.remove_prefix(written);
    }
    return {};
}

}  // namespace

core::Result<std::string> read_shared(const fs::path& path, std::size_t max_bytes) {
    auto file = open(path, GENERIC_READ, share_all, OPEN_EXISTING);
    if (!file) return core::fail(std::move(file.error()));
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < max_bytes) {
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, max_bytes - bytes.size()));
        DWORD got = 0;
        if (!ReadFile(file->get(), buffer, want, &got, nullptr)) {
            return core::fail(last_error("ReadFile"));
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
}

core::Status write_file(const fs::path& path, std::string_view bytes) {
    auto file = open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (!file) return core::fail(std::move(file.error()));
    if (auto written = write_all(file->get(), bytes); !written) return written;
    if (!FlushFileBuffers(file->get())) return core::fail(last_error("FlushFileBuffers"));
    return {};
}

core::Status append_shared(const fs::path& path, std::string_view bytes) {
    auto file = open(path, FILE_APPEND_DATA, share_all, OPEN_ALWAYS);
    if (!file) return core::fail(std::move(file.error()));
    return write_all(file->get(), bytes);
}

core::Status replace_file(const fs::path& from, const fs::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return core::fail(last_error("MoveFileExW"));
    }
    return {};
}

core::Status rename_new(const fs::path& from, const fs::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when anything stands at `to`.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return core::fail(last_error("MoveFileExW"));
    return {};
}

core::Status copy_file(const fs::path& from, const fs::path& to) {
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return core::fail(last_error("CopyFileW"));
    return {};
}

core::Status remove_file(const fs::path& path) {
    if (!DeleteFileW(path.c_str())) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
        return core::fail(core::Error::windows("DeleteFileW", code));
    }
    return {};
}

core::Result<FileTime> modified_time(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return core::fail(last_error("GetFileAttributesExW"));
    }
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    return FileTime{static_cast<std::int64_t>(ticks)};
}

core::Status set_modified_time(const fs::path& path, FileTime time) {
    auto file = open(path, FILE_WRITE_ATTRIBUTES, share_all, OPEN_EXISTING);
    if (!file) return core::fail(std::move(file.error()));
    const auto ticks = static_cast<std::uint64_t>(time.ticks);
    FILETIME written{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    if (!SetFileTime(file->get(), nullptr, nullptr, &written)) {
        return core::fail(last_error("SetFileTime"));
    }
    return {};
}

std::int64_t unix_seconds(FileTime time) {
    // 100 ns ticks since 1601; 11,644,473,600 s separate 1601 from 1970.
    const std::int64_t seconds = time.ticks / 10000000;
    return seconds - 11644473600LL;
}

core::Result<std::uint64_t> file_size(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return core::fail(last_error("GetFileAttributesExW"));
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

core::Status create_private_folder(const fs::path& folder) {
    // Protected (P): nothing is inherited from the folder above. The owner, the system and
    // the administrators get full access, which folders and files made inside inherit (OICI).
    // An administrator other than the user may be the one who runs the installer elevated.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                              SDDL_REVISION_1, &descriptor, nullptr)) {
        return core::fail(last_error("ConvertStringSecurityDescriptorToSecurityDescriptorW"));
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const BOOL made = CreateDirectoryW(folder.c_str(), &attributes);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (!made) return core::fail(core::Error::windows("CreateDirectoryW", error));
    return {};
}

}  // namespace paths
