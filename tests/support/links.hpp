// Links made the way each system lets a test make them, for the tests that prove a folder walk
// never follows one.
#pragma once

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <cstring>
#include <string>
#include <vector>

#include "core/win.hpp"
#include "support/bounded.hpp"

#include <winioctl.h>
#endif

namespace testing_support {

#ifdef _WIN32
namespace links_detail {

using UnixName = char*(__cdecl*)(const wchar_t*);

inline UnixName wine_unix_name() {
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) return nullptr;
    return reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
}

// Starts a Unix command line under Wine; Wine hands back no handle to wait on, so the caller
// waits for its effect.
inline bool start_unix_command(std::wstring& command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Under Wine: /bin/ln run as a Unix process, which Wine starts without a handle to wait on.
inline bool make_unix_link(UnixName unix_name, const std::filesystem::path& link, const std::filesystem::path& target) {
    char* unix_target = unix_name(std::filesystem::absolute(target).c_str());
    char* unix_folder = unix_name(std::filesystem::absolute(link).parent_path().c_str());
    if (unix_target == nullptr || unix_folder == nullptr) return false;
    std::wstring command = L"/bin/ln -s -- \"" + std::filesystem::path(unix_target).wstring() + L"\" \"" +
                           std::filesystem::path(unix_folder).wstring() + L"/" + link.filename().wstring() + L"\"";
    HeapFree(GetProcessHeap(), 0, unix_target);
    HeapFree(GetProcessHeap(), 0, unix_folder);
    if (!start_unix_command(command)) return false;
    return eventually([&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// Under Wine: /bin/rm run as a Unix process on a link, which it removes as a link.
inline bool remove_unix_link(UnixName unix_name, const std::filesystem::path& link) {
    char* unix_folder = unix_name(std::filesystem::absolute(link).parent_path().c_str());
    if (unix_folder == nullptr) return false;
    std::wstring command = L"/bin/rm -f -- \"" + std::filesystem::path(unix_folder).wstring() + L"/" +
                           link.filename().wstring() + L"\"";
    HeapFree(GetProcessHeap(), 0, unix_folder);
    if (!start_unix_command(command)) return false;
    return eventually([&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

// A junction: a mount point reparse point on an empty folder, which needs no privilege.
inline bool make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const std::wstring print = std::filesystem::absolute(target).wstring();
    const std::wstring substitute = L"\\??\\" + print;
    const auto bytes = [](const std::wstring& text) { return static_cast<WORD>(text.size() * sizeof(wchar_t)); };
    // REPARSE_DATA_BUFFER's mount point form: tag, length, reserved, the offsets and lengths
    // of both names, then both names with their terminating NULs.
    std::vector<std::byte> buffer(16 + bytes(substitute) + bytes(print) + 4);
    const auto put = [&](std::size_t at, WORD value) { std::memcpy(buffer.data() + at, &value, sizeof value); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof tag);
    put(4, static_cast<WORD>(buffer.size() - 8));
    put(10, bytes(substitute));
    put(12, static_cast<WORD>(bytes(substitute) + 2));
    put(14, bytes(print));
    std::memcpy(buffer.data() + 16, substitute.c_str(), bytes(substitute));
    std::memcpy(buffer.data() + 16 + bytes(substitute) + 2, print.c_str(), bytes(print));
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                     nullptr, 0, &returned, nullptr);
    CloseHandle(folder);
    if (!set) RemoveDirectoryW(link.c_str());
    return set != 0;
}

}  // namespace links_detail
#endif

// Makes `link` a link to the existing `target` (a folder or a file): a symbolic link natively;
// on Windows a junction to a folder or an unprivileged symbolic link to a file (which needs
// developer mode); under Wine, whose links exist only as Unix ones, a Unix symbolic link to a
// folder, which Wine lists as a reparse point (a Unix link to a file it shows as the file
// itself, so none is made). False when this system cannot make such a link.
inline bool make_link(const std::filesystem::path& link, const std::filesystem::path& target) {
#ifdef _WIN32
    // Wine says it made a symbolic link and makes nothing, so it is asked for none.
    if (const auto unix_name = links_detail::wine_unix_name()) {
        return std::filesystem::is_directory(target) && links_detail::make_unix_link(unix_name, link, target);
    }
    if (std::filesystem::is_directory(target)) return links_detail::make_junction(link, target);
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
#else
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
#endif
}

// Removes a link that make_link made, as a link.
inline bool remove_link(const std::filesystem::path& link) {
#ifdef _WIN32
    if (const auto unix_name = links_detail::wine_unix_name()) return links_detail::remove_unix_link(unix_name, link);
    return RemoveDirectoryW(link.c_str()) || DeleteFileW(link.c_str());
#else
    std::error_code error;
    return std::filesystem::remove(link, error);
#endif
}

}  // namespace testing_support
