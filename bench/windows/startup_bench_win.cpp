// Start-up of the real program under Wine: from process creation to its tray icon, and to its
// settings window on screen, with the models loading in the background; then the program's
// resident memory after 10 s idle. Writes Google Benchmark's JSON shape.
//
//   startup_bench.exe <program folder> <data folder> <runs> <output.json>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/win.hpp"
#include "support/program_win.hpp"

#include <psapi.h>

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::icon_present;
using testing_support::settings_window_of;
using testing_support::tray_of;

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
        testing_support::Running running;
        const auto start = Clock::now();
        if (const DWORD error = testing_support::launch(running, exe, folder, L"",
                                                        {{L"APPDATA", data + L"\\roaming"}, {L"LOCALAPPDATA", data + L"\\local"}})) {
            std::fprintf(stderr, "startup_bench: CreateProcessW failed (%lu)\n", error);
            return 1;
        }
        const PROCESS_INFORMATION& info = running.info;
        double tray = -1, window = -1;
        HWND tray_window = nullptr;
        while ((tray < 0 || window < 0) && ms_since(start) < 60000) {
            if (tray < 0 && (tray_window = tray_of(info.dwProcessId)) != nullptr && icon_present(tray_window)) {
                tray = ms_since(start);
            }
            if (window < 0) {
                HWND shown = settings_window_of(info.dwProcessId);
                if (shown != nullptr && IsWindowVisible(shown)) window = ms_since(start);
            }
            Sleep(1);
        }
        if (tray < 0 || window < 0) {
            std::fprintf(stderr, "startup_bench: no tray icon or window within 60 s\n");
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
        testing_support::ask_to_quit(tray_window);
        (void)running.exit_code(std::chrono::seconds(20));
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
