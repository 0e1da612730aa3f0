// The frame pass around the pages: the start-with-Windows applier and its result, the
// start-up visibility, closing to the tray, the lost-device hand-over, going back to Home
// and the notice's life.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "settings/file.hpp"
#include "support/bounded.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"
#include "ui/kit/look.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::AppFixture;
using Access = ui::AppAccess;
using Calls = std::vector<std::string>;

// A start-with-Windows writer whose first write waits until the test lets it go, and which
// fails for the values it is told to.
struct GatedWriter {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool fail_on = true;  // the value whose writes fail
    bool failing = false;
    std::vector<bool> writes;

    ui::Autostart::Setter setter() {
        return [this](bool on) -> core::Status {
            std::unique_lock lock(mutex);
            writes.push_back(on);
            // Bounded: a test that never opens the gate fails on its own wait, not here.
            cv.wait_for(lock, 20s, [this] { return open; });
            if (failing && on == fail_on) return std::unexpected(core::Error("access denied"));
            return {};
        };
    }
    void let_go() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    std::vector<bool> written() {
        std::lock_guard lock(mutex);
        return writes;
    }
};

bool idle(const ui::Autostart& a) { return !a.state->lock()->busy; }

TEST(Autostart, ValuesAskedForDuringAWriteCoalesceIntoTheLast) {
    GatedWriter writer;
    ui::Autostart autostart;
    autostart.setter = writer.setter();
    autostart.set(true, false, {});
    ASSERT_TRUE(testing_support::eventually([&] { return writer.written().size() == 1; }));
    autostart.set(false, false, {});
    autostart.set(true, false, {});
    autostart.set(false, false, {});
    writer.let_go();
    ASSERT_TRUE(testing_support::eventually([&] { return idle(autostart); }));
    EXPECT_EQ(writer.written(), (std::vector<bool>{true, false}));
    const ui::AutostartState state = autostart.state->get();
    EXPECT_EQ(state.applied, 0);
    EXPECT_FALSE(state.error);
}

TEST(Autostart, AFailedWriteWithANewerValuePendingIsNotReported) {
    GatedWriter writer;
    writer.failing = true;
    ui::Autostart autostart;
    autostart.setter = writer.setter();
    autostart.set(true, false, {});
    ASSERT_TRUE(testing_support::eventually([&] { return writer.written().size() == 1; }));
    autostart.set(false, false, {});
    writer.let_go();
    ASSERT_TRUE(testing_support::eventually([&] { return idle(autostart); }));
    EXPECT_FALSE(autostart.state->get().error);
    EXPECT_EQ(autostart.state->get().applied, 0);
}

TEST(Autostart, AFailedWriteTurnsTheSwitchBackWithANoticeAndWakesTheWindow) {
    for (const bool throws : {false, true}) {
        AppFixture::Options options;
        options.autostart = [throws](bool) -> core::Status {
            if (throws) throw std::runtime_error("registry fault");
            return std::unexpected(core::Error("access denied"));
        };
        AppFixture f(options);
        f.pass();
        const int repaints = f.window->repaints.load();
        f.app->working().launch_at_startup = true;
        Access::autostart(*f.app).set(true, false, [w = f.window] { w->request_repaint(); });
        ASSERT_TRUE(testing_support::eventually([&] { return idle(Access::autostart(*f.app)); }));
        EXPECT_GT(f.window->repaints.load(), repaints);
        f.pass();
        EXPECT_FALSE(f.app->working().launch_at_startup);
        ASSERT_TRUE(f.app->notice());
        EXPECT_EQ(f.app->notice()->text, throws ? "Couldn't change the startup setting: the write stopped unexpectedly"
                                                : "Couldn't change the startup setting: access denied");
        EXPECT_EQ(f.app->notice()->colour, ui::kit::rgb(0xF0A03C));
    }
}

