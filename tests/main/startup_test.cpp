// The start: its switches, the search for a running copy, the order in which everything comes
// to life, the two shutdowns, and the threads the start lets go.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "log/panic.hpp"
#include "main/startup.hpp"
#include "main/switches.hpp"
#include "settings/file.hpp"
#include "support/bounded.hpp"
#include "support/run_log.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Switches, ReadFromTheArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool minimized;
        std::optional<std::string> update_stopped;
    };
    const Case cases[] = {
        {"none", {}, false, std::nullopt},
        {"minimized_anywhere", {"x", "--minimized", "y"}, true, std::nullopt},
        {"other_case", {"--Minimized"}, false, std::nullopt},
        {"with_a_value", {"--minimized=1", "--minimizedx"}, false, std::nullopt},
        {"reason", {"--update-stopped=app_did_not_close"}, false, "app_did_not_close"},
        {"empty_reason", {"--update-stopped="}, false, ""},
        {"first_reason_counts", {"--update-stopped=a", "--minimized", "--update-stopped=b"}, true, "a"},
        {"prefix_alone_is_short", {"--update-stopped"}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto switches = entry::read_switches(c.args);
        EXPECT_EQ(switches.minimized, c.minimized) << c.name;
        EXPECT_EQ(switches.update_stopped, c.update_stopped) << c.name;
    }
}

TEST(StartupError, FlagsAndText) {
    const std::vector<std::string> args{"--minimized", "-x", "plain", "--update-stopped=unknown"};
    EXPECT_EQ(entry::flags_field(args).dump(), R"({"flags":["--minimized","--update-stopped=unknown"]})");
    EXPECT_EQ(entry::flags_field({}).dump(), R"({"flags":[]})");
    EXPECT_EQ(entry::startup_error_text(core::Error("no adapter").context("window system error: no adapter")),
              "Pixelshroud couldn't start.\n\nwindow system error: no adapter: no adapter");
}

TEST(StartedFields, VersionAndBuild) {
    EXPECT_EQ(entry::started_fields(22631).dump(),
              R"({"ui_access_build":true,"version":"1.0.12","windows_build":22631})");
    EXPECT_EQ(entry::started_fields(std::nullopt).dump(),
              R"({"ui_access_build":true,"version":"1.0.12","windows_build":null})");
}

// A search over scripted time: the copy's window appears on search number `found_on` (1 the
// first), or never; the copy gives the mutex up before search number `given_up_on`, or never.
struct ScriptedSearch {
    std::optional<int> found_on;
    std::optional<int> given_up_on;
    int searches = 0;
    std::vector<std::chrono::milliseconds> sleeps;
    engine::Instant now{std::chrono::hours(1)};
    engine::Instant start = now;

    entry::InstanceSearch seam() {
        return {[this] { return ++searches == found_on; }, [this] { return given_up_on && searches >= *given_up_on; },
                [this] { return now; },
                [this](std::chrono::milliseconds d) {
                    sleeps.push_back(d);
                    now += d;
                }};
    }
};

TEST(InstanceSearch, SearchesEveryQuarterSecondForFiveSeconds) {
    ScriptedSearch at_once;
    at_once.found_on = 1;
    EXPECT_EQ(entry::search_running_copy(at_once.seam()), entry::Search::told);
    EXPECT_EQ(at_once.searches, 1);
    EXPECT_TRUE(at_once.sleeps.empty());

    ScriptedSearch later;
    later.found_on = 4;
    EXPECT_EQ(entry::search_running_copy(later.seam()), entry::Search::told);
    EXPECT_EQ(later.searches, 4);
    EXPECT_EQ(later.now - later.start, 750ms);

    ScriptedSearch never;
    EXPECT_EQ(entry::search_running_copy(never.seam()), entry::Search::unanswered);
    EXPECT_EQ(never.searches, 21);  // at 0, 0.25 s, ... and the last at 5 s
    EXPECT_EQ(never.now - never.start, 5s);
    for (auto d : never.sleeps) EXPECT_EQ(d, 250ms);
}

TEST(InstanceSearch, AQuittingCopyThatGaveTheMutexUpEndsTheSearchAtOnce) {
    ScriptedSearch quitting;
    quitting.given_up_on = 3;
    EXPECT_EQ(entry::search_running_copy(quitting.seam()), entry::Search::taken_over);
    EXPECT_EQ(quitting.searches, 3);
    EXPECT_EQ(quitting.now - quitting.start, 500ms);

    // A copy whose tray window still answers is told, whatever its mutex.
    ScriptedSearch answering;
    answering.found_on = 1;
    answering.given_up_on = 1;
    EXPECT_EQ(entry::search_running_copy(answering.seam()), entry::Search::told);
}

