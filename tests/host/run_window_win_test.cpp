// The real settings window through its host under Wine: it opens, goes to the tray on the
// system's close, closes for good after Quit, and after a lost graphics device comes back
// where it was; its start-with-Windows switch pressed with the pointer writes and removes the
// user's Run entry; and a picture of every page for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/strings.hpp"
#include "core/win.hpp"

#include "engine/engine.hpp"
#include "engine/shared.hpp"
#include "gui/window.hpp"
#include "host/window_loop.hpp"
#include "shell/tray.hpp"
#include "support/bounded.hpp"
#include "support/imgui_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

constexpr auto window_limit = std::chrono::milliseconds(60'000);

struct Program {
    testing_support::TempDir appdata;
    std::shared_ptr<engine::Shared> shared =
        std::make_shared<engine::Shared>(settings::Settings::defaults(), "no-models");
    std::shared_ptr<engine::Engine> engine = engine::Engine::create(shared);
    std::shared_ptr<std::atomic<bool>> quit = std::make_shared<std::atomic<bool>>(false);

    Program() { _wputenv_s(L"APPDATA", appdata.path().wstring().c_str()); }
};

HWND handle(void* window) { return static_cast<HWND>(static_cast<gui::Window*>(window)->native_handle()); }

// Quit, then the system's close: the window closes for good.
void quit_and_close(Program& run, HWND hwnd) {
    run.quit->store(true);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

// One settings window shown, run until it closes for good (or the limit ends the test).
core::Status run_shown(Program& run, const host::WindowSeams& seams) {
    const auto mode = std::make_shared<engine::Guarded<std::uint8_t>>(std::uint8_t{2});
    core::Status ended;
    testing_support::within("the window's run", [&] {
        ended = host::run_window(run.engine, run.quit, mode, ui::WindowLost{}, std::nullopt, seams);
    }, window_limit);
    return ended;
}

TEST(RunWindow, TheSystemsCloseGoesToTheTrayAndAfterQuitClosesTheWindow) {
    Program run;
    int passes = 0;
    bool shown_first = false, hidden_after_close = false;
    host::WindowSeams seams;
    seams.after_pass = [&](ui::App&, void* window) {
        HWND hwnd = handle(window);
        static_cast<gui::Window*>(window)->request_repaint();
        ++passes;
        if (passes == 3) {
            shown_first = IsWindowVisible(hwnd) != FALSE;
            PostMessageW(hwnd, WM_CLOSE, 0, 0);  // Alt+F4
        }
        if (passes == 12) {
            hidden_after_close = IsWindowVisible(hwnd) == FALSE;
            quit_and_close(run, hwnd);
        }
    };
    const core::Status ended = run_shown(run, seams);
    EXPECT_TRUE(ended) << (ended ? "" : ended.error().message());
    EXPECT_TRUE(shown_first);
    EXPECT_TRUE(hidden_after_close);
    EXPECT_GE(passes, 12);
    // The exit hook stopped the engine: the window closed for good.
    EXPECT_TRUE(run.shared->stop.load());
}

TEST(RunWindow, TheTraysOpenRequestBringsAHiddenWindowBack) {
    Program run;
    int passes = 0;
    bool hidden = false, back = false;
    host::WindowSeams seams;
    seams.after_pass = [&](ui::App&, void* window) {
        HWND hwnd = handle(window);
        static_cast<gui::Window*>(window)->request_repaint();
        ++passes;
        if (passes == 3) ShowWindow(hwnd, SW_HIDE);
        if (passes == 6) {
            hidden = IsWindowVisible(hwnd) == FALSE;
            shell::open_request();  // a click on the tray icon
        }
        if (passes == 12) {
            back = IsWindowVisible(hwnd) != FALSE;
            quit_and_close(run, hwnd);
        }
    };
    const core::Status ended = run_shown(run, seams);
    shell::clear_action();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(back);
}

TEST(RunWindow, ALostDeviceRebuildsTheWindowWhereItWas) {
    Program run;
    struct Seen {
        RECT outer{};
        RECT client{};
    };
    std::vector<Seen> windows;
    int window_index = -1;
    int passes = 0;
    bool lose = false;

    host::WindowSeams seams;
    seams.device_result = [&](const char*, std::int32_t result) {
        return lose ? static_cast<std::int32_t>(0x887A0005) : result;  // DXGI_ERROR_DEVICE_REMOVED
    };
    seams.after_pass = [&](ui::App&, void* window) {
        HWND hwnd = handle(window);
        // Once the device is lost, the pass that hands the window over must come by itself.
        if (!lose) static_cast<gui::Window*>(window)->request_repaint();
        ++passes;
        if (window_index == 0) {
            if (passes == 2) SetWindowPos(hwnd, nullptr, 50, 60, 600, 700, SWP_NOZORDER | SWP_NOACTIVATE);
            if (passes == 6) lose = true;
        } else if (passes == 3) {
            Seen seen;
            GetWindowRect(hwnd, &seen.outer);
            GetClientRect(hwnd, &seen.client);
            windows.push_back(seen);
            quit_and_close(run, hwnd);
        }
    };

    host::LoopParts parts;
    parts.run_window = [&](std::shared_ptr<std::atomic<bool>> quit, ui::WindowMode mode, ui::WindowLost lost,
                           const std::optional<host::Restore>& restore) {
        ++window_index;
        passes = 0;
        run.quit = quit;  // the loop's own flag, which quit_and_close sets
        lose = false;
        return host::run_window(run.engine, std::move(quit), std::move(mode), std::move(lost), restore, seams);
    };
    parts.clear_action = [] { shell::clear_action(); };
    parts.balloon = [](std::string) {};
    parts.shell_quit = [] { return false; };
    parts.take_pending_open = [] { return false; };
    parts.last_open = [] { return std::optional<engine::Instant>{}; };
    parts.sleep = [](engine::Duration d) { std::this_thread::sleep_for(d); };

    core::Status ended;
    testing_support::within("the window loop", [&] { ended = host::run_loop(parts, false); }, window_limit);
    EXPECT_TRUE(ended);
    EXPECT_EQ(window_index, 1);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].outer.left, 50);
    EXPECT_EQ(windows[0].outer.top, 60);
    EXPECT_EQ(windows[0].client.right - windows[0].client.left, 600);
    EXPECT_EQ(windows[0].client.bottom - windows[0].client.top, 700);
    // A lost window does not stop the engine; the rebuilt one, closed after Quit, does.
    EXPECT_TRUE(run.shared->stop.load());
}

constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The user's start-with-Windows entry for the program, if there is one.
std::optional<std::wstring> run_value() {
    std::wstring data(4096, L'\0');
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud", RRF_RT_REG_SZ, nullptr, data.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    data.resize(size / sizeof(wchar_t) - 1);
    return data;
}

// The left button pressed with the pointer in the middle of the control of that label in the
// last complete pass, as the system delivers it; false while the pass has no such control. The
// release comes on a later pass: the toolkit sees only the button's state at each pass.
bool press(gui::Window& window, std::string_view label) {
    const auto tree = window.shell().record().published();
    if (!tree) return false;
    for (const auto& node : *tree) {
        if (node.label != label) continue;
        const float scale = window.pixels_per_point();
        POINT at{static_cast<LONG>((node.rect.left + node.rect.right) * 0.5f * scale),
                 static_cast<LONG>((node.rect.top + node.rect.bottom) * 0.5f * scale)};
        HWND hwnd = static_cast<HWND>(window.native_handle());
        const LPARAM where = MAKELPARAM(at.x, at.y);
        // The toolkit reads the pointer's place from the system while it is over the window.
        ClientToScreen(hwnd, &at);
        SetCursorPos(at.x, at.y);
        PostMessageW(hwnd, WM_MOUSEMOVE, 0, where);
        PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, where);
        return true;
    }
    return false;
}

