// The real program under Wine, in a program folder of its own with the synthetic models and
// ONNX Runtime, its data folders pointed at the test's: the start, a second start, the tray,
// the hotkeys, starting hidden, the quit, and a first window that cannot open.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "paths/paths.hpp"
#include "support/bounded.hpp"
#include "support/log_lines.hpp"
#include "support/temp_dir.hpp"

#include <shellapi.h>
#include <stb/stb_image_write.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// A program folder laid out as the installer lays it out, and the user's data folders.
struct Installation {
    TempDir root;
    fs::path program = root / "Program Files" / "Pixelshroud";
    fs::path roaming = root / "roaming";
    fs::path local = root / "local";
    fs::path error_box = root / "error-box.txt";

    explicit Installation(std::string_view left_out = {}) {
        const auto here = paths::exe_dir();
        fs::create_directories(program / "models");
        fs::create_directories(roaming);
        fs::create_directories(local);
        const auto copy = [&](const fs::path& from, const fs::path& to) {
            if (to.filename() != left_out) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        };
        copy(here / PIXELSHROUD_PROGRAM, program / "pixelshroud.exe");
        copy(here / "onnxruntime.dll", program / "onnxruntime.dll");
        copy(here / "DirectML.dll", program / "DirectML.dll");
        for (const char* model : {"nudenet_640m.onnx", "face_yunet.onnx", "face_mesh_v2.onnx"}) {
            copy(here / PIXELSHROUD_TEST_MODELS / model, program / "models" / model);
        }
    }
    fs::path settings() const { return roaming / "Pixelshroud" / "settings.json"; }
    fs::path logs() const { return local / "Pixelshroud" / "Logs"; }
};

