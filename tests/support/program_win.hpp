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
#include "support/undo.hpp"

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

// A started copy of the program; one still running when this ends is terminated, and so is
// one still running when the test program ends at once (support/undo.hpp).
struct Running {
    PROCESS_INFORMATION info{};
    HANDLE output = nullptr;  // the read end of the child's own output, when it has one
    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() {
        undo_now(this);
        if (info.hProcess != nullptr) {
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        if (output != nullptr) CloseHandle(output);
    }
    // The exit code once the process has ended, or nothing when it has not within the limit.
    std::optional<DWORD> exit_code(std::chrono::milliseconds limit = wait_limit) const {
        if (WaitForSingleObject(info.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
    // What the child has written so far to an output of its own, without waiting for more.
    std::string said() const {
        DWORD waiting = 0;
        if (output == nullptr || !PeekNamedPipe(output, nullptr, 0, nullptr, &waiting, nullptr)) return {};
        std::string text(waiting, '\0');
        if (waiting == 0 || !ReadFile(output, text.data(), waiting, &waiting, nullptr)) return {};
        text.resize(waiting);
        return text;
    }
};

// Starts `exe` with `args` in `folder`; 0, or the Windows error of CreateProcessW. With
// `own_output` the child writes to a pipe of its own (Running::said) and inherits no other
// handle, so it holds nothing of this process's output: ctest waits for the end of that
// output, and under Wine a killed child may live on.
inline DWORD launch(Running& running, const std::wstring& exe, const std::wstring& folder, const std::wstring& args,
                    const EnvironmentChanges& set, bool own_output = false) {
    std::wstring command = L"\"" + exe + L"\"";
    if (!args.empty()) command += L" " + args;
    auto env = environment(set);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    std::vector<char> attributes;
    HANDLE write_end = nullptr;
    if (own_output) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        if (!CreatePipe(&running.output, &write_end, &inherited, 1 << 16)) return GetLastError();
        SetHandleInformation(running.output, HANDLE_FLAG_INHERIT, 0);
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError = write_end;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) {
            const DWORD error = GetLastError();
            CloseHandle(write_end);
            return error;
        }
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    const BOOL started =
        (!own_output || UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  &write_end, sizeof write_end, nullptr, nullptr)) &&
        CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, own_output, flags, env.data(), folder.c_str(),
                       &startup.StartupInfo, &running.info);
    const DWORD error = started ? 0 : GetLastError();
    if (started) {
        undo_later(&running, [process = running.info.hProcess] {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 99);
            WaitForSingleObject(process, 10000);
        });
    }
    if (own_output) {
        DeleteProcThreadAttributeList(startup.lpAttributeList);
        CloseHandle(write_end);
    }
    return error;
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
