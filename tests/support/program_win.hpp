// The real program started from outside it, as its tests and its start-up benchmark start it:
// a process with its data folders (and what else is given) replaced in its environment, and
// its windows found by their owner (Windows only).
#pragma once

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/win.hpp"
#include "support/bounded.hpp"

#include <shellapi.h>

namespace testing_support {

using EnvironmentChanges = std::vector<std::pair<std::wstring, std::wstring>>;

// The environment of this process with the named variables replaced, as a block for
// CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
inline std::wstring environment(const EnvironmentChanges& set) {
    std::wstring block;
    LPWCH strings = GetEnvironmentStringsW();
    for (const wchar_t* p = strings; *p != 0; p += std::wcslen(p) + 1) {
        const std::wstring entry(p);
        bool replaced = false;
        for (const auto& [name, value] : set) {
            if (_wcsnicmp(entry.c_str(), (name + L"=").c_str(), name.size() + 1) == 0) replaced = true;
        }
        if (!replaced) block += entry + L'\0';
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : set) block += name + L"=" + value + L'\0';
    block += L'\0';
    return block;
}

// A started copy of the program; one still running when this ends is terminated.
struct Running {
    PROCESS_INFORMATION info{};
    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() {
        if (info.hProcess != nullptr) {
            if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, 10000);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
    // The exit code once the process has ended, or nothing when it has not within the limit.
    std::optional<DWORD> exit_code(std::chrono::milliseconds limit = wait_limit) const {
        if (WaitForSingleObject(info.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

// Starts `exe` with `args` in `folder`; 0, or the Windows error of CreateProcessW.
inline DWORD launch(Running& running, const std::wstring& exe, const std::wstring& folder, const std::wstring& args,
                    const EnvironmentChanges& set) {
    std::wstring command = L"\"" + exe + L"\"";
    if (!args.empty()) command += L" " + args;
    auto env = environment(set);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        env.data(), folder.c_str(), &startup, &running.info)) {
        return GetLastError();
    }
    return 0;
}

// The tray window of the process `pid` (a window of the program's tray class unless another
// is named), or null.
inline HWND tray_of(DWORD pid, const wchar_t* window_class = L"PixelshroudShell") {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, window_class, nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid) return window;
    }
    return nullptr;
}

// The settings window: the process's top-level window titled "Pixelshroud", or null.
inline HWND settings_window_of(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found = nullptr;
    } search{pid};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t title[64] = {};
            GetWindowTextW(window, title, 64);
            if (owner == s.pid && std::wstring_view(title) == L"Pixelshroud") {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The settings window once it is shown, waiting at most a minute; null when it is not.
inline HWND shown_window(const Running& running) {
    HWND window = nullptr;
    eventually(
        [&] {
            window = settings_window_of(running.info.dwProcessId);
            return window != nullptr && IsWindowVisible(window);
        },
        std::chrono::seconds(60));
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// The notification icon of that tray window exists when the shell lets it be modified.
inline bool icon_present(HWND tray) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray;
    data.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The tray window's quit request.
inline void ask_to_quit(HWND tray) { PostMessageW(tray, 0x8004, 0, 0); }

}  // namespace testing_support
