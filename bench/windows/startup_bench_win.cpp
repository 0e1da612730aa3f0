// Start-up and idle memory of the real program under Wine, beside the floor program (a window
// with a Direct3D 11 swap chain and a tray icon, nothing else) in the same prefix and display.
// Start-up is timed from process creation to the tray icon, ours and the floor's alternating
// run by run (and ours also to its settings window on screen). Then each of ours, ours with
// --minimized and the floor idles for 10 s, and its memory is read from the Linux side: this
// program leaves "<name>.ready" (the program's file name) in the hand-over folder and waits for
// "<name>.memory" ("<resident bytes> <private bytes>"). Writes Google Benchmark's JSON shape.
//
//   startup_bench.exe <program folder> <data folder> <floor.exe> <runs> <hand-over folder> <output.json>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/win.hpp"
#include "support/program_win.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::icon_present;
using testing_support::settings_window_of;
using testing_support::tray_of;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Subject {
    std::string name;            // the benchmark's name after "startup/" or "idle_memory/"
    std::wstring exe;            // full path
    std::wstring args;
    const wchar_t* tray_class;   // the class of the window that owns its icon
    bool has_settings_window;
};

struct Started {
    testing_support::Running running;
    HWND tray = nullptr;
    double tray_ms = -1;
    double window_ms = -1;
};

// Starts the subject and waits for its tray icon (and its settings window when it has one and
// `window` asks for it); false after a minute without them.
bool start(const Subject& subject, const std::wstring& folder, const std::wstring& data, bool window,
           Started& started) {
    const auto begin = Clock::now();
    if (const DWORD error = testing_support::launch(started.running, subject.exe, folder, subject.args,
                                                    {{L"APPDATA", data + L"\\roaming"},
                                                     {L"LOCALAPPDATA", data + L"\\local"}})) {
        std::fprintf(stderr, "startup_bench: CreateProcessW failed (%lu)\n", error);
        return false;
    }
    const DWORD pid = started.running.info.dwProcessId;
    const bool wants_window = window && subject.has_settings_window;
    while ((started.tray_ms < 0 || (wants_window && started.window_ms < 0)) && ms_since(begin) < 60000) {
        if (started.tray_ms < 0 && (started.tray = tray_of(pid, subject.tray_class)) != nullptr &&
            icon_present(started.tray)) {
            started.tray_ms = ms_since(begin);
        }
        if (wants_window && started.window_ms < 0) {
            HWND shown = settings_window_of(pid);
            if (shown != nullptr && IsWindowVisible(shown)) started.window_ms = ms_since(begin);
        }
        Sleep(1);
    }
    if (started.tray_ms < 0 || (wants_window && started.window_ms < 0)) {
        std::fprintf(stderr, "startup_bench: %s showed no tray icon or window within 60 s\n", subject.name.c_str());
        return false;
    }
    return true;
}

bool stop(Started& started) {
    testing_support::ask_to_quit(started.tray);
    return started.running.exit_code(std::chrono::seconds(20)).has_value();
}

struct Memory {
    unsigned long long resident = 0;
    unsigned long long private_bytes = 0;
};

