// The window loop over a scripted window and tray: what each window is given, when the next
// one starts, and how the loop ends.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/window_loop.hpp"
#include "log/panic.hpp"
#include "support/fake_clock.hpp"

namespace {

using namespace std::chrono_literals;

// One window's run, as the script gives it: what happens while it is open.
using Run = std::function<core::Status(const ui::WindowMode&, const ui::WindowLost&, std::atomic<bool>& quit)>;

// Each window start is recorded here by run_window before the scripted run is looked up, so an
// attempt that fails or throws still counts in `started.size()`.
struct Started {
    engine::Instant at;
    std::uint8_t mode;
    std::optional<host::Restore> restore;
};

// The lambdas from parts() capture `this`, so a Script has to stay in place and outlive the loop.
// All state lives here rather than in LoopParts, which lets a test change it from a hook while the
// loop is running and read it afterwards.
struct Script {
    testing_support::FakeClock clock;
    std::deque<Run> runs;
    std::vector<Started> started;
    std::vector<std::string> balloons;
    std::vector<engine::Duration> sleeps;
    int cleared = 0;
    bool shell_quit = false;
    int pending_opens = 0;
    // Empty means no open request was ever made; a test sets it to an instant on the fake clock.
    std::optional<engine::Instant> last_open;
    std::function<void()> on_sleep;  // what the tray does while the loop sleeps
    std::function<void()> on_balloon;  // a look after each balloon is queued
    std::vector<std::string> logged;     // "scope: error text" of each error logged
    std::vector<std::string> panics;     // the message of each unexpected failure reported

    host::LoopParts parts() {
        host::LoopParts p;
        p.run_window = [this](std::shared_ptr<std::atomic<bool>> quit, ui::WindowMode mode, ui::WindowLost lost,
                              const std::optional<host::Restore>& restore) -> core::Status {
            // Recorded ahead of the empty check, so a window that throws for want of a script
            // still appears in `started`.
            started.push_back({clock.now(), mode->get(), restore});
            if (runs.empty()) throw std::logic_error("no more windows in the script");
            // The run is moved out and popped before it is called, so the next window finds the
            // next entry whatever this one returns.
            Run run = std::move(runs.front());
            runs.pop_front();
            return run(mode, lost, *quit);
        };
        p.clear_action = [this] { ++cleared; };
        p.balloon = [this](std::string text) {
            balloons.push_back(std::move(text));
            if (on_balloon) on_balloon();
        };
        p.shell_quit = [this] { return shell_quit; };
        p.take_pending_open = [this] {
            // Each true answer uses up one request, so a single open can't be answered twice.
            if (pending_opens == 0) return false;
            --pending_opens;
            return true;
        };
        p.last_open = [this] { return last_open; };
        p.log_error = [this](std::string_view scope, const core::Error& error) {
            logged.push_back(std::string(scope) + ": " + error.text());
        };
        p.report_panic = [this](std::exception_ptr failure) {
            // An exception that yields no message is still recorded, which keeps the size of
            // `panics` equal to the number of reports.
            panics.push_back(logs::failure_message(failure).value_or("(no message)"));
        };
        p.clock = clock.clock();
        p.sleep = [this](engine::Duration d) {
            sleeps.push_back(d);
            // Time moves before the hook runs, so on_sleep sees the clock as it stands at the end
            // of that sleep, and `sleeps` already includes it.
            clock.advance(d);
            if (on_sleep) on_sleep();
        };
        return p;
    }
};

// Returning success with the lost flag untouched is an ordinary close, which ends the loop.
core::Status closed(const ui::WindowMode&, const ui::WindowLost&, std::atomic<bool>&) { return {}; }
// Fails without advancing the clock, so the time between two failed starts comes from the loop's
// own waiting.
core::Status failed(const ui::WindowMode&, const ui::WindowLost&, std::atomic<bool>&) {
    return std::unexpected(core::Error("window system error: no device"));
}
// A window open for `open_for` whose device is then lost; it saves its geometry as it closes.
Run lost_after(testing_support::FakeClock& clock, engine::Duration open_for, std::uint8_t visibility = 2) {
    return [&clock, open_for, visibility](const ui::WindowMode&, const ui::WindowLost& lost, std::atomic<bool>&) {
        clock.advance(open_for);
        *lost.saved->lock() = ui::SavedGeometry{std::pair{600.0f, 900.0f}, std::pair{40, 50}, visibility};
        lost.lost->store(true);
        return core::Status{};
    };
}

// Mode 0 is hidden and 2 is shown. A first window has no predecessor, so it gets no restore, and
// clear_action runs once for the one window.
TEST(WindowLoop, TheFirstWindowIsHiddenWhenStartedMinimisedAndItsEndEndsTheLoop) {
    for (const bool minimized : {false, true}) {
        Script s;
        s.runs = {closed};
        EXPECT_TRUE(host::run_loop(s.parts(), minimized));
        ASSERT_EQ(s.started.size(), 1u);
        EXPECT_EQ(s.started[0].mode, minimized ? 0 : 2);
        EXPECT_FALSE(s.started[0].restore);
        EXPECT_EQ(s.cleared, 1);
    }
}

// Retrying is for rebuilt windows only: when the first one fails, its error is what the loop
// returns.
TEST(WindowLoop, TheFirstWindowsErrorEndsTheLoopWithIt) {
    Script s;
    s.runs = {failed};
    const core::Status ended = host::run_loop(s.parts(), false);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "window system error: no device");
}