// A started copy of the program.
struct Running {
    PROCESS_INFORMATION info{};
    ~Running() {
        if (info.hProcess != nullptr) {
            if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, 10000);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
    // The exit code once the process has ended, or nothing when it has not within the limit.
    std::optional<DWORD> exit_code(std::chrono::milliseconds limit = testing_support::wait_limit) const {
        if (WaitForSingleObject(info.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

// The environment of this process with the data folders (and what else is given) replaced.
std::wstring environment(const std::vector<std::pair<std::wstring, std::wstring>>& set) {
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

void start(Running& running, const Installation& at, const std::wstring& args,
           std::vector<std::pair<std::wstring, std::wstring>> more = {}, std::wstring exe = {}) {
    if (exe.empty()) exe = (at.program / "pixelshroud.exe").wstring();
    std::wstring command = L"\"" + exe + L"\" " + args;
    more.emplace_back(L"APPDATA", at.roaming.wstring());
    more.emplace_back(L"LOCALAPPDATA", at.local.wstring());
    more.emplace_back(L"PIXELSHROUD_TEST_ERROR_BOX_FILE", at.error_box.wstring());
    auto env = environment(more);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                               env.data(), at.program.wstring().c_str(), &startup, &running.info))
        << GetLastError();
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

// The settings window: the process's top-level window titled "Pixelshroud".
HWND settings_window_of(DWORD pid) {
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

// The notification icon of that tray window exists when the shell lets it be modified.
bool icon_present(HWND tray) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray;
    data.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// A hotkey another program holds cannot be registered again.
bool hotkey_taken(UINT key) {
    if (RegisterHotKey(nullptr, 0x7000, MOD_ALT | MOD_CONTROL | MOD_NOREPEAT, key)) {
        UnregisterHotKey(nullptr, 0x7000);
        return false;
    }
    return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED;
}

// A picture of the whole (virtual) display, for a person to look at.
void save_screen(const fs::path& file) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    const auto* bgra = static_cast<const std::uint8_t*>(bits);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = 255;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    fs::create_directories(file.parent_path());
    EXPECT_NE(stbi_write_png(file.string().c_str(), width, height, 4, rgba.data(), width * 4), 0);
}

bool holds(const fs::path& file, std::string_view text) {
    std::error_code error;
    return fs::exists(file, error) && read_file(file).find(text) != std::string::npos;
}

// The size a file's folder lists for it. Waiting for the program's save must not open the
// file: a rename over a file that any process holds open is refused, so a test reading it in
// a loop would make the very save it waits for fail.
std::optional<std::uint64_t> listed_size(const fs::path& file) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(file.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    FindClose(search);
    return (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

TEST(Program, StartsHiddenShowsOnASecondStartTakesItsHotkeysAndQuits) {
    Installation at;
    fs::create_directories(at.settings().parent_path());
    const std::string_view written = R"({"reverse": true, "genitals_split": true})";
    write_file(at.settings(), written);

    Running first;
    ASSERT_NO_FATAL_FAILURE(start(first, at, L"--minimized"));
    HWND tray = nullptr;
    ASSERT_TRUE(eventually([&] { return (tray = tray_of(first.info.dwProcessId)) != nullptr; }, 60s))
        << "no tray window";
    EXPECT_TRUE(eventually([&] { return icon_present(tray); })) << "no tray icon";
    EXPECT_TRUE(eventually([] { return hotkey_taken('B') && hotkey_taken('0'); })) << "hotkeys not registered";

    HWND window = nullptr;
    ASSERT_TRUE(eventually([&] { return (window = settings_window_of(first.info.dwProcessId)) != nullptr; }, 60s))
        << "no settings window";
    EXPECT_FALSE(IsWindowVisible(window)) << "started with --minimized, but shown";

    // Ctrl+Alt+0, as the system delivers it, turns reverse mode off, and the engine saves that.
    PostMessageW(tray, WM_HOTKEY, 2, MAKELPARAM(MOD_ALT | MOD_CONTROL, '0'));
    EXPECT_TRUE(eventually([&] { return listed_size(at.settings()) > written.size(); }, 60s))
        << "settings.json not saved: " << read_file(at.settings()) << "\nerror.log: " << read_file(at.logs() / "error.log");
    EXPECT_TRUE(holds(at.settings(), "\"reverse\": false")) << read_file(at.settings());

    // The same program under a path in other letter case is the same program.
    Running second;
    ASSERT_NO_FATAL_FAILURE(start(second, at, L"", {}, (at.program / "PIXELSHROUD.EXE").wstring()));
    EXPECT_EQ(second.exit_code(), 0u);
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) != FALSE; })) << "the first copy was not shown";
    std::this_thread::sleep_for(2s);  // the picture only: let the window draw its pages
    save_screen(paths::exe_dir() / PIXELSHROUD_SCREENSHOT);

    PostMessageW(tray, 0x8004, 0, 0);
    EXPECT_EQ(first.exit_code(), 0u);

    const auto events = log_lines::texts(at.logs() / "events.log");
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.front().starts_with("Started Pixelshroud 1.0.12 on Windows")) << events.front();
    EXPECT_FALSE(holds(at.logs() / "error.log", "unexpected problem")) << read_file(at.logs() / "error.log");
    EXPECT_TRUE(holds(at.settings(), "\"start_blocking\"")) << "settings.json not written in full";
    EXPECT_FALSE(fs::exists(at.error_box));
}

TEST(Program, AMissingModelLeavesTheProgramRunningWithoutDetection) {
    Installation at("face_yunet.onnx");
    Running running;
    ASSERT_NO_FATAL_FAILURE(start(running, at, L""));
    HWND tray = nullptr;
    ASSERT_TRUE(eventually([&] { return (tray = tray_of(running.info.dwProcessId)) != nullptr; }, 60s));
    EXPECT_TRUE(eventually([&] { return holds(at.logs() / "error.log", "Detection couldn't start"); }))
        << read_file(at.logs() / "error.log");
    PostMessageW(tray, 0x8004, 0, 0);
    EXPECT_EQ(running.exit_code(), 0u);
}

TEST(Program, AFirstWindowThatCannotOpenEndsWithTheErrorAndCodeOne) {
    Installation at;
    Running running;
    // Wine's Direct3D without any 3D renderer: the window system cannot make its device.
    ASSERT_NO_FATAL_FAILURE(start(running, at, L"--minimized", {{L"WINE_D3D_CONFIG", L"renderer=no3d"}}));
    EXPECT_EQ(running.exit_code(60s), 1u);
    ASSERT_TRUE(fs::exists(at.error_box));
    EXPECT_TRUE(read_file(at.error_box).starts_with("Pixelshroud couldn't start.\n\nwindow system error: "))
        << read_file(at.error_box);
    EXPECT_TRUE(holds(at.logs() / "error.log", "Pixelshroud stopped because of an error")) << read_file(at.logs() / "error.log");
    EXPECT_EQ(tray_of(running.info.dwProcessId), nullptr);
}

}  // namespace