// Steps that write down what was done, in order.
struct Recorder {
    std::vector<std::string> done;
    entry::Claim claim = entry::Claim::only;
    std::optional<int> found_on;
    std::optional<int> given_up_on;
    ScriptedSearch search;
    core::Status window = {};
    // The window stops the engine as it closes after a quit, as the settings window does.
    bool window_stops_engine = false;
    std::shared_ptr<engine::Shared> shared;
    std::vector<std::pair<std::string, std::string>> events;

    entry::Steps steps() {
        search.found_on = found_on;
        search.given_up_on = given_up_on;
        entry::Steps s;
        s.claim_instance = [this] {
            done.push_back("claim");
            return claim;
        };
        s.search = search.seam();
        s.event = [this](std::string_view key, logs::Json fields) {
            done.push_back(std::string(key));
            events.emplace_back(key, fields.dump());
        };
        s.windows_build = [] { return std::optional<std::uint32_t>(19045); };
        s.start_trimmer = [this] { done.push_back("trimmer"); };
        s.load_settings = [this] {
            done.push_back("settings");
            auto loaded = settings::Settings::defaults();
            loaded.start_blocking = false;
            return loaded;
        };
        s.models_dir = [] { return std::filesystem::path("program") / "models"; };
        s.start_engine = [this](std::shared_ptr<engine::Shared> state) {
            done.push_back("engine");
            shared = state;
            return engine::Engine::create(state);
        };
        s.start_tray = [this](std::shared_ptr<engine::Shared> state) {
            done.push_back(state == shared ? "tray" : "tray with another state");
        };
        s.start_updates = [this](std::shared_ptr<engine::Shared> state, const std::optional<std::string>& stopped) {
            done.push_back(state != shared ? "updates with another state" : "updates " + stopped.value_or("-"));
        };
        s.window_loop = [this](std::shared_ptr<engine::Engine> engine, bool minimized) {
            done.push_back(engine->shared == shared ? (minimized ? "window hidden" : "window shown")
                                                    : "window with another engine");
            if (window_stops_engine) {
                engine->stop();
                done.push_back("window stopped the engine");
            }
            return window;
        };
        s.leave_instance = [this] {
            done.push_back(shared->stop.load() ? "instance left after the stop began" : "instance left");
        };
        s.remove_tray_icon = [this] {
            done.push_back(shared->stop.load() ? "icon removed after the stop" : "icon removed");
        };
        s.close_tray = [this] { done.push_back("tray closed"); };
        return s;
    }
};

TEST(Gui, StartsInOrderAndStopsTheEngineAfterAQuit) {
    Recorder r;
    const auto outcome = entry::gui({true, "stopped_installing"}, r.steps());
    EXPECT_TRUE(outcome.status);
    EXPECT_EQ(outcome.running, nullptr);
    const std::vector<std::string> order{"claim", "app.started", "trimmer", "settings", "engine", "tray",
                                         "updates stopped_installing", "window hidden", "instance left",
                                         "icon removed after the stop"};
    EXPECT_EQ(r.done, order);
    ASSERT_TRUE(r.shared);
    EXPECT_FALSE(r.shared->blocking.load());  // from the loaded settings
    EXPECT_EQ(r.shared->models_dir, std::filesystem::path("program") / "models");
    EXPECT_EQ(r.events.front().second, R"({"ui_access_build":true,"version":"1.0.12","windows_build":19045})");
}

// The settings window saves and then stops the engine as it closes; the copy stops being the
// running instance between the two, once, and not again when the start-up's stop follows.
TEST(Gui, AQuitLeavesTheInstanceOnceTheWindowHasSavedBeforeTheEngineStops) {
    Recorder r;
    r.window_stops_engine = true;
    const auto outcome = entry::gui({}, r.steps());
    EXPECT_TRUE(outcome.status);
    const std::vector<std::string> tail{"window shown", "instance left", "window stopped the engine",
                                        "icon removed after the stop"};
    ASSERT_GE(r.done.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(r.done.end() - 4, r.done.end()), tail);
}

