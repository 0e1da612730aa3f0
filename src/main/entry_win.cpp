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

entry::Claim claim_instance() {
    // Never closed: the named mutex exists exactly as long as some copy runs.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\Pixelshroud.SingleInstance");
    const DWORD error = GetLastError();
    if (mutex == nullptr || mutex == INVALID_HANDLE_VALUE) return entry::Claim::unavailable;
    return error == ERROR_ALREADY_EXISTS ? entry::Claim::held : entry::Claim::only;
}

// The running copy is a tray window of our class owned by another process started from the
// same program file.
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
        if (shell::lowered_utf8(image) == own) {
            PostMessageW(window, shell::msg_open, 0, 0);
            return true;
        }
    }
    return false;
}

entry::Steps program_steps() {
    entry::Steps steps;
    steps.claim_instance = claim_instance;
    steps.search = {find_and_show, [] { return std::chrono::steady_clock::now(); },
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
