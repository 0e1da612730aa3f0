// The real program under Wine, in a program folder of its own with the synthetic models and
// ONNX Runtime, its data folders pointed at the test's: the start, a second start, the tray,
// the hotkeys, starting hidden, the quit, a start while the last copy quits, and a first window
// that cannot open; and its settings window read from here as a screen reader reads it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "paths/paths.hpp"
#include "support/bounded.hpp"
#include "support/keys_win.hpp"
#include "support/log_lines.hpp"
#include "support/program_folder_win.hpp"
#include "support/program_win.hpp"
#include "support/saved_file_win.hpp"
#include "support/temp_dir.hpp"
#include "support/uia_reader_win.hpp"

#include <shellapi.h>
#include <stb/stb_image_write.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ask_to_quit;
using testing_support::EnvironmentChanges;
using testing_support::eventually;
using testing_support::icon_present;
using testing_support::Installation;
using testing_support::launch;
using testing_support::listed_size;
using testing_support::read_file;
using testing_support::Running;
using testing_support::settings_window_of;
using testing_support::shown_window;
using testing_support::TempDir;
using testing_support::tray_of;
using testing_support::write_file;

using Box = testing_support::ErrorBox;

void start(Running& running, const Installation& at, const std::wstring& args, EnvironmentChanges more = {},
           std::wstring exe = {}, Box box = Box::to_file) {
    ASSERT_EQ(testing_support::start_installed(running, at, args, std::move(more), std::move(exe), box), 0u);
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

    ask_to_quit(tray);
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
    ask_to_quit(tray);
    EXPECT_EQ(running.exit_code(), 0u);
}

// The process's message box, as the user sees it: a dialog titled "Pixelshroud".
HWND message_box_of(DWORD pid) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"#32770", L"Pixelshroud")) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

TEST(Program, AFirstWindowThatCannotOpenEndsWithTheErrorAndCodeOne) {
    Installation at;
    Running running;
    // Wine's Direct3D without any 3D renderer: the window system cannot make its device.
    ASSERT_NO_FATAL_FAILURE(
        start(running, at, L"--minimized", {{L"WINE_D3D_CONFIG", L"renderer=no3d"}}, {}, Box::shown));
    HWND box = nullptr;
    ASSERT_TRUE(eventually([&] { return (box = message_box_of(running.info.dwProcessId)) != nullptr; }, 60s))
        << "no error box; ended with " << running.exit_code(0ms).value_or(259);
    // While the box waits for the user, the tray's window is already gone.
    EXPECT_EQ(tray_of(running.info.dwProcessId), nullptr);
    wchar_t text[2048] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 2048);  // the box's text
    // The box names the failing call and keeps the system's code; the log's line keeps the code.
    const std::string shown = core::narrow(text);
    const std::string cause =
        "Pixelshroud couldn't start.\n\nwindow system error: opening the window's renderer: D3D11CreateDeviceAndSwapChain: ";
    EXPECT_TRUE(shown.starts_with(cause)) << shown;
    const auto code = shown.rfind("(0x");
    ASSERT_NE(code, std::string::npos) << shown;
    const std::string hex = shown.substr(code + 3, 8);
    EXPECT_EQ(shown.substr(code), "(0x" + hex + ")") << shown;
    EXPECT_TRUE(holds(at.logs() / "error.log", "Pixelshroud stopped because of an error (error 0x" + hex))
        << read_file(at.logs() / "error.log");

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(running.exit_code(60s), 1u);
    EXPECT_FALSE(fs::exists(at.error_box));
}

// Keys pressed together and released in the opposite order, through the system's input as a
// keyboard gives them.
void press(std::initializer_list<WORD> keys) {
    std::vector<INPUT> input = testing_support::chord_input(keys);
    ASSERT_EQ(SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT)), input.size());
}

// The popup menu the process shows, once it is on the screen.
HWND menu_of(DWORD pid) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"#32768", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

