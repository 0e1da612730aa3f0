// The layout watcher on the test's thread and clock: which listings start a new generation,
// the key carry-over, the daily statistics schedule, the recovery after its own failure, the
// screen-filter thread's restart, and a stop that ends every thread of a running engine.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/monitors.hpp"
#include "engine/watcher.hpp"
#include "loop_support.hpp"
#include "support/bounded.hpp"

namespace {

using namespace std::chrono_literals;
using capture::MonitorInfo;
using Listing = core::Result<std::vector<MonitorInfo>>;

MonitorInfo display(std::string key, capture::Rect rect = {0, 0, 1920, 1080}, std::string device = "\\\\.\\DISPLAY1") {
    return {std::move(device), std::move(key), "Panel", rect, 0, 0};
}

const std::vector<MonitorInfo> layout_a{display("A")};
const std::vector<MonitorInfo> layout_b{display("A"), display("B", {1920, 0, 3840, 1080}, "\\\\.\\DISPLAY2")};
const std::vector<MonitorInfo> layout_c{display("C")};

// The watcher run on the test's thread: its sleeps move the test clock on, the threads of its
// generations wait in real time. Each generation start is noted with its layout's keys and
// time; the listings come from a script, and the engine stops when the script runs out.
class WatcherRun {
  public:
    WatcherRun() {
        testing_support::log_dir();
        const std::thread::id watcher = std::this_thread::get_id();
        test.surfaces.sleep = [watcher, c = clock](engine::Duration d) mutable {
            if (std::this_thread::get_id() == watcher) {
                c.advance(d);
            } else {
                std::this_thread::sleep_for(1ms);
            }
        };
        // The displays' runs never get going; their supervisors wait in their back-off.
        test.surfaces.overlay = [](const MonitorInfo&) -> core::Result<std::unique_ptr<engine::OverlaySink>> {
            return core::fail("no window in this test");
        };
        test.surfaces.monitors = [this]() -> Listing {
            if (next >= listings.size()) {
                shared->stop = true;
                return core::fail(capture::NoMonitors::error());
            }
            return listings[next++]();
        };
        shared->on_change.set([this, watcher] {
            if (std::this_thread::get_id() != watcher) return;  // a display's own record
            std::vector<std::string> keys;
            for (const auto& record : shared->stats.get()) keys.push_back(record.key);
            generations.push_back(keys);
            started_at.push_back(clock.now());
        });
    }

    void go(std::vector<MonitorInfo> initial) {
        engine::watch_layout(std::move(initial), shared, std::make_shared<engine::Surfaces>(test.surfaces));
    }

