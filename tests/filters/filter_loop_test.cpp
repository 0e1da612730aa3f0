// The filter loop driven pass by pass over a screen of the test's own, on a clock the test
// moves: which displays get windows, the published slots, retries, the shared error rate
// limit, the recovery from drawing and renderer failures, and frame pacing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "filters/filter_loop.hpp"
#include "support/fake_clock.hpp"

namespace {

using namespace std::chrono_literals;
using engine::Duration;
using engine::Instant;
using testing_support::FakeClock;

// The number gives both the device name and the zero-based index: display 2 is DISPLAY2 with index
// 1. The key is separate because settings are looked up by key while the fake screen works by
// device.
capture::MonitorInfo display(int number, std::string key, capture::Rect rect) {
    return {"\\\\.\\DISPLAY" + std::to_string(number), std::move(key), "Panel", rect, 0,
            static_cast<std::uint32_t>(number - 1)};
}

// One call of the log hook, with the text copied into strings of its own since the hook receives
// views that need not outlive the call.
struct Report {
    std::string scope;
    std::string text;
    std::string monitor;
};

// Windows and screen refer to each other: the screen makes windows, and windows write their calls
// back into the screen. The window functions that touch the screen's members are therefore defined
// after both classes.
class FakeScreen;

// A window without any system behind it. It records restacks and alpha changes in the screen
// rather than in itself, so a test can still read them after the loop has destroyed the window.
class FakeWindow : public filters::Window {
  public:
    FakeWindow(FakeScreen& screen, std::string device, std::uintptr_t handle, bool excluded)
        : screen_(screen), device_(std::move(device)), handle_(handle), excluded_(excluded) {}
    ~FakeWindow() override;

    std::uintptr_t handle() const override { return handle_; }
    bool excluded() const override { return excluded_; }
    float pixel() const override { return 2.0f; }
    void restack() override;
    core::Status set_alpha(std::uint8_t alpha) override;

    const std::string& device() const { return device_; }

  private:
    FakeScreen& screen_;
    std::string device_;
    std::uintptr_t handle_;
    bool excluded_;
};

// Stands in for the system's side of the loop: counts what is alive, notes what was asked for and
// fails on request. It holds references to the clock, slots and displays, which must outlive it.
class FakeScreen : public filters::Screen {
  public:
    FakeScreen(FakeClock& clock, std::span<engine::FilterSlot> slots,
               const std::vector<capture::MonitorInfo>& monitors)
        : clock_(clock), slots_(slots), monitors_(monitors) {}

    bool has_renderer() const override { return renderer; }
    // Fails as many times as renderer_failures says and then succeeds, so a test can set the
    // number of bad attempts in advance. Failed attempts do not count in renderers_made.
    core::Status make_renderer() override {
        if (renderer_failures > 0) {
            --renderer_failures;
            return core::fail("no D3D11 device");
        }
        renderer = true;
        ++renderers_made;
        return {};
    }
    void release_renderer() override {
        // No window may outlive the renderer it was drawn with.
        EXPECT_EQ(live, 0) << "renderer released under a live window";
        renderer = false;
    }
    core::Result<std::unique_ptr<filters::Window>> open(const capture::MonitorInfo& monitor) override {
        EXPECT_TRUE(renderer);
        // Noted before the failure check, so `opened` lists attempts and not successes. The retry
        // tests depend on this to tell when the loop tried again.
        opened[monitor.device].push_back(clock_.now());
        if (fail_open.contains(monitor.device)) return core::fail("CreateWindowExW filters");
        ++live;
        // Handles count up from 0x1001 and are not reused, so none is 0, the value of an empty
        // slot, and a stale handle cannot be mistaken for a new window's.
        return std::unique_ptr<filters::Window>(std::make_unique<FakeWindow>(
            *this, monitor.device, ++next_handle, !refuse_exclusion.contains(monitor.device)));
    }
    // Parameters are recorded and the clock moved on even when the draw then fails. The cast holds
    // because open() hands out no other kind of window.
    core::Status draw(filters::Window& window, const filters::Params& params) override {
        const auto& device = static_cast<FakeWindow&>(window).device();
        drawn[device].push_back(params);
        clock_.advance(draw_time);
        if (fail_draw == device) {
            // The failure is used up by the first draw that meets it, so the loop's next attempt
            // on that display succeeds without help from the test.
            fail_draw.reset();
            return core::fail("Present filters");
        }
        return {};
    }
    void pump() override { ++pumps; }