void release(gui::Window& window) {
    POINT at{};
    GetCursorPos(&at);
    HWND hwnd = static_cast<HWND>(window.native_handle());
    ScreenToClient(hwnd, &at);
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

bool saved_with(const std::filesystem::path& file, std::string_view text) {
    std::error_code error;
    return std::filesystem::exists(file, error) && testing_support::read_file(file).find(text) != std::string::npos;
}

TEST(RunWindow, TheStartWithWindowsSwitchWritesTheRunEntryAndRemovesIt) {
    // The prefix is shared by every run: no entry from an earlier one, none left after this.
    struct NoRunValue {
        NoRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud"); }
        ~NoRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud"); }
    } clean;
    Program run;
    const auto settings = run.appdata.path() / "Pixelshroud" / "settings.json";
    std::wstring exe(MAX_PATH, L'\0');
    exe.resize(GetModuleFileNameW(nullptr, exe.data(), MAX_PATH));
    const std::wstring wanted = L"\"" + exe + L"\" --minimized";
    const std::string label = "Launch Pixelshroud when Windows starts";

    // Each press of the switch, and what it must leave behind before the next.
    struct Turn {
        bool on;
        const char* saved;
    };
    const Turn turns[] = {{true, "\"launch_at_startup\": true"}, {false, "\"launch_at_startup\": false"}};
    enum class Step { press, release, wait } step = Step::press;
    std::size_t turn = 0;
    bool paged = false;
    const auto give_up = std::chrono::steady_clock::now() + testing_support::wait_limit;
    std::optional<std::wstring> seen_on;
    host::WindowSeams seams;
    seams.after_pass = [&](ui::App& app, void* window) {
        auto* w = static_cast<gui::Window*>(window);
        w->request_repaint();
        if (std::chrono::steady_clock::now() > give_up) quit_and_close(run, handle(w));
        if (!std::exchange(paged, true)) app.set_page(ui::Page::Settings);
        if (turn == std::size(turns)) return;
        switch (step) {
            case Step::press:
                if (press(*w, label)) step = Step::release;
                break;
            case Step::release:
                release(*w);
                step = Step::wait;
                break;
            case Step::wait:
                if (run_value().has_value() == turns[turn].on && saved_with(settings, turns[turn].saved)) {
                    if (turns[turn].on) seen_on = run_value();
                    step = Step::press;
                    if (++turn == std::size(turns)) quit_and_close(run, handle(w));
                }
                break;
        }
    };
    const core::Status ended = run_shown(run, seams);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(seen_on == wanted) << "the entry was " << core::narrow(seen_on.value_or(L"(none)")) << ", not "
                                   << core::narrow(wanted) << "\nsettings.json: " << testing_support::read_file(settings);
    EXPECT_EQ(turn, std::size(turns)) << "the switch did not turn it off again: the entry is "
                                    << core::narrow(run_value().value_or(L"(none)"))
                                    << "\nsettings.json: " << testing_support::read_file(settings);
}

TEST(RunWindow, APictureOfEveryPage) {
    Program run;
    const ui::Page pages[] = {ui::Page::Home,    ui::Page::Censor,   ui::Page::Look,        ui::Page::Border,
                              ui::Page::Reverse, ui::Page::Filters,  ui::Page::Sound,       ui::Page::Monitors,
                              ui::Page::Performance, ui::Page::Settings, ui::Page::About};
    const char* names[] = {"home",   "censor",   "look",        "border",   "reverse", "filters",
                           "sound",  "monitors", "performance", "settings", "about"};
    std::size_t page = 0;
    int passes = 0;
    std::vector<std::string> written;
    host::WindowSeams seams;
    seams.keep_frames = true;
    seams.after_pass = [&](ui::App& app, void* window) {
        auto* w = static_cast<gui::Window*>(window);
        w->request_repaint();
        if (page >= std::size(pages)) return;
        if (passes == 0) app.set_page(pages[page]);
        // The frame read back here is the one drawn on the pass before this one.
        if (++passes == 4) {
            if (const auto& frame = w->last_frame()) {
                testing_support::Bitmap bitmap{frame->width, frame->height, frame->pixels};
                if (testing_support::save_png(bitmap, PIXELSHROUD_PNG_DIR, std::string("page_") + names[page]))
                    written.push_back(names[page]);
            }
            passes = 0;
            if (++page == std::size(pages)) quit_and_close(run, handle(window));
        }
    };
    const core::Status ended = run_shown(run, seams);
    EXPECT_TRUE(ended);
    EXPECT_EQ(written.size(), std::size(pages));
}

}  // namespace