    testing_support::FakeClock clock;
    std::shared_ptr<engine::Shared> shared = testing_support::make_shared_state(clock);
    testing_support::TestSurfaces test{clock};
    std::vector<std::function<Listing()>> listings;
    std::size_t next = 0;
    std::vector<std::vector<std::string>> generations;
    std::vector<engine::Instant> started_at;
};

std::function<Listing()> listed(std::vector<MonitorInfo> monitors) {
    return [monitors] { return Listing(monitors); };
}

TEST(LayoutWatcherTest, TwoAgreeingListingsThatDifferFromTheRunningLayoutStartANewGeneration) {
    using Keys = std::vector<std::vector<std::string>>;
    const std::vector<MonitorInfo> reordered{layout_b[1], layout_b[0]};
    struct Case {
        const char* name;
        std::vector<MonitorInfo> initial;
        std::vector<std::function<Listing()>> listings;
        Keys generations;
        std::optional<engine::Duration> switched_after;  // since the watcher started
    };
    const Case cases[] = {
        // Seen first by the listing at 2 s and confirmed by the one at 3 s.
        {"a display is connected", layout_a, {listed(layout_a), listed(layout_b), listed(layout_b), listed(layout_b)},
         {{"A"}, {"A", "B"}}, 3s},
        {"a flicker back to the running layout", layout_a, {listed(layout_b), listed(layout_a), listed(layout_b)},
         {{"A"}}, std::nullopt},
        {"a second change replaces the pending one", layout_a,
         {listed(layout_b), listed(layout_c), listed(layout_c)}, {{"A"}, {"C"}}, 3s},
        {"the same displays in another order", layout_b, {listed(reordered), listed(reordered)},
         {{"A", "B"}, {"B", "A"}}, 2s},
        {"no displays attached", layout_a,
         {[] { return Listing(core::fail(capture::NoMonitors::error())); }, [] { return Listing(core::fail(capture::NoMonitors::error())); }},
         {{"A"}}, std::nullopt},
        {"another listing error", layout_a,
         {[] { return Listing(core::fail("EnumOutputs failed")); }, listed(layout_b),
          [] { return Listing(core::fail("EnumOutputs failed")); }, listed(layout_b)},
         {{"A"}}, std::nullopt},
        {"boot found no displays", {}, {listed({}), listed(layout_a), listed(layout_a)}, {{}, {"A"}}, 3s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherRun run;
        run.listings = c.listings;
        const engine::Instant start = run.clock.now();
        run.go(c.initial);
        EXPECT_EQ(run.generations, c.generations);
        if (c.switched_after) {
            ASSERT_EQ(run.started_at.size(), 2u);
            EXPECT_EQ(run.started_at[1] - start, *c.switched_after);
        }
    }
}

TEST(LayoutWatcherTest, AListingThatFellBackToDeviceNamesKeepsTheRunningKeysWhileTheRectangleStays) {
    struct Case {
        const char* name;
        MonitorInfo listed;
        std::string key;  // after the carry-over
    };
    const MonitorInfo running = display("MONITOR\\ABC\\{4d36e96e}");
    const Case cases[] = {
        {"same device and rectangle", display("\\\\.\\DISPLAY1"), running.key},
        {"the rectangle changed", display("\\\\.\\DISPLAY1", {0, 0, 2560, 1440}), "\\\\.\\DISPLAY1"},
        {"another device", display("\\\\.\\DISPLAY2", {0, 0, 1920, 1080}, "\\\\.\\DISPLAY2"), "\\\\.\\DISPLAY2"},
        {"a key of its own", display("OTHER"), "OTHER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MonitorInfo> listed{c.listed};
        engine::carry_keys(listed, std::vector<MonitorInfo>{running});
        EXPECT_EQ(listed[0].key, c.key);
    }
    // Through the watcher: one fallback listing is no change, a lasting one with a new
    // rectangle is.
    WatcherRun run;
    const std::vector<MonitorInfo> fallback{display("\\\\.\\DISPLAY1")};
    const std::vector<MonitorInfo> moved{display("\\\\.\\DISPLAY1", {0, 0, 2560, 1440})};
    run.listings = {listed(fallback), listed(fallback), listed(moved), listed(moved)};
    run.go({running});
    EXPECT_EQ(run.generations, (std::vector<std::vector<std::string>>{{running.key}, {"\\\\.\\DISPLAY1"}}));
}

TEST(StatsScheduleTest, LinesComeOnTheirDailyPhaseAndNotWhenTheCheckIsLate) {
    const engine::Instant origin = testing_support::FakeClock().now();
    constexpr engine::Duration day = 24h;
    struct Case {
        const char* name;
        engine::Duration check;  // since the first due time
        bool write;
        engine::Duration next;  // the due time afterwards, since the first
    };
    const Case cases[] = {
        {"just before", -1ns, false, 0s},
        {"on time", 0s, true, day},
        {"60 s late", 60s, true, day},
        {"61 s late", 61s, false, day},
        {"slept through two days", 2 * day + 5s, false, 3 * day},
        {"slept through a day and a half", day + 12h, false, 2 * day},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::StatsSchedule schedule{origin};
        EXPECT_EQ(schedule.check(origin + c.check), c.write);
        EXPECT_EQ(schedule.due - origin, c.next);
    }
}

TEST(LayoutWatcherTest, AnUnexpectedFailureRestartsTheGenerationFromAFreshListing) {
    WatcherRun run;
    run.listings = {listed(layout_a), [&run]() -> Listing {
                        run.listings.push_back(listed(layout_b));  // the recovery's listing
                        run.listings.push_back(listed(layout_b));
                        throw std::runtime_error("listing blew up");
                    }};
    run.listings.reserve(4);  // the failing listing adds two while it runs
    const engine::Instant start = run.clock.now();
    run.go(layout_a);
    ASSERT_EQ(run.generations, (std::vector<std::vector<std::string>>{{"A"}, {"A", "B"}}));
    // Two listings, then 2 s of rest before the recovery lists the displays again.
    EXPECT_EQ(run.started_at[1] - start, 4s);
    EXPECT_TRUE(testing_support::logged("events.log", "Display handling stopped unexpectedly and is restarting"));
}

TEST(ScreenFiltersTest, AFailedFilterLoopClearsEverySlotAndRestartsAfterTwoSeconds) {
    testing_support::log_dir();
    testing_support::FakeClock clock;
    const auto shared = testing_support::make_shared_state(clock);
    testing_support::TestSurfaces test(clock);
    auto slots = std::make_shared<engine::FilterSlots>(2);
    std::vector<engine::Instant> calls;
    std::vector<std::uintptr_t> slot_at_restart;
    test.surfaces.filters = [&](std::span<const MonitorInfo>, capture::Rect, const std::shared_ptr<engine::Shared>&,
                                const engine::SharedSlots& s, const engine::StopFlag&) {
        calls.push_back(clock.now());
        if (calls.size() == 1) {
            (*s)[0].store(0x77);
            (*s)[1].store(0x78);
            throw std::runtime_error("filter window blew up");
        }
        slot_at_restart = {(*s)[0].load(), (*s)[1].load()};
        (*s)[1].store(0x79);
    };
    engine::screen_filters(layout_b, engine::bounds(layout_b), shared, slots, std::make_shared<std::atomic<bool>>(false),
                           std::make_shared<engine::Surfaces>(test.surfaces));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1] - calls[0], 2s);
    EXPECT_EQ(slot_at_restart, (std::vector<std::uintptr_t>{0, 0}));
    EXPECT_EQ((*slots)[1].load(), 0u);  // cleared when the loop returned as well
    EXPECT_EQ(engine::bounds(layout_b), (capture::Rect{0, 0, 3840, 1080}));
    EXPECT_TRUE(testing_support::logged("events.log", "Screen filters stopped unexpectedly and are restarting"));
}

TEST(EngineStopTest, StopEndsTheWatcherAndEveryThreadOfItsGenerationWithinASecond) {
    testing_support::log_dir();
    // The system's clock and real sleeps, two displays whose frame loops run on fakes.
    auto shared = std::make_shared<engine::Shared>(settings::Settings{}, "no-models");
    testing_support::FakeClock sink_clock;
    std::atomic<int> alive{0};
    std::atomic<int> captured{0};
    struct CountedSink final : engine::OverlaySink {
        CountedSink(std::atomic<int>& alive, testing_support::RecordingSink inner) : alive(alive), inner(std::move(inner)) {
            ++alive;
        }
        ~CountedSink() override { --alive; }
        core::Status render(std::span<const canvas::Region> r, std::span<const shape::Shaped> s,
                            std::span<const std::uint8_t> f, const canvas::Look& l) override {
            return inner.render(r, s, f, l);
        }
        engine::Instant stacked_at() const override { return engine::Instant::max(); }
        void restack(std::uintptr_t, engine::Instant) override {}
        bool excluded() const override { return true; }
        std::atomic<int>& alive;
        testing_support::RecordingSink inner;
    };
    engine::Surfaces surfaces = engine::Surfaces::system();
    surfaces.overlay = [&](const MonitorInfo&) -> core::Result<std::unique_ptr<engine::OverlaySink>> {
        return std::make_unique<CountedSink>(alive, testing_support::RecordingSink(sink_clock, std::make_shared<testing_support::RecordingSink::Log>()));
    };
    surfaces.source = [&](const MonitorInfo&) -> core::Result<std::unique_ptr<engine::FrameSource>> {
        return std::make_unique<testing_support::FakeSource>(64, 64, std::make_shared<testing_support::FakeSource::Log>(),
                                                             [&](std::size_t) -> core::Result<capture::Grab> {
                                                                 ++captured;
                                                                 return capture::Grab::Blocked;
                                                             });
    };
    surfaces.monitors = [] { return Listing(layout_b); };
    surfaces.detector = [](engine::JobReceiver jobs, engine::ResultSender, std::shared_ptr<engine::Shared>) {
        while (jobs.recv()) {
        }
    };
    ASSERT_TRUE(engine::start_watcher(layout_b, shared, std::make_shared<engine::Surfaces>(surfaces)));
    for (int i = 0; i < 500 && (captured.load() < 4 || alive.load() < 2); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(alive.load(), 2);

    // Every wait polls the stop flag in short steps, so the whole generation ends well within
    // a second; a join that takes longer means some thread waits without looking at it.
    shared->stop = true;
    auto joined = std::async(std::launch::async, [&] { shared->threads.join_all(); });
    EXPECT_EQ(joined.wait_for(1s), std::future_status::ready);
    testing_support::within("joining the generation's threads", [&] { joined.wait(); });
    EXPECT_EQ(alive.load(), 0);  // every overlay was gone when the join returned
}

}  // namespace
