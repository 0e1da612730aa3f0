// Start-up of the real program under Wine: from process creation to its tray icon, and to its
// settings window on screen, with the models loading in the background; then the program's
// resident memory after 10 s idle. Writes Google Benchmark's JSON shape.
//
//   startup_bench.exe <program folder> <data folder> <runs> <output.json>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "core/win.hpp"

#include <psapi.h>
#include <shellapi.h>

namespace {

using Clock = std::chrono::steady_clock;

std::wstring environment(const std::wstring& data) {
    std::wstring block;
    LPWCH strings = GetEnvironmentStringsW();
    for (const wchar_t* p = strings; *p != 0; p += std::wcslen(p) + 1) {
        if (_wcsnicmp(p, L"APPDATA=", 8) != 0 && _wcsnicmp(p, L"LOCALAPPDATA=", 13) != 0) block += std::wstring(p) + L'\0';
    }
    FreeEnvironmentStringsW(strings);
    block += L"APPDATA=" + data + L"\\roaming" + L'\0';
    block += L"LOCALAPPDATA=" + data + L"\\local" + L'\0';
    block += L'\0';
    return block;
}

HWND tray_of(DWORD pid) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"PixelshroudShell", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid) return window;
    }
    return nullptr;
}

bool icon_present(HWND tray) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray;
    data.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool window_shown(DWORD pid) {
    struct Search {
        DWORD pid;
        bool shown = false;
    } search{pid};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t title[64] = {};
            GetWindowTextW(window, title, 64);
            if (owner == s.pid && std::wstring_view(title) == L"Pixelshroud" && IsWindowVisible(window)) s.shown = true;
            return !s.shown;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.shown;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: startup_bench <program folder> <data folder> <runs> <output.json>\n");
        return 2;
    }
    const std::wstring folder = argv[1], data = argv[2];
    const int runs = std::max(1, _wtoi(argv[3]));
    const std::wstring exe = folder + L"\\pixelshroud.exe";
    std::vector<double> tray_ms, window_ms;
    std::size_t resident = 0;
    for (int run = 0; run < runs; ++run) {
        auto env = environment(data);
        std::wstring command = L"\"" + exe + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const auto start = Clock::now();
        if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                            env.data(), folder.c_str(), &startup, &info)) {
            std::fprintf(stderr, "startup_bench: CreateProcessW failed (%lu)\n", GetLastError());
            return 1;
        }
        double tray = -1, window = -1;
        HWND tray_window = nullptr;
        while ((tray < 0 || window < 0) && ms_since(start) < 60000) {
            if (tray < 0 && (tray_window = tray_of(info.dwProcessId)) != nullptr && icon_present(tray_window)) {
                tray = ms_since(start);
            }
            if (window < 0 && window_shown(info.dwProcessId)) window = ms_since(start);
            Sleep(1);
        }
        if (tray < 0 || window < 0) {
            std::fprintf(stderr, "startup_bench: no tray icon or window within 60 s\n");
            TerminateProcess(info.hProcess, 99);
            return 1;
        }
        tray_ms.push_back(tray);
        window_ms.push_back(window);
        if (run + 1 == runs) {
            Sleep(10000);
            PROCESS_MEMORY_COUNTERS counters{};
            counters.cb = sizeof counters;
            if (GetProcessMemoryInfo(info.hProcess, &counters, sizeof counters)) resident = counters.WorkingSetSize;
        }
        PostMessageW(tray_window, 0x8004, 0, 0);
        if (WaitForSingleObject(info.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 99);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    FILE* out = _wfopen(argv[4], L"w");
    if (out == nullptr) return 1;
    std::fprintf(out,
                 "{\"benchmarks\": [\n"
                 " {\"name\": \"startup/tray_icon\", \"run_type\": \"iteration\", \"iterations\": %d, \"real_time\": %.1f, \"time_unit\": \"ms\"},\n"
                 " {\"name\": \"startup/first_window\", \"run_type\": \"iteration\", \"iterations\": %d, \"real_time\": %.1f, \"time_unit\": \"ms\"},\n"
                 " {\"name\": \"startup/resident_after_10s\", \"run_type\": \"iteration\", \"iterations\": 1, \"bytes\": %zu}\n"
                 "]}\n",
                 runs, median(tray_ms), runs, median(window_ms), resident);
    std::fclose(out);
    std::printf("startup: tray icon %.0f ms, settings window %.0f ms (medians of %d), resident after 10 s idle %.1f MiB\n",
                median(tray_ms), median(window_ms), runs, resident / 1048576.0);
    return 0;
}