    // The slot of a display, by device name.
    engine::FilterSlot& slot_of(const std::string& device) {
        // Slots and displays run in parallel: slot i belongs to display i.
        for (std::size_t i = 0; i < monitors_.size(); ++i) {
            if (monitors_[i].device == device) return slots_[i];
        }
        throw std::logic_error("no such display");
    }

    bool renderer = false;
    int renderer_failures = 0;
    int renderers_made = 0;
    int live = 0;
    int pumps = 0;
    std::uintptr_t next_handle = 0x1000;
    Duration draw_time{};
    std::set<std::string> fail_open;
    std::set<std::string> refuse_exclusion;
    std::optional<std::string> fail_draw;
    std::map<std::string, std::vector<Instant>> opened;
    std::map<std::string, std::vector<filters::Params>> drawn;
    std::map<std::string, int> restacks;
    std::vector<std::pair<std::string, std::uint8_t>> alphas;

  private:
    FakeClock& clock_;
    std::span<engine::FilterSlot> slots_;
    const std::vector<capture::MonitorInfo>& monitors_;
};

// Requires that the loop clears the slot before it destroys the window. The live count falls even
// if the check fails, which keeps later checks meaningful.
FakeWindow::~FakeWindow() {
    // A frame loop must never find the handle of a window that is already gone.
    EXPECT_NE(screen_.slot_of(device_).load(), handle_) << device_ << " dropped while published";
    --screen_.live;
}

void FakeWindow::restack() { ++screen_.restacks[device_]; }

core::Status FakeWindow::set_alpha(std::uint8_t alpha) {
    screen_.alphas.emplace_back(device_, alpha);
    return {};
}

// A shared profile with one layer on and no entries for single displays, so each display in a test
// wants a window unless the test says otherwise.
settings::Settings rainbow_everywhere() {
    settings::Settings s;
    s.profile.filters.rainbow = true;
    s.profile.filters.rainbow_strength = 0.5f;
    s.profile.filters.rainbow_speed = 1.0f;
    return s;
}

// One loop over `monitors` with its screen, slots and hooks, on a clock that only the sleeps,
// waits and draws move.
struct Rig {
    // The initialisers run in the order the members are declared: the slots need the number of
    // displays, and the screen takes references to clock, slots and displays. The hooks and the
    // loop also point into this object, so a Rig has to stay where it was built.
    explicit Rig(std::vector<capture::MonitorInfo> list, settings::Settings live = rainbow_everywhere())
        : monitors(std::move(list)), slots(monitors.size()),
          shared(std::make_shared<engine::Live>(std::move(live), clock.clock())),
          screen(clock, slots, monitors) {
        // Censoring has to be on, or the loop would just idle and open no window.
        shared->blocking.store(true);
        filters::Loop::Hooks hooks{
            .sleep = [this](Duration time) {
                // The request is stored and the clock moved by exactly that much, so no real time
                // passes and tests can subtract sleeps.back() to land on an exact instant.
                sleeps.push_back(time);
                clock.advance(time);
            },
            .wait = [this](std::uint64_t seconds) {
                waits.push_back(seconds);
                clock.advance(std::chrono::seconds(seconds));
            },
            .log = [this](std::string_view scope, const core::Error& error, std::string_view monitor) {
                reports.push_back({std::string(scope), error.text(), std::string(monitor)});
            },
        };
        loop = std::make_unique<filters::Loop>(monitors, capture::Rect{0, 0, 3840, 1080}, *shared,
                                               slots, stop, screen, std::move(hooks));
    }

    void passes(int count) {
        // An ASSERT leaves just the function it stands in, so a failure here ends this helper and
        // the calling test carries on with its own checks.
        for (int i = 0; i < count; ++i) ASSERT_TRUE(loop->pass());
    }
    std::uintptr_t slot(std::size_t index) const { return slots[index].load(); }
    void settings(const std::function<void(settings::Settings&)>& change) {
        shared->write_settings(change);
    }