// Asks the Linux side for the memory of the subject's process and waits for the answer.
bool read_memory(const Subject& subject, const std::wstring& handover, Memory& memory) {
    const std::wstring base = handover + L"\\" + std::wstring(subject.name.begin(), subject.name.end());
    const std::wstring ready = base + L".ready", answer = base + L".memory";
    DeleteFileW(answer.c_str());
    {
        // The file name goes over as plain ASCII, which both our programs' names are.
        const std::wstring file = subject.exe.substr(subject.exe.find_last_of(L"\\/") + 1);
        std::ofstream note((ready + L".tmp").c_str());
        note << std::string(file.begin(), file.end()) << '\n';
    }
    if (!MoveFileExW((ready + L".tmp").c_str(), ready.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    const auto begin = Clock::now();
    while (ms_since(begin) < 60000) {
        std::ifstream in(answer.c_str());
        if (in >> memory.resident >> memory.private_bytes) return true;
        Sleep(50);
    }
    std::fprintf(stderr, "startup_bench: no memory figures for %s within 60 s\n", subject.name.c_str());
    return false;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: startup_bench <program folder> <data folder> <floor.exe> <runs> <hand-over folder> "
                     "<output.json>\n");
        return 2;
    }
    const std::wstring folder = argv[1], data = argv[2], handover = argv[5];
    const int runs = std::max(1, _wtoi(argv[4]));
    const Subject ours{"ours", folder + L"\\pixelshroud.exe", L"", L"PixelshroudShell", true};
    const Subject ours_minimized{"ours_minimized", ours.exe, L"--minimized", L"PixelshroudShell", false};
    const Subject floor{"floor", argv[3], L"", L"PixelshroudFloor", false};

    std::vector<double> ours_tray, ours_window, floor_tray;
    for (int run = 0; run < runs; ++run) {
        for (const Subject* subject : {&ours, &floor}) {
            Started started;
            if (!start(*subject, folder, data, true, started)) return 1;
            (subject == &ours ? ours_tray : floor_tray).push_back(started.tray_ms);
            if (subject == &ours) ours_window.push_back(started.window_ms);
            if (!stop(started)) {
                std::fprintf(stderr, "startup_bench: %s did not quit\n", subject->name.c_str());
                return 1;
            }
        }
    }

    std::vector<std::pair<const Subject*, Memory>> idle;
    for (const Subject* subject : {&ours, &ours_minimized, &floor}) {
        Started started;
        if (!start(*subject, folder, data, false, started)) return 1;
        Sleep(10000);
        Memory memory;
        if (!read_memory(*subject, handover, memory)) return 1;
        idle.emplace_back(subject, memory);
        if (!stop(started)) {
            std::fprintf(stderr, "startup_bench: %s did not quit\n", subject->name.c_str());
            return 1;
        }
    }

    FILE* out = _wfopen(argv[6], L"w");
    if (out == nullptr) return 1;
    const auto timed = [&](const char* name, double ms, bool last) {
        std::fprintf(out,
                     " {\"name\": \"%s\", \"run_name\": \"%s\", \"run_type\": \"iteration\", \"iterations\": %d, "
                     "\"real_time\": %.1f, \"cpu_time\": %.1f, \"time_unit\": \"ms\"}%s\n",
                     name, name, runs, ms, ms, last ? "" : ",");
    };
    std::fprintf(out, "{\"context\": {\"executable\": \"startup_bench.exe\"},\n\"benchmarks\": [\n");
    timed("startup/ours", median(ours_tray), false);
    timed("startup/floor", median(floor_tray), false);
    timed("startup/first_window", median(ours_window), false);
    for (std::size_t i = 0; i < idle.size(); ++i) {
        const std::string name = "idle_memory/" + idle[i].first->name;
        std::fprintf(out,
                     " {\"name\": \"%s\", \"run_name\": \"%s\", \"run_type\": \"iteration\", \"iterations\": 1, "
                     "\"real_time\": 10000, \"cpu_time\": 0, \"time_unit\": \"ms\", \"rss_bytes\": %llu, "
                     "\"private_bytes\": %llu}%s\n",
                     name.c_str(), name.c_str(), idle[i].second.resident, idle[i].second.private_bytes,
                     i + 1 == idle.size() ? "" : ",");
    }
    std::fprintf(out, "]}\n");
    std::fclose(out);

    std::printf("startup to the tray icon, medians of %d: ours %.0f ms, floor %.0f ms (%.2fx); ours to its settings "
                "window %.0f ms\n",
                runs, median(ours_tray), median(floor_tray), median(ours_tray) / median(floor_tray),
                median(ours_window));
    for (const auto& [subject, memory] : idle) {
        std::printf("idle 10 s, %-15s resident %7.1f MiB, private %7.1f MiB\n", subject->name.c_str(),
                    memory.resident / 1048576.0, memory.private_bytes / 1048576.0);
    }
    return 0;
}