// Quit as a person quits from the tray: a right click on the icon, which the shell hands to
// the tray window, then the menu's last item (Quit) chosen with the keyboard.
void quit_from_the_tray_menu(const Running& running, HWND tray) {
    PostMessageW(tray, 0x8001, 1, WM_RBUTTONUP);
    ASSERT_TRUE(eventually([&] { return menu_of(running.info.dwProcessId) != nullptr; })) << "no tray menu";
    ASSERT_NO_FATAL_FAILURE(press({VK_UP}));
    ASSERT_NO_FATAL_FAILURE(press({VK_RETURN}));
}

// What a start logs when it could not tell whether another copy runs.
constexpr std::string_view unproven = "Couldn't confirm this was the only copy of Pixelshroud running";

// A start right after the user quit: the quitting copy answers that it is going away, and once
// its settings are saved it closes its tray window and gives the single-instance mutex up,
// before the rest of its shutdown; so the new copy does not hand its start to a copy that is
// going away: it starts, and its own window opens.
TEST(Program, AStartWhileTheLastCopyQuitsOpensItsWindow) {
    Installation at;
    fs::create_directories(at.settings().parent_path());
    const std::string_view written = R"({"reverse": true, "genitals_split": true})";
    write_file(at.settings(), written);

    Running first;
    ASSERT_NO_FATAL_FAILURE(start(first, at, L""));
    HWND window = shown_window(first);
    ASSERT_NE(window, nullptr) << "no settings window shown";
    HWND tray = tray_of(first.info.dwProcessId);
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(eventually([] { return hotkey_taken('0'); })) << "Ctrl+Alt+0 not registered";

    // The last change: Ctrl+Alt+0 on the keyboard turns reverse mode off, and the copy saves it.
    ASSERT_NO_FATAL_FAILURE(press({VK_CONTROL, VK_MENU, '0'}));
    ASSERT_TRUE(eventually([&] { return listed_size(at.settings()) > written.size(); }, 60s))
        << "settings.json not saved: " << read_file(at.settings());

    ASSERT_NO_FATAL_FAILURE(quit_from_the_tray_menu(first, tray));
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(window) == FALSE; })) << "the settings window stayed";
    Running second;
    ASSERT_NO_FATAL_FAILURE(start(second, at, L""));
    // Either the new copy's window shows, or the new copy handed its start on and ended.
    HWND opened = nullptr;
    eventually([&] {
        opened = settings_window_of(second.info.dwProcessId);
        return (opened != nullptr && IsWindowVisible(opened)) || second.exit_code(0ms).has_value();
    }, 60s);
    EXPECT_TRUE(opened != nullptr && IsWindowVisible(opened))
        << "no window opened: the new copy ended with " << second.exit_code(0ms).value_or(259)
        << " while the first " << (first.exit_code(0ms) ? "had ended" : "was still quitting");
    EXPECT_EQ(first.exit_code(), 0u);
    EXPECT_TRUE(holds(at.settings(), "\"reverse\": false")) << read_file(at.settings());

    if (HWND second_tray = tray_of(second.info.dwProcessId)) ask_to_quit(second_tray);
    EXPECT_EQ(second.exit_code(), 0u);
    EXPECT_TRUE(holds(at.settings(), "\"reverse\": false")) << read_file(at.settings());
    EXPECT_FALSE(holds(at.logs() / "error.log", "unexpected problem")) << read_file(at.logs() / "error.log");
}

// The single-instance mutex given up by the copy that held it, as a quitting copy gives it up
// (here this test holds it in that copy's place, with no tray window): a start that found it
// taken takes it over and starts as the only copy, instead of starting after 5 s as one that
// could not prove it was alone.
TEST(Program, AStartTakesOverTheMutexItsHolderGivesUp) {
    Installation at;
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\Pixelshroud.SingleInstance");
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another copy is running";
    Running running;
    ASSERT_NO_FATAL_FAILURE(start(running, at, L""));
    // Given up, but kept open: the mutex goes on existing, so the start finds it taken whether
    // it looked before or after this.
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_NE(shown_window(running), nullptr) << "no settings window shown";
    EXPECT_FALSE(holds(at.logs() / "events.log", unproven)) << read_file(at.logs() / "events.log");
    CloseHandle(mutex);
    if (HWND tray = tray_of(running.info.dwProcessId)) ask_to_quit(tray);
    EXPECT_EQ(running.exit_code(), 0u);
}