TEST(WindowLoop, ALostWindowIsRebuiltWithItsGeometryNoSoonerThanTwoSecondsAfterItStarted) {
    const struct {
        engine::Duration open_for, gap;
    } cases[] = {{500ms, 2s}, {10s, 10s}};
    for (const auto& c : cases) {
        Script s;
        s.runs = {lost_after(s.clock, c.open_for, 1), closed};
        EXPECT_TRUE(host::run_loop(s.parts(), false));
        ASSERT_EQ(s.started.size(), 2u);
        EXPECT_EQ(s.started[1].at - s.started[0].at, c.gap);
        EXPECT_EQ(s.started[1].mode, 1);  // minimised as the lost one was
        ASSERT_TRUE(s.started[1].restore);
        EXPECT_EQ(s.started[1].restore->size, (std::pair{600.0f, 900.0f}));
        EXPECT_EQ(s.started[1].restore->position, (std::pair{40, 50}));
        EXPECT_FALSE(s.started[1].restore->focus);
    }
}

TEST(WindowLoop, AnOpenRequestJustBeforeTheLossShowsTheRebuiltWindowWithFocus) {
    const struct {
        engine::Duration before;
        bool shown;
    } cases[] = {{1s, true}, {2999ms, true}, {3s, false}, {5s, false}, {-1s, true}};
    for (const auto& c : cases) {
        Script s;
        // The lost window was hidden (0), so a mode of 2 on the rebuilt one can come only from the
        // open request.
        s.runs = {lost_after(s.clock, 10s, 0), closed};
        s.last_open = s.clock.now() + 10s - c.before;
        EXPECT_TRUE(host::run_loop(s.parts(), false));
        ASSERT_EQ(s.started.size(), 2u);
        EXPECT_EQ(s.started[1].mode, c.shown ? 2 : 0) << c.before.count();
        EXPECT_EQ(s.started[1].restore->focus, c.shown) << c.before.count();
    }
}

TEST(WindowLoop, ARebuiltWindowThatFailsIsTriedAgainEveryFiveSeconds) {
    Script s;
    s.runs = {lost_after(s.clock, 10s), failed, failed, failed, closed};
    EXPECT_TRUE(host::run_loop(s.parts(), false));
    ASSERT_EQ(s.started.size(), 5u);
    // Starts fall at 0s, 10s, 15s, 20s and 25s. The check begins at index 2 because the first gap
    // is the ten seconds the lost window was open, not a retry wait.
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(s.started[i].at - s.started[i - 1].at, 5s);
    // The long wait has to be cut into slices of at most 250ms, since the loop can notice a quit
    // only between sleeps.
    for (const engine::Duration d : s.sleeps) EXPECT_LE(d, 250ms);
}

// Failures of rebuilt windows, also across a further loss of the device, make one log entry.
TEST(WindowLoop, RebuildFailuresAreLoggedOnceARun) {
    Script s;
    // The fourth window opens and then loses its device, so two series of failures are separated
    // by a working window, yet one entry is expected in total.
    s.runs = {lost_after(s.clock, 10s), failed, failed, lost_after(s.clock, 10s), failed, failed, closed};
    EXPECT_TRUE(host::run_loop(s.parts(), false));
    EXPECT_EQ(s.started.size(), 7u);
    EXPECT_EQ(s.logged, std::vector<std::string>{"ui.window_rebuild: window system error: no device"});
}