    FakeClock clock;
    std::vector<capture::MonitorInfo> monitors;
    std::vector<engine::FilterSlot> slots;
    std::shared_ptr<engine::Live> shared;
    std::atomic<bool> stop{false};
    FakeScreen screen;
    std::vector<Duration> sleeps;
    std::vector<std::uint64_t> waits;
    std::vector<Report> reports;
    // Declared last and so destroyed first: the loop's windows reach into the screen and the slots
    // when they go, and both must still exist then.
    std::unique_ptr<filters::Loop> loop;
};

std::vector<capture::MonitorInfo> two_displays() {
    return {display(1, "left", {0, 0, 1920, 1080}), display(2, "right", {1920, 0, 3840, 1080})};
}

TEST(FilterLoop, CensoringOffDropsEveryWindowWithinOnePass) {
    Rig rig(two_displays());
    rig.passes(1);
    ASSERT_EQ(rig.screen.live, 2);
    EXPECT_NE(rig.slot(0), 0u);
    EXPECT_NE(rig.slot(1), 0u);
    EXPECT_NE(rig.slot(0), rig.slot(1));

    rig.shared->blocking.store(false);
    // Taken before the idle pass because the passes that drew may have pumped too; the test needs
    // the difference, not the total.
    const int pumps = rig.screen.pumps;
    rig.passes(1);
    EXPECT_EQ(rig.screen.live, 0);
    EXPECT_EQ(rig.slot(0), 0u);
    EXPECT_EQ(rig.slot(1), 0u);
    EXPECT_FALSE(rig.screen.renderer);
    // Idle: messages dispatched, then 100 ms.
    EXPECT_EQ(rig.screen.pumps, pumps + 1);
    EXPECT_EQ(rig.sleeps.back(), 100ms);
    EXPECT_TRUE(rig.reports.empty());
}

TEST(FilterLoop, EachDisplaysEntryDecidesWhetherItGetsAWindow) {
    // Three ways to decide: an entry that is switched off, an entry with its own profile, and no
    // entry at all. The keys match the names given to the displays below.
    settings::Settings s = rainbow_everywhere();
    settings::Profile dark;  // both layers off
    s.monitors["off"] = {.enabled = false, .custom = std::nullopt};
    s.monitors["dark"] = {.enabled = true, .custom = dark};
    Rig rig({display(1, "off", {0, 0, 100, 100}), display(2, "none", {100, 0, 200, 100}),
             display(3, "dark", {200, 0, 300, 100})},
            s);
    rig.passes(2);
    EXPECT_EQ(rig.slot(0), 0u) << "an entry that is not enabled";
    EXPECT_NE(rig.slot(1), 0u) << "no entry: the shared profile";
    EXPECT_EQ(rig.slot(2), 0u) << "both layers off";
    EXPECT_EQ(rig.screen.live, 1);
    // Counts displays with at least one attempt, failed ones included, so the other two were not
    // even tried.
    EXPECT_EQ(rig.screen.opened.size(), 1u);
}

// While no display has a layer on, the loop must not create a renderer and must use the long idle
// sleep. Turning on one layer in the shared profile is enough for both displays to get windows on
// the next pass.
TEST(FilterLoop, NoDisplayWantingFiltersHoldsNoRenderer) {
    settings::Settings s;  // both layers off in the shared profile
    Rig rig(two_displays(), s);
    rig.passes(3);
    EXPECT_EQ(rig.screen.renderers_made, 0);
    EXPECT_EQ(rig.screen.live, 0);
    EXPECT_EQ(rig.sleeps, (std::vector<Duration>{100ms, 100ms, 100ms}));

    rig.settings([](settings::Settings& live) { live.profile.filters.swirl = true; });
    rig.passes(1);
    EXPECT_EQ(rig.screen.renderers_made, 1);
    EXPECT_EQ(rig.screen.live, 2);
}

// Strength becomes a byte: 0.5 * 255 = 127.5, rounded to 128, and 1.0 gives 255. Several passes
// run at each strength, so a loop that set the alpha per frame would leave more than the two
// expected entries.
TEST(FilterLoop, AlphaIsAppliedOnlyWhenItsByteChanges) {
    settings::Settings s = rainbow_everywhere();
    s.profile.filters.rainbow_strength = 0.0f;
    Rig rig({display(1, "one", {0, 0, 100, 100})}, s);
    rig.passes(3);
    // A switch on at strength 0: the window exists, invisible, and its alpha is never touched.
    EXPECT_EQ(rig.screen.live, 1);
    EXPECT_TRUE(rig.screen.alphas.empty());

    rig.settings([](settings::Settings& live) { live.profile.filters.rainbow_strength = 0.5f; });
    rig.passes(3);
    rig.settings([](settings::Settings& live) { live.profile.filters.rainbow_strength = 1.0f; });
    rig.passes(2);
    using Alpha = std::pair<std::string, std::uint8_t>;
    EXPECT_EQ(rig.screen.alphas, (std::vector<Alpha>{{"\\\\.\\DISPLAY1", 128}, {"\\\\.\\DISPLAY1", 255}}));
}

// A window that capture could see must not stay up: it is closed in the same pass, its handle is
// not left in the slot, and the other display carries on unaffected.
TEST(FilterLoop, ARefusedCaptureExclusionDropsTheWindowAndRetriesTenSecondsLater) {
    Rig rig(two_displays());
    rig.screen.refuse_exclusion.insert("\\\\.\\DISPLAY1");
    rig.passes(1);
    EXPECT_EQ(rig.slot(0), 0u);
    EXPECT_NE(rig.slot(1), 0u) << "the other display is not held back";
    EXPECT_EQ(rig.screen.live, 1);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].scope, "filters.not_excluded");
    EXPECT_EQ(rig.reports[0].text, "Windows refused to hide the filter window from screen capture");
    EXPECT_EQ(rig.reports[0].monitor, "\\\\.\\DISPLAY1");

    const Instant first = rig.screen.opened["\\\\.\\DISPLAY1"].at(0);
    rig.screen.refuse_exclusion.clear();
    // Puts the next pass 9.999 s after the first attempt, whatever the first pass slept. That pass
    // is far behind its frame time and so does not sleep, which is why adding 1 ms afterwards
    // reaches exactly 10 s.
    rig.clock.advance(10s - (rig.clock.now() - first) - 1ms);
    rig.passes(1);
    EXPECT_EQ(rig.screen.opened["\\\\.\\DISPLAY1"].size(), 1u) << "retried before 10 s";
    rig.clock.advance(1ms);
    rig.passes(1);
    ASSERT_EQ(rig.screen.opened["\\\\.\\DISPLAY1"].size(), 2u);
    EXPECT_EQ(rig.screen.opened["\\\\.\\DISPLAY1"][1] - first, 10s);
    EXPECT_NE(rig.slot(0), 0u);
}

