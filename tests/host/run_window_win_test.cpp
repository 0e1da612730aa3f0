// The real settings window through its host under Wine: it opens, goes to the tray on the
// system's close, closes for good after Quit, and after a lost graphics device comes back
// where it was; and a picture of every page for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    const auto mode = std::make_shared<engine::Guarded<std::uint8_t>>(std::uint8_t{2});
    core::Status ended;
    testing_support::within("the window's run", [&] {
        ended = host::run_window(run.engine, run.quit, mode, ui::WindowLost{}, std::nullopt, seams);
    }, window_limit);
    EXPECT_TRUE(ended) << (ended ? "" : ended.error().message());
    EXPECT_TRUE(shown_first);
    EXPECT_TRUE(hidden_after_close);
    EXPECT_GE(passes, 12);
    // The exit hook stopped the engine: the window closed for good.
    EXPECT_TRUE(run.shared->stop.load());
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
        static_cast<gui::Window*>(window)->request_repaint();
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
    const auto mode = std::make_shared<engine::Guarded<std::uint8_t>>(std::uint8_t{2});
    core::Status ended;
    testing_support::within("the window's run", [&] {
        ended = host::run_window(run.engine, run.quit, mode, ui::WindowLost{}, std::nullopt, seams);
    }, window_limit);
    EXPECT_TRUE(ended);
    EXPECT_EQ(written.size(), std::size(pages));
}

}  // namespace