// The tray's Quit while the loop waits out the 2 s between a lost window and the next.
TEST(WindowLoop, QuitFromTheTrayEndsTheLostDeviceWaitWithoutANewWindow) {
    Script s;
    s.runs = {lost_after(s.clock, 100ms), closed};
    engine::Instant quit_at{};
    s.on_sleep = [&] {
        // The window closes at 100ms, so the second 250ms sleep ends at 600ms, well inside the 2s
        // wait.
        if (s.sleeps.size() == 2) {
            s.shell_quit = true;
            quit_at = s.clock.now();
        }
    };
    EXPECT_TRUE(host::run_loop(s.parts(), false));
    EXPECT_EQ(s.started.size(), 1u);
    EXPECT_EQ(s.sleeps.size(), 2u);  // the wait looked at the flag at once, not at its end
    EXPECT_LE(s.clock.now() - quit_at, 250ms);
    EXPECT_LT(s.clock.now() - s.started[0].at, 2s);
}

TEST(WindowLoop, QuitFromTheTrayEndsTheRetryWaitWithinAQuarterSecond) {
    Script s;
    // The lost window was open for 10s, so no wait precedes the rebuild and every sleep counted
    // here belongs to the five-second retry wait. A third window would find the script empty and
    // throw.
    s.runs = {lost_after(s.clock, 10s), failed};
    engine::Instant quit_at{};
    int sleeps = 0;
    s.on_sleep = [&] {
        if (++sleeps == 3) {
            s.shell_quit = true;
            quit_at = s.clock.now();
        }
    };
    // Quitting counts as a normal end: the loop returns success although the last window failed to
    // open.
    EXPECT_TRUE(host::run_loop(s.parts(), false));
    EXPECT_EQ(s.started.size(), 2u);
    EXPECT_LE(s.clock.now() - quit_at, 250ms);
}

// With both flags set, quit wins over the rebuild, so no second window starts.
TEST(WindowLoop, AQuitInTheWindowEndsTheLoopEvenWhenTheDeviceWasLost) {
    Script s;
    s.runs = {[](const ui::WindowMode&, const ui::WindowLost& lost, std::atomic<bool>& quit) {
        lost.lost->store(true);
        quit.store(true);
        return core::Status{};
    }};
    EXPECT_TRUE(host::run_loop(s.parts(), false));
    EXPECT_EQ(s.started.size(), 1u);
}

TEST(WindowLoop, ARebuiltWindowThatBreaksIsReportedLeavesCensoringOnAndAnswersOpenRequestsWithABalloon) {
    Script s;
    s.runs = {lost_after(s.clock, 10s)};  // the next window finds no script and throws
    std::vector<std::string> reported_at_first_balloon;
    // Copies the reports as they stand at the first balloon, which proves that the failure is
    // reported before the user is told about it.
    s.on_balloon = [&] {
        if (s.balloons.size() == 1) reported_at_first_balloon = s.panics;
    };
    int sleeps = 0;
    s.on_sleep = [&] {
        ++sleeps;
        // Two requests arrive in separate sleeps, matching the two balloons expected below. The
        // loop has to keep running after the failure to answer the second.
        if (sleeps == 1 || sleeps == 5) ++s.pending_opens;
        if (sleeps == 10) s.shell_quit = true;
    };
    EXPECT_TRUE(host::run_loop(s.parts(), false));
    // The second start is the one that threw; unlike a window that returns an error, it isn't
    // tried again.
    EXPECT_EQ(s.started.size(), 2u);
    ASSERT_EQ(s.balloons.size(), 2u);
    EXPECT_EQ(reported_at_first_balloon, std::vector<std::string>{"no more windows in the script"});
    EXPECT_EQ(s.panics.size(), 1u);
    EXPECT_EQ(s.balloons[0],
              "Pixelshroud is still censoring, but its window couldn't open after the graphics card reset. Quit from "
              "the tray icon and start Pixelshroud again.");
}

TEST(WaitOrQuit, ASetFlagAnswersAtOnceAndNoTimeAnswersWithoutSleeping) {
    Script s;
    s.shell_quit = true;
    EXPECT_TRUE(host::wait_or_quit(s.parts(), 5s));
    EXPECT_TRUE(s.sleeps.empty());
    s.shell_quit = false;
    EXPECT_FALSE(host::wait_or_quit(s.parts(), 0s));
    EXPECT_TRUE(s.sleeps.empty());
    // `sleeps` was still empty after the first two calls, so the list below belongs to this one:
    // two full slices of 250ms, then the remaining 100ms rather than another full slice.
    EXPECT_FALSE(host::wait_or_quit(s.parts(), 600ms));
    EXPECT_EQ(s.sleeps, (std::vector<engine::Duration>{250ms, 250ms, 100ms}));
}

}  // namespace