// The limit on log lines is common to the displays, while the retry is not lost with the line: the
// second display's failure goes unlogged, yet it too is tried again after 10 s.
TEST(FilterLoop, TwoDisplaysFailingInOnePassAreLoggedOnceAndBothRetry) {
    Rig rig(two_displays());
    rig.screen.fail_open = {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2"};
    rig.passes(1);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].scope, "filters.create");
    EXPECT_EQ(rig.reports[0].monitor, "\\\\.\\DISPLAY1");
    EXPECT_EQ(rig.reports[0].text, "CreateWindowExW filters");

    rig.screen.fail_open.clear();
    rig.clock.advance(10s);
    rig.passes(1);
    // Two attempts each: the one that failed and the one that worked.
    EXPECT_EQ(rig.screen.opened["\\\\.\\DISPLAY1"].size(), 2u);
    EXPECT_EQ(rig.screen.opened["\\\\.\\DISPLAY2"].size(), 2u);
    EXPECT_EQ(rig.screen.live, 2);
}

// The windows share one renderer, so a failed draw on the second display also takes down the
// first, whose draw had succeeded. The windows go before the renderer, which the fake screen
// checks on release.
TEST(FilterLoop, ADrawingFailureDropsEveryWindowAndTheyComeBack) {
    Rig rig(two_displays());
    rig.passes(1);
    ASSERT_EQ(rig.screen.live, 2);
    rig.screen.fail_draw = "\\\\.\\DISPLAY2";
    rig.passes(1);
    EXPECT_EQ(rig.screen.live, 0);
    EXPECT_EQ(rig.slot(0), 0u);
    EXPECT_EQ(rig.slot(1), 0u);
    EXPECT_FALSE(rig.screen.renderer);
    EXPECT_EQ(rig.waits, (std::vector<std::uint64_t>{1}));
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].scope, "filters.draw");
    EXPECT_EQ(rig.reports[0].monitor, "\\\\.\\DISPLAY2");

    // The one-second wait is the whole delay here. The ten-second hold that follows a failed
    // window creation does not apply, as both windows are back on the next pass.
    rig.passes(1);
    EXPECT_EQ(rig.screen.renderers_made, 2);
    EXPECT_EQ(rig.screen.live, 2);
    EXPECT_NE(rig.slot(0), 0u);
    EXPECT_NE(rig.slot(1), 0u);
}