// Closing the window while a start-with-Windows write runs: the exit hook waits for it at
// most 5 s on the engine's clock, and keeps what the write decided when it ended in time.
TEST(Autostart, ClosingWaitsForARunningWriteAtMostFiveSeconds) {
    struct Case {
        const char* name;
        bool ends_in_time;  // else it hangs past the limit
        bool saved_value;   // launch_at_startup in the engine and the file afterwards
    };
    const Case cases[] = {{"a write that hangs", false, true}, {"a write that fails in time", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedWriter writer;
        writer.failing = true;
        AppFixture::Options options;
        options.autostart = writer.setter();
        AppFixture f(options);
        f.app->working().launch_at_startup = true;
        Access::autostart(*f.app).set(true, false, {});
        ASSERT_TRUE(testing_support::eventually([&] { return writer.written().size() == 1; }));
        const auto start = f.clock.now();
        // Time passes on the engine's clock while the hook waits; the write fails after 2 s.
        std::atomic<bool> closed{false};
        std::thread time([&] {
            while (!closed.load()) {
                f.clock.advance(10ms);
                if (c.ends_in_time && f.clock.now() - start >= 2s) writer.let_go();
                std::this_thread::sleep_for(1ms);
            }
        });
        testing_support::within("the exit hook", [&] { f.app->exit(); });
        const auto waited = f.clock.now() - start;
        closed.store(true);
        time.join();
        if (c.ends_in_time) {
            EXPECT_LT(waited, 5s) << "it ended with the write";
        } else {
            EXPECT_GE(waited, 5s) << "it waited the whole limit";
            EXPECT_FALSE(idle(Access::autostart(*f.app))) << "the write is still running";
        }
        EXPECT_TRUE(f.shared->stop.load());
        EXPECT_EQ(f.shared->settings().launch_at_startup, c.saved_value);
        EXPECT_EQ(settings::load(f.settings_path()).launch_at_startup, c.saved_value);
        writer.let_go();
        ASSERT_TRUE(testing_support::eventually([&] { return idle(Access::autostart(*f.app)); }));
    }
}

// No thread for the write: no write, and the switch goes back as after a failed one, with the
// notice on the next pass; a later request starts its thread as usual.
TEST(Autostart, AnApplierThatCannotStartTurnsTheSwitchBack) {
    AppFixture f;
    ui::Autostart& autostart = Access::autostart(*f.app);
    autostart.start_thread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    f.pass();
    const int repaints = f.window->repaints.load();
    f.app->working().launch_at_startup = true;
    autostart.set(true, false, [w = f.window] { w->request_repaint(); });
    EXPECT_TRUE(idle(autostart));
    EXPECT_EQ(autostart.state->get().pending, 2);
    EXPECT_GT(f.window->repaints.load(), repaints) << "the window is woken for the notice";
    f.pass();
    EXPECT_FALSE(f.app->working().launch_at_startup);
    ASSERT_TRUE(f.app->notice());
    EXPECT_EQ(f.app->notice()->text, "Couldn't change the startup setting: the write could not start");
    {
        std::lock_guard lock(f.autostart_mutex);
        EXPECT_TRUE(f.autostart_writes.empty());
    }

    autostart.start_thread = nullptr;
    f.app->working().launch_at_startup = true;
    autostart.set(true, false, {});
    ASSERT_TRUE(testing_support::eventually([&] { return idle(autostart); }));
    std::lock_guard lock(f.autostart_mutex);
    EXPECT_EQ(f.autostart_writes, std::vector<bool>{true});
}

TEST(WindowMode, TheStartUpModeIsAppliedOnceAfterTheFirstPaintedFrame) {
    const struct {
        std::uint8_t mode;
        Calls calls;
    } cases[] = {{0, {"hide"}}, {1, {"minimise"}}, {2, {}}};
    for (const auto& c : cases) {
        AppFixture::Options options;
        options.window_mode = c.mode;
        AppFixture f(options);
        f.pass();  // nothing painted before it: nothing to do yet but ask for the next pass
        EXPECT_EQ(f.window->calls(), Calls{}) << int{c.mode};
        EXPECT_EQ(f.window->repaints.load() > 0, c.mode != 2) << int{c.mode};
        f.pass();
        f.pass();
        EXPECT_EQ(f.window->calls(), c.calls) << int{c.mode};
        EXPECT_EQ(f.mode->get(), 2);
    }
}

TEST(CloseToTray, TheCloseButtonAndTheSystemsCloseHideTheWindowWithOneBalloon) {
    AppFixture f;
    f.pass();
    f.click({560 - 52 + 20, 24});  // the close-to-tray button
    EXPECT_EQ(f.window->calls(), Calls{"hide"});
    f.window->close_requested = true;  // Alt+F4
    f.pass();
    EXPECT_EQ(f.window->calls(), (Calls{"hide", "hide"}));
    ASSERT_EQ(f.balloons.size(), 1u);
    EXPECT_EQ(f.balloons[0],
              "Pixelshroud is still running. Open it from the tray icon, or right-click the icon to quit.");
    f.quit->store(true);  // after Quit the same request closes the window
    f.window->close_requested = true;
    f.pass();
    EXPECT_EQ(f.window->calls(), (Calls{"hide", "hide", "close"}));
}

TEST(CloseToTray, TheMinimiseButtonMinimises) {
    AppFixture f;
    f.pass();
    f.click({560 - 96 + 20, 24});
    EXPECT_EQ(f.window->calls(), Calls{"minimise"});
}

TEST(LostDevice, TheWindowSavesItsGeometryOnceThenHidesAndCloses) {
    const struct {
        std::optional<bool> shown, iconic;
        std::uint8_t visibility;
    } cases[] = {{true, false, 2}, {false, false, 0}, {true, true, 1}, {std::nullopt, std::nullopt, 2}};
    for (const auto& c : cases) {
        AppFixture f;
        f.window->shown = c.shown;
        f.window->iconic = c.iconic;
        f.window->position = std::pair{10, -20};
        f.pass();
        f.lost.lost->store(true);
        f.window->close_requested = true;  // the close it asks for must not go to the tray
        f.pass();
        f.pass();
        const ui::SavedGeometry saved = f.lost.saved->get();
        EXPECT_EQ(saved.visibility, c.visibility);
        EXPECT_EQ(saved.position, (std::pair<std::int32_t, std::int32_t>{10, -20}));
        if (c.iconic == true) {
            EXPECT_FALSE(saved.size);  // a minimised window has no size worth keeping
        } else {
            EXPECT_EQ(saved.size, (std::pair<float, float>{560, 860}));
        }
        EXPECT_EQ(f.window->calls(), (Calls{"hide", "close", "close"}));
        EXPECT_TRUE(f.balloons.empty());
    }
}

TEST(BackToHome, EscapeAndTheBackButtonLeaveAPageUnlessADialogIsOpen) {
    const struct {
        bool escape;
        bool reset_open, page_open;
        ui::Page after;
    } cases[] = {
        {true, false, false, ui::Page::Home},
        {false, false, false, ui::Page::Home},
        {true, true, false, ui::Page::Look},
        {false, false, true, ui::Page::Look},
    };
    for (const auto& c : cases) {
        AppFixture f;
        f.app->set_page(ui::Page::Look);
        Access::reset_confirmation_open(*f.app) = c.reset_open;
        Access::page_confirmation_open(*f.app) = c.page_open;
        f.harness.move({-100, -100});
        f.pass();
        if (c.escape)
            f.harness.key(ImGuiKey_Escape, true);
        else
            f.harness.press(3);
        f.pass();
        EXPECT_EQ(f.app->page(), c.after) << c.escape << c.reset_open << c.page_open;
    }
}

TEST(Notice, ANoticeGoesOnTheFirstPassSixSecondsAfterItWasShown) {
    AppFixture f;
    f.app->notify("Saved", ui::kit::rgb(0x3CC97C));
    f.clock.advance(6s - 1ns);
    f.pass();
    f.pass();  // a new floating area is measured on its first pass and shown on the next
    ASSERT_TRUE(f.app->notice());
    const testing_support::Bitmap shown = f.harness.render();
    EXPECT_EQ(shown.at(280, 860 - 24) & 0xFFFFFF, 0x1B1B24u);  // the toast's frame
    f.clock.advance(1ns);
    f.pass();
    EXPECT_FALSE(f.app->notice());

    f.app->notify("Later", 0);
    Access::notice(*f.app)->shown_at += 1h;  // a clock that went back keeps it
    f.clock.advance(10s);
    f.pass();
    EXPECT_TRUE(f.app->notice());
}

}  // namespace