// A logoff as the system ends the session: the tray window is sent WM_ENDSESSION, and once it
// has answered the process may be ended at any moment. Ctrl+Alt+0's save was refused while
// another program held settings.json; that program has let go since. The answer comes only
// once the quit's last save has written the change.
TEST(Program, ALogoffIsAnsweredOnceTheRefusedSaveIsMade) {
    Installation at;
    fs::create_directories(at.settings().parent_path());
    write_file(at.settings(), R"({"reverse": true, "genitals_split": true})");

    Running running;
    ASSERT_NO_FATAL_FAILURE(start(running, at, L"--minimized"));
    HWND tray = nullptr;
    ASSERT_TRUE(eventually([&] { return (tray = tray_of(running.info.dwProcessId)) != nullptr; }, 60s))
        << "no tray window";
    ASSERT_TRUE(eventually([] { return hotkey_taken('0'); })) << "Ctrl+Alt+0 not registered";

    // Open without leave to delete it: the save's rename over it is refused.
    const HANDLE held = CreateFileW(at.settings().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    PostMessageW(tray, WM_HOTKEY, 2, MAKELPARAM(MOD_ALT | MOD_CONTROL, '0'));
    const bool refused = eventually(
        [&] { return holds(at.logs() / "error.log", "Couldn't save the settings after turning reverse mode off"); }, 60s);
    CloseHandle(held);
    ASSERT_TRUE(refused) << "the save was not refused: " << read_file(at.logs() / "error.log");

    DWORD_PTR answer = 1;
    ASSERT_NE(SendMessageTimeoutW(tray, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 60000, &answer), 0)
        << "no answer to the end of the session";
    EXPECT_EQ(answer, 0u);
    EXPECT_TRUE(holds(at.settings(), "\"reverse\": false")) << "answered before the last save: " << read_file(at.settings());
    EXPECT_EQ(running.exit_code(), 0u);
}

// Ctrl+Alt+B as the system delivers it to the tray window, seen from here in the Home page's
// switch, which says whether blocking is on.
TEST(Program, CtrlAltBTurnsBlockingOffAndOnAgain) {
    Installation at;
    Running running;
    ASSERT_NO_FATAL_FAILURE(start(running, at, L""));
    HWND window = shown_window(running);
    ASSERT_NE(window, nullptr) << "no settings window shown";
    HWND tray = tray_of(running.info.dwProcessId);
    ASSERT_NE(tray, nullptr);
    // Wine's client functions give the names across processes, but not where the controls lie
    // (the bounding rectangle is "not implemented" there).
    const testing_support::ComThread com;
    const testing_support::UiaReader reader;
    ASSERT_TRUE(reader.ready());
    const auto names = [&] { return testing_support::uia_names(testing_support::uia_controls(reader, window)); };
    const auto shows = [&](std::string_view name) {
        return eventually([&] { return testing_support::uia_named(testing_support::uia_controls(reader, window), name).has_value(); });
    };
    const std::string on = "Blocking is on. Press to stop", off = "Blocking is off. Press to start";
    ASSERT_TRUE(shows(on)) << "started without blocking?" << names();

    PostMessageW(tray, WM_HOTKEY, 1, MAKELPARAM(MOD_ALT | MOD_CONTROL, 'B'));
    EXPECT_TRUE(shows(off)) << names();
    PostMessageW(tray, WM_HOTKEY, 1, MAKELPARAM(MOD_ALT | MOD_CONTROL, 'B'));
    EXPECT_TRUE(shows(on)) << names();

    ask_to_quit(tray);
    EXPECT_EQ(running.exit_code(), 0u);
}

}  // namespace