// Each failure costs a two-second wait, so the attempts fall at 0, 2 and 4 s. The third one works
// and opens both windows at once; the renderer's failures put no ten-second hold on the displays.
TEST(FilterLoop, ARendererThatCannotBeMadeIsReportedForAllDisplaysAndWaitedOut) {
    Rig rig(two_displays());
    rig.screen.renderer_failures = 2;
    rig.passes(2);
    // The second failure came within 10 s of the first.
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].scope, "filters.create");
    EXPECT_EQ(rig.reports[0].monitor, "all");
    EXPECT_EQ(rig.reports[0].text, "no D3D11 device");
    EXPECT_EQ(rig.waits, (std::vector<std::uint64_t>{2, 2}));
    EXPECT_EQ(rig.screen.live, 0);
    rig.passes(1);
    EXPECT_EQ(rig.screen.live, 2);
}

TEST(FilterLoop, PhasesAdvanceByTheCappedFrameTimeAndSurviveIdling) {
    settings::Settings s = rainbow_everywhere();
    s.profile.filters.swirl = true;
    s.profile.filters.swirl_outward = true;
    s.profile.filters.swirl_speed = 1.0f;
    Rig rig({display(1, "one", {0, 0, 100, 100})}, s);
    rig.passes(1);  // the first frame is drawn at the start time
    EXPECT_EQ(rig.loop->phases(0).rainbow_phase, 0.0f);

    // The last sleep already moved the clock, so subtracting it makes the gap between the two
    // frames exactly 1 s.
    rig.clock.advance(1s - rig.sleeps.back());  // the process was suspended for a second
    rig.passes(1);
    // Small steps in spite of the 1 s gap, because the time fed to the phases is capped. The swirl
    // is set to run outward, and its phase goes down.
    EXPECT_NEAR(rig.loop->phases(0).rainbow_phase, 0.06f, 1e-5);
    EXPECT_NEAR(rig.loop->phases(0).swirl_phase, -0.6f, 1e-5);
    EXPECT_NEAR(rig.loop->phases(0).pulse_phase, 0.1f, 1e-5);
    // The shader receives the phases just advanced.
    EXPECT_EQ(rig.screen.drawn["\\\\.\\DISPLAY1"].back().rb_time, rig.loop->phases(0).rainbow_phase);

    // Five idle passes close the window, yet the phases must survive, since they belong to the
    // display and not to its window.
    rig.shared->blocking.store(false);
    rig.passes(5);
    rig.shared->blocking.store(true);
    rig.passes(1);  // idling set the previous frame time: no jump on the way back
    EXPECT_NEAR(rig.loop->phases(0).rainbow_phase, 0.06f, 1e-5);
}

TEST(FilterLoop, WindowsAreRestackedEveryTwoSeconds) {
    Rig rig({display(1, "one", {0, 0, 100, 100})});
    rig.passes(1);
    EXPECT_EQ(rig.screen.restacks["\\\\.\\DISPLAY1"], 1) << "at creation";
    // Aims at 1.999 s after creation. That pass is late and does not sleep, so one more
    // millisecond lands on exactly 2 s and shows the limit is inclusive.
    rig.clock.advance(2s - 1ms - rig.sleeps.back());
    rig.passes(1);
    EXPECT_EQ(rig.screen.restacks["\\\\.\\DISPLAY1"], 1);
    rig.clock.advance(1ms);
    rig.passes(1);
    EXPECT_EQ(rig.screen.restacks["\\\\.\\DISPLAY1"], 2);
}