namespace {

TEST(Chrome, TheSystemMovesTheWindowByItsTitleBarAndResizesItByItsEdges) {
    AppFixture f;
    f.pass();
    const struct {
        float x, y;
        gui::Hit hit;
    } cases[] = {
        {200, 24, gui::Hit::caption},    {560 - 96 + 20, 24, gui::Hit::client}, {560 - 52 + 20, 24, gui::Hit::client},
        {3, 3, gui::Hit::resize_nw},     {557, 3, gui::Hit::resize_ne},         {3, 857, gui::Hit::resize_sw},
        {557, 857, gui::Hit::resize_se}, {280, 2, gui::Hit::resize_n},          {280, 858, gui::Hit::resize_s},
        {2, 400, gui::Hit::resize_w},    {558, 400, gui::Hit::resize_e},        {280, 400, gui::Hit::client},
    };
    for (const auto& c : cases) EXPECT_EQ(f.shell.hits().test(c.x, c.y, false), c.hit) << c.x << "," << c.y;

    // The window as drawn, with a notice, for a person to look at.
    f.app->notify("Couldn't save settings: the folder is read-only", ui::kit::rgb(0xF0A03C));
    f.pass();
    f.pass();
    const testing_support::Bitmap b = f.harness.render();
    EXPECT_TRUE(testing_support::save_png(b, PIXELSHROUD_UI_PNG_DIR, "window_chrome"));
    EXPECT_EQ(b.at(0, 400) & 0xFFFFFF, 0x343442u);  // the outline
    EXPECT_EQ(b.at(1, 400) & 0xFFFFFF, 0x111117u);  // the fill
}

}  // namespace