// The hotkey turned reverse mode off while another program held settings.json, and no window
// that could save it again is left (one whose device was lost is not rebuilt before the quit):
// the quit writes the live settings before this copy stops being the running one, whether a
// closing window or the start-up stops the engine, so a copy started next reads them.
TEST(Gui, AQuitWritesTheSettingsThatAFailedSaveLeftBehind) {
    testing_support::log_dir();
    for (const bool window_stops_engine : {false, true}) {
        SCOPED_TRACE(window_stops_engine ? "the window stops the engine" : "the start-up stops the engine");
        testing_support::TempDir dir;
        const std::filesystem::path file = dir / "settings.json";
        Recorder r;
        r.window_stops_engine = window_stops_engine;
        entry::Steps steps = r.steps();
        const auto record_window = steps.window_loop;
        steps.window_loop = [&file, record_window](std::shared_ptr<engine::Engine> engine, bool minimized) {
            engine::Shared& shared = *engine->shared;
            shared.settings_file = file;
            shared.write_settings([](settings::Settings& s) { s.profile.reverse = true; });
            std::filesystem::create_directories(file / "held by another program");
            EXPECT_TRUE(shared.reverse_off());
            std::filesystem::remove_all(file);
            return record_window(engine, minimized);
        };
        bool saved_when_left = false;
        steps.leave_instance = [&] { saved_when_left = std::filesystem::is_regular_file(file); };
        EXPECT_TRUE(entry::gui({}, steps).status);
        EXPECT_TRUE(saved_when_left) << "the instance was left before the settings were saved";
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << "nothing was saved at the quit";
        const settings::Loaded saved = settings::read_file(file);
        EXPECT_FALSE(saved.failure);
        EXPECT_EQ(saved.settings, r.shared->settings());
        EXPECT_FALSE(saved.settings.profile.reverse);
    }
}

// settings.json in memory for every save of the live settings: the settings the last save
// that went through wrote, and a refusal of the next save, as while another program holds it.
class MemoryFile {
  public:
    void install(engine::Shared& shared) {
        shared.save_file = [this](const std::filesystem::path&,
                                  const std::function<settings::Settings()>& current) -> core::Status {
            std::lock_guard lock(mutex_);
            settings::Settings taken = current();
            if (std::exchange(refuse_next_, false)) return core::fail("replacing settings.json: another program holds it");
            written_ = std::move(taken);
            return {};
        };
    }
    void refuse_next() {
        std::lock_guard lock(mutex_);
        refuse_next_ = true;
    }
    std::optional<settings::Settings> read() {
        std::lock_guard lock(mutex_);
        return written_;
    }

  private:
    std::mutex mutex_;
    std::optional<settings::Settings> written_;
    bool refuse_next_ = false;
};

// Where Ctrl+Alt+0 lands against the quit, on the tray's thread unless said otherwise.
enum class Landing {
    before,     // before the quit begins (on the quitting thread)
    racing,     // from the start of the quit on, after a spin of random length
    under_way,  // its change made and its save not yet begun when the quit begins
    after_look, // as the quit's last save is over and the copy leaves the instance (quitting thread)
};

// Ctrl+Alt+0 races the quit, its save refused or let through, whether the settings window or the
// start-up stops the engine. However they interleave, once the program is gone the file holds
// the live settings: a copy started next turns on nothing the user turned off.
TEST(Gui, NoInterleavingOfTheHotkeyAndTheQuitLeavesTheFileStale) {
    testing_support::log_dir();
    constexpr std::array landings{Landing::before, Landing::racing, Landing::under_way, Landing::after_look};
    constexpr int rounds = 96;
    std::mt19937 random(41);
    int stale = 0;
    std::string first_stale;
    for (int round = 0; round < rounds; ++round) {
        const Landing landing = landings[round % landings.size()];
        const bool refused = (round / landings.size()) % 2 == 1;
        const bool window_stops_engine = (round / landings.size() / 2) % 2 == 1;
        const int spin = std::uniform_int_distribution<int>(0, 20000)(random);
        MemoryFile file;
        Recorder r;
        r.window_stops_engine = window_stops_engine;
        entry::Steps steps = r.steps();
        std::thread tray;
        std::atomic<bool> under_way{false};
        const auto hotkey = [&r] { (void)r.shared->reverse_off(); };
        const auto spin_for = [spin] {
            for (std::atomic<int> i{0}; i.fetch_add(1, std::memory_order_relaxed) < spin;) {
            }
        };
        const auto record_window = steps.window_loop;
        steps.window_loop = [&](std::shared_ptr<engine::Engine> engine, bool minimized) {
            engine::Shared& shared = *engine->shared;
            file.install(shared);
            shared.write_settings([](settings::Settings& s) { s.profile.reverse = true; });
            EXPECT_TRUE(shared.save_settings("ui.save_settings"));
            // Between the hotkey's change and its save.
            shared.before_save = [&] {
                under_way.store(true);
                if (landing == Landing::under_way) spin_for();
                if (refused) file.refuse_next();
            };
            if (landing == Landing::before) hotkey();
            if (landing == Landing::racing) tray = std::thread([&] { spin_for(), hotkey(); });
            if (landing == Landing::under_way) {
                tray = std::thread(hotkey);
                while (!under_way.load()) std::this_thread::yield();
            }
            return record_window(engine, minimized);
        };
        steps.leave_instance = [&] {
            if (landing == Landing::after_look) hotkey();
        };
        EXPECT_TRUE(entry::gui({}, steps).status);
        if (tray.joinable()) tray.join();
        r.shared->before_save = nullptr;
        if (file.read() != r.shared->settings() && stale++ == 0)
            first_stale = "round " + std::to_string(round) + " (landing " + std::to_string(static_cast<int>(landing)) +
                          (refused ? ", refused" : "") + (window_stops_engine ? ", the window stops the engine" : "") + ")";
    }
    EXPECT_EQ(stale, 0) << "stale files in " << rounds << " rounds, the first at " << first_stale;
}