// A frame lasts 16.667 ms. A 40 ms draw overruns it by 23.333 ms; if that debt were carried over,
// the following 5 ms frame would not sleep at all. Instead it sleeps 11.667 ms, because the
// schedule starts again from the late frame.
TEST(FilterLoop, FramesAreSixtiethsOfASecondAndALateOneIsNotCaughtUp) {
    Rig rig({display(1, "one", {0, 0, 100, 100})});
    rig.passes(2);
    EXPECT_EQ(rig.sleeps, (std::vector<Duration>{16'667'000ns, 16'667'000ns}));
    rig.screen.draw_time = 40ms;
    rig.passes(1);
    EXPECT_EQ(rig.sleeps.size(), 2u) << "a late frame does not sleep";
    rig.screen.draw_time = 5ms;
    rig.passes(1);
    EXPECT_EQ(rig.sleeps.back(), 16'667'000ns - 5ms) << "timed from the late frame, not caught up";
}

TEST(FilterLoop, EitherStopFlagEndsTheLoopWithNothingLeft) {
    struct Row {
        const char* name;
        bool generation;
    };
    for (const Row row : {Row{"generation stop", true}, Row{"engine stop", false}}) {
        Rig rig(two_displays());
        int left = 3;
        // Removes the loop the Rig made, so that a single loop works on this screen and these
        // slots.
        rig.loop = nullptr;
        filters::Loop::Hooks hooks{
            .sleep = [&](Duration time) {
                rig.clock.advance(time);
                // The third sleep raises one of the two flags from inside the loop. If the loop
                // slept again afterwards, `left` would fall below 0 and the check after run()
                // would fail.
                if (--left == 0) (row.generation ? rig.stop : rig.shared->stop).store(true);
            },
            .wait = [](std::uint64_t) {},
            .log = [](std::string_view, const core::Error&, std::string_view) {},
        };
        {
            filters::Loop loop(rig.monitors, {0, 0, 3840, 1080}, *rig.shared, rig.slots, rig.stop,
                               rig.screen, std::move(hooks));
            // Returning from run() leaves the windows up, as the live count of 2 shows. They go
            // when the loop is destroyed at the end of this block, and the checks after it cover
            // windows, renderer and slots.
            loop.run();
            EXPECT_EQ(left, 0) << row.name;
            EXPECT_EQ(rig.screen.live, 2) << row.name;
        }
        EXPECT_EQ(rig.screen.live, 0) << row.name;
        EXPECT_FALSE(rig.screen.renderer) << row.name;
        EXPECT_EQ(rig.slot(0), 0u) << row.name;
        EXPECT_EQ(rig.slot(1), 0u) << row.name;
    }
}

// Works on the limiter alone, with the time of the last report passed in and out by the caller.
// Ten seconds exactly is enough; a clock that reads earlier counts as too soon.
TEST(FilterLoop, ReportsShareOneTenSecondLimit) {
    const Instant t0(std::chrono::hours(5));
    struct Row {
        const char* name;
        std::optional<Instant> last;
        Instant now;
        bool logged;
    };
    const Row rows[] = {
        {"first report", std::nullopt, t0, true},
        {"9.999 s later", t0, t0 + 9999ms, false},
        {"10 s later", t0, t0 + 10s, true},
        {"the clock reads earlier", t0, t0 - 20s, false},
    };
    for (const auto& row : rows) {
        std::optional<Instant> last = row.last;
        std::vector<Report> logged;
        engine::filter_loop_report(last, row.now, "filters.draw", core::Error("Present filters"),
                                   "\\\\.\\DISPLAY3",
                                   [&](std::string_view scope, const core::Error& error, std::string_view monitor) {
                                       logged.push_back({std::string(scope), error.text(), std::string(monitor)});
                                   });
        ASSERT_EQ(logged.size(), row.logged ? 1u : 0u) << row.name;
        // The time moves on just when a line was written. If suppressed reports moved it too,
        // failures arriving every few seconds would keep pushing the limit ahead and would not be
        // logged again.
        EXPECT_EQ(last, row.logged ? std::optional(row.now) : row.last) << row.name;
        if (row.logged) {
            EXPECT_EQ(logged[0].scope, "filters.draw");
            EXPECT_EQ(logged[0].monitor, "\\\\.\\DISPLAY3");
        }
    }
}

}  // namespace
