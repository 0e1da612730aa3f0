// The process entry: hardening, the log, the crash reporter, DPI awareness and the switches,
// then the start-up function with the program's own steps, and the exit that fits its end.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/env.hpp"
#include "core/error.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "engine/engine.hpp"
#include "host/window_loop.hpp"
#include "log/log.hpp"
#include "log/panic.hpp"
#include "main/crash.hpp"
#include "main/prepare_logs.hpp"
#include "main/startup.hpp"
#include "main/switches.hpp"
#include "overlay/windows_build.hpp"
#include "paths/files.hpp"
#include "paths/paths.hpp"
#include "settings/file.hpp"
#include "shell/helpers.hpp"
#include "shell/tray.hpp"
#include "shell/tray_win.hpp"
#include "update/start.hpp"

#include <shellapi.h>

namespace {

// Set only by the program's own tests: the start-up error text goes to this file instead of
// a modal box that nobody would close. The exit code stays 1.
constexpr std::string_view error_box_seam = "PIXELSHROUD_TEST_ERROR_BOX_FILE";

entry::EarlyFailures harden() {
    entry::EarlyFailures kept;
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR)) {
        kept.dll_directories = core::Error::windows("SetDefaultDllDirectories", GetLastError());
    }
    PROCESS_MITIGATION_IMAGE_LOAD_POLICY policy{};
    policy.Flags = 3;  // no remote images, no images of low mandatory label
    if (!SetProcessMitigationPolicy(ProcessImageLoadPolicy, &policy, sizeof policy)) {
        kept.image_load_policy = core::Error::windows("SetProcessMitigationPolicy", GetLastError());
    }
    return kept;
}

std::vector<std::string> arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(core::narrow(wide[i]));
    LocalFree(wide);
    return args;
}

// The single-instance mutex, null when it could not be created. Kept open until this copy
// quits, so the named mutex exists as long as some copy runs and has not begun to shut down.
// Touched on the main thread only.
HANDLE INSTANCE = nullptr;

entry::Claim claim_instance() {
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\Pixelshroud.SingleInstance");
    const DWORD error = GetLastError();
    if (mutex == nullptr || mutex == INVALID_HANDLE_VALUE) return entry::Claim::unavailable;
    INSTANCE = mutex;
    return error == ERROR_ALREADY_EXISTS ? entry::Claim::held : entry::Claim::only;
}

// Takes the mutex when its holder has released it (it is quitting) or ended without doing so.
bool take_over() {
    if (INSTANCE == nullptr) return false;
    const DWORD waited = WaitForSingleObject(INSTANCE, 0);
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

// After a quit, once the settings are saved: the tray window goes first, so a start that
// takes the mutex never finds this copy still answering, then the mutex is released (a start
// waiting on it takes it) and closed (a later start creates it anew).
void leave_instance() {
    shell::close_tray();
    if (INSTANCE == nullptr) return;
    ReleaseMutex(INSTANCE);  // fails harmlessly when this copy never held it
    CloseHandle(INSTANCE);
    INSTANCE = nullptr;
}

// The running copy is a tray window of our class owned by another process started from the
// same program file, which is not quitting.
bool find_and_show() {
    const auto path = paths::exe_path();
    if (!path) return false;
    const std::string own = shell::lowered_utf8(path->wstring());
    const std::wstring window_class(shell::tray_class);
    const DWORD self = GetCurrentProcessId();
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, window_class.c_str(), nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == 0 || pid == self) continue;
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (process == nullptr) continue;
        std::wstring image(1024, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        const BOOL read = QueryFullProcessImageNameW(process, 0, image.data(), &size);
        CloseHandle(process);
        if (!read) continue;
        image.resize(size);
        if (shell::lowered_utf8(image) != own) continue;
        // Sent rather than posted, for the answer: a copy that is quitting says so, and this
        // start goes on. A copy whose window went before it answered has quit too; one that is
        // only slow to answer still gets the request, and is taken as told.
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(window, shell::msg_open, 0, 0, SMTO_NORMAL, 2000, &answer) != 0) {
            if (answer == static_cast<DWORD_PTR>(shell::open_answer_quitting)) continue;
            return true;
        }
        return IsWindow(window) != FALSE;
    }
    return false;
}

entry::Steps program_steps() {
    entry::Steps steps;
    steps.claim_instance = claim_instance;
    steps.search = {find_and_show, take_over, [] { return std::chrono::steady_clock::now(); },
                    [](std::chrono::milliseconds d) { Sleep(static_cast<DWORD>(d.count())); }};
    steps.event = [](std::string_view key, logs::Json fields) { logs::event(key, std::move(fields)); };
    steps.windows_build = [] { return overlay::windows_build(); };
    steps.start_trimmer = [] { logs::start_detached(logs::keep_recent); };
    steps.load_settings = [] { return settings::load(); };
    steps.models_dir = [] { return paths::exe_dir() / "models"; };
    steps.start_engine = [](std::shared_ptr<engine::Shared> shared) {
        // The tray's thread is made before the boot loads ONNX Runtime; its work starts next.
        shell::prepare_tray();
        return engine::Engine::start(std::move(shared));
    };
    steps.start_tray = [](std::shared_ptr<engine::Shared> shared) {
        *shared->on_balloon.lock() = [](const std::string& text) { shell::balloon(text); };
        shell::spawn_tray(std::move(shared));
    };
    steps.start_updates = [](std::shared_ptr<engine::Shared> shared, const std::optional<std::string>& stopped) {
        update::start_update_threads(shared, stopped ? std::optional<std::string_view>(*stopped) : std::nullopt);
    };
    steps.window_loop = [](std::shared_ptr<engine::Engine> engine, bool minimized) {
        return host::window_loop(std::move(engine), minimized);
    };
    steps.leave_instance = leave_instance;
    steps.remove_tray_icon = shell::remove_tray_icon;
    steps.close_tray = shell::close_tray;
    return steps;
}

void show_error(const std::string& text) {
    if (const auto file = core::get_env(error_box_seam)) {
        (void)paths::write_file(core::path_from(*file), text);
        return;
    }
    shell::error_box(text);
}

}  // namespace

int main() {
    const auto kept = harden();
    entry::prepare_logs(kept);
    entry::install_crash_reporter();
    // The manifest already asks for it; the call only matters where the manifest is not read.
    (void)SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const auto args = arguments();
    const auto switches = entry::read_switches(args);

    auto outcome = entry::gui(switches, program_steps());
    if (outcome.status) entry::leave(0);

    logs::error("main", outcome.status.error(), entry::flags_field(args));
    show_error(entry::startup_error_text(outcome.status.error()));
    // The engine goes on censoring until here; the process ends without stopping it.
    entry::leave(1);
}