TEST(Gui, AFailedFirstWindowClosesTheTrayAndLeavesTheEngineRunning) {
    Recorder r;
    r.window = core::fail("window system error: no adapter");
    const auto outcome = entry::gui({}, r.steps());
    ASSERT_FALSE(outcome.status);
    EXPECT_EQ(outcome.status.error().message(), "window system error: no adapter");
    const std::vector<std::string> tail{"window shown", "icon removed", "tray closed"};
    ASSERT_GE(r.done.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(r.done.end() - 3, r.done.end()), tail);
    ASSERT_NE(outcome.running, nullptr);
    EXPECT_EQ(outcome.running->shared, r.shared);
    EXPECT_FALSE(r.shared->stop.load());
    // Behind the error box this copy is still the running one, whoever stops its engine.
    outcome.running->stop();
    EXPECT_EQ(std::count(r.done.begin(), r.done.end(), "instance left"), 0);
}

TEST(Gui, ASecondCopyTellsTheFirstOrStartsWhenItQuitsOrAfterFiveSeconds) {
    struct Case {
        const char* name;
        entry::Claim claim;
        std::optional<int> found_on;
        std::optional<int> given_up_on;
        std::vector<std::string> begin;
        std::optional<std::string> unproven;
    };
    const Case cases[] = {
        {"found", entry::Claim::held, 3, std::nullopt, {"claim"}, std::nullopt},
        {"given_up_while_quitting", entry::Claim::held, std::nullopt, 2, {"claim", "app.started"}, std::nullopt},
        {"held", entry::Claim::held, std::nullopt, std::nullopt, {"claim", "shell.instance_unproven", "app.started"},
         R"({"mutex":"held"})"},
        {"unavailable", entry::Claim::unavailable, std::nullopt, std::nullopt,
         {"claim", "shell.instance_unproven", "app.started"}, R"({"mutex":"unavailable"})"},
        {"only", entry::Claim::only, 1, std::nullopt, {"claim", "app.started"}, std::nullopt},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.claim = c.claim;
        r.found_on = c.found_on;
        r.given_up_on = c.given_up_on;
        const auto outcome = entry::gui({}, r.steps());
        EXPECT_TRUE(outcome.status) << c.name;
        ASSERT_GE(r.done.size(), c.begin.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(r.done.begin(), r.done.begin() + c.begin.size()), c.begin) << c.name;
        if (c.found_on && c.claim != entry::Claim::only) {
            EXPECT_EQ(r.done.size(), 1u) << c.name << ": the running copy was told, so nothing else starts";
        }
        if (c.unproven) {
            EXPECT_EQ(r.events.front().second, *c.unproven) << c.name;
        }
    }
}

TEST(DetachedThread, AFailureEndsTheThreadWithAPanicLineNotTheProcess) {
    testing_support::log_dir();
    std::atomic<bool> after{false};
    logs::start_detached([] { throw std::runtime_error("trimmer broke on purpose (os error 5)"); });
    logs::start_detached([&after] { after = true; });
    EXPECT_TRUE(testing_support::eventually(
        [] { return testing_support::logged("Pixelshroud ran into an unexpected problem (Windows error 5)"); }));
    EXPECT_TRUE(testing_support::eventually([&after] { return after.load(); }));
}

// A process-wide object whose destructor waits for a thread that keeps using it: if static
// destructors run while the thread still does, the thread sees the object gone and aborts.
struct InUse {
    std::atomic<bool> alive{true};
    std::atomic<bool> seen_gone{false};
    ~InUse() {
        alive = false;
        for (int i = 0; i < 2000 && !seen_gone; ++i) std::this_thread::sleep_for(1ms);
    }
};

[[noreturn]] void leave_with_a_thread_running() {
    static InUse in_use;
    std::atomic<bool> running{false};
    std::thread([&running] {
        running = true;
        for (;;) {
            if (!in_use.alive) {
                in_use.seen_gone = true;
                std::abort();
            }
            std::this_thread::sleep_for(1ms);
        }
    }).detach();
    while (!running) std::this_thread::sleep_for(1ms);
    entry::leave(0);
}

TEST(LeaveDeathTest, EndsWithTheCodeWhileDetachedThreadsStillRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(leave_with_a_thread_running(), testing::ExitedWithCode(0), "");
}

}  // namespace
