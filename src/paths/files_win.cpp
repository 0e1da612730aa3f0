// File primitives over the Win32 file API.
#include "paths/files.hpp"

#include "core/handle.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "paths/folder_itself_win.hpp"
#include "paths/folder_lock.hpp"

#include <sddl.h>

#include <utility>

namespace paths {
namespace {

namespace fs = std::filesystem;

using detail::File;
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

namespace {

// NtCreateFile and the mapping of its status to a Windows error, from ntdll at run time: the
// one creation call of the system that makes a folder and hands back a handle to it.
struct UnicodeText {
    USHORT length;
    USHORT capacity;
    PWSTR buffer;
};
struct ObjectAttributes {
    ULONG length;
    HANDLE root;
    UnicodeText* name;
    ULONG attributes;
    PVOID descriptor;
    PVOID quality;
};
struct IoStatus {
    union {
        LONG status;
        PVOID pointer;
    };
    ULONG_PTR information;
};
using NtCreateFileCall = LONG(WINAPI*)(PHANDLE, ACCESS_MASK, ObjectAttributes*, IoStatus*, PLARGE_INTEGER, ULONG, ULONG,
                                       ULONG, ULONG, PVOID, ULONG);
using StatusToErrorCall = ULONG(WINAPI*)(LONG);
constexpr ULONG object_case_insensitive = 0x40;
constexpr ULONG create_new = 2;  // FILE_CREATE
constexpr ULONG directory_file = 0x1;
constexpr ULONG synchronous_io = 0x20;  // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG open_reparse_point = 0x200000;

template <typename Call>
Call ntdll(const char* name) {
    const HMODULE module = GetModuleHandleW(L"ntdll.dll");
    return module == nullptr ? nullptr : reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The list a private folder is made with. Protected (P): nothing inherited. The system and the
// administrators have full access, handed down (OICI). The user and the folder's owner (OWNER
// RIGHTS, whose entry takes away the owner's implicit right to change the list) may list, read,
// run, delete and add files in the folder itself; what is made inside gets listing, reading,
// running and deleting (OICIIO). Neither ever gets WRITE_DAC or WRITE_OWNER, so no process of
// the user can open the folder to change its list; the creator's handle carries the access it
// asked for all the same.
core::Result<std::wstring> creation_list() {
    auto sid = detail::user_sid_text();
    if (!sid) return core::fail(std::move(sid.error()));
    std::wstring text = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    for (const std::wstring& who : {*sid, std::wstring(L"OW")}) {
        text += L"(A;;0x1300ab;;;" + who + L")(A;OICIIO;0x1300a9;;;" + who + L")";
    }
    return text;
}

}  // namespace

OwnFolder::OwnFolder(OwnFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)), id_(other.id_) {}

OwnFolder& OwnFolder::operator=(OwnFolder&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

OwnFolder::~OwnFolder() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

core::Result<OwnFolder> create_private_folder(const fs::path& folder) {
    const auto create = ntdll<NtCreateFileCall>("NtCreateFile");
    const auto to_error = ntdll<StatusToErrorCall>("RtlNtStatusToDosError");
    if (create == nullptr || to_error == nullptr) return core::fail(core::Error::windows("GetProcAddress", GetLastError()));
    auto list = creation_list();
    if (!list) return core::fail(std::move(list.error()));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(list->c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return core::fail(last_error("ConvertStringSecurityDescriptorToSecurityDescriptorW"));
    }
    // Made inside its parent as the parent itself, never inside what a link points to.
    const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(L".");
    auto above = detail::open_folder_itself(parent, FILE_TRAVERSE | FILE_ADD_SUBDIRECTORY,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!above) {
        LocalFree(descriptor);
        return core::fail(std::move(above.error()));
    }
    std::wstring name = folder.filename().native();
    UnicodeText text{static_cast<USHORT>(name.size() * sizeof(wchar_t)), static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                     name.data()};
    ObjectAttributes attributes{sizeof attributes, above->get(), &text, object_case_insensitive, descriptor, nullptr};
    IoStatus io{};
    HANDLE made = nullptr;
    // Held without delete sharing, with the access to change its list, which the creator gets
    // whatever the new list says. Not with delete access, which would keep every later open
    // that does not share deleting (a listing, say) out.
    const LONG status = create(&made,
                               FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC |
                                   SYNCHRONIZE,
                               &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               create_new, directory_file | synchronous_io | open_reparse_point, nullptr, 0);
    LocalFree(descriptor);
    if (status < 0) return core::fail(core::Error::windows("NtCreateFile", to_error(status)));
    auto id = detail::id_of(made);
    if (!id) {
        CloseHandle(made);
        return core::fail(std::move(id.error()));
    }
    return OwnFolder(folder, made, *id);
}

core::Status seal_folder(const OwnFolder& folder) {
    if (!folder) return core::fail("the folder is not held");
    auto before = lock_folder(folder.handle());
    if (!before) return core::fail(std::move(before.error()));
    return {};
}

core::Status remove_own_folder(OwnFolder folder) {
    if (!folder) return core::fail("the folder is not held");
    const fs::path path = folder.path();
    const FileId id = folder.id();
    folder = OwnFolder();  // let go, so that it can be opened for deleting
    auto now = folder_identity(path);
    if (!now) return core::fail(std::move(now.error()));
    if (*now != id) return core::fail(core::path_text(path) + " is not the folder made");
    return remove_empty_folder(path);
}

}  // namespace paths
