// The boot's decisions: which required files are missing and how that reads, the Windows build
// rule, the detection state each failure leaves, and the boot and sound threads ending with
// the engine's stop. The installation, the runtime, the models and the displays are stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "boot/boot.hpp"
#include "boot_support.hpp"
#include "capture/monitors.hpp"
#include "support/bounded.hpp"
#include "support/engine.hpp"
#include "support/gate.hpp"

namespace {

using namespace std::chrono_literals;
using engine::DetectionState;
using testing_support::FakeClock;
using testing_support::TempDir;

constexpr const char* windows_text =
    "Pixelshroud needs Windows 10 version 2004 or newer. On this version of Windows it cannot keep its censor "
    "boxes out of the screen capture it detects with, so nothing would be censored. Update Windows, then open "
    "Pixelshroud again.";

TEST(MissingFiles, ReportsAbsentFilesAndFoldersInTableOrder) {
    struct Row {
        const char* name;
        std::vector<std::string_view> absent;   // not written at all
        std::vector<std::string_view> folders;  // written as folders instead of files
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows{
        {"all present", {}, {}, {}},
        {"none present",
         {"onnxruntime.dll", "DirectML.dll", "nudenet_640m.onnx", "face_yunet.onnx"},
         {},
         {"onnxruntime.dll", "DirectML.dll", "models\\nudenet_640m.onnx", "models\\face_yunet.onnx"}},
        {"the face finder and DirectML", {"face_yunet.onnx", "DirectML.dll"}, {}, {"DirectML.dll", "models\\face_yunet.onnx"}},
        {"a folder named like the runtime", {}, {"onnxruntime.dll"}, {"onnxruntime.dll"}},
        {"a folder named like the body model", {}, {"nudenet_640m.onnx"}, {"models\\nudenet_640m.onnx"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        std::filesystem::create_directories(dir / "models");
        for (const engine::RequiredFile& required : engine::required_files) {
            const auto folder = required.in_models ? dir / "models" : dir.path();
            if (std::ranges::find(row.absent, required.file) != row.absent.end()) continue;
            if (std::ranges::find(row.folders, required.file) != row.folders.end()) {
                std::filesystem::create_directories(folder / required.file);
            } else {
                testing_support::write_file(folder / required.file, "x");
            }
        }
        EXPECT_EQ(engine::missing_files(dir.path(), dir / "models"), row.expected);
    }
}

TEST(MissingFiles, ModelsAreLookedForInTheModelsFolderOnly) {
    TempDir dir;
    testing_support::lay_out_program(dir.path());
    // The same files beside the program do not stand in for the models folder.
    testing_support::write_file(dir / "nudenet_640m.onnx", "x");
    testing_support::write_file(dir / "face_yunet.onnx", "x");
    EXPECT_EQ(engine::missing_files(dir.path(), dir / "elsewhere"),
              (std::vector<std::string>{"models\\nudenet_640m.onnx", "models\\face_yunet.onnx"}));
}

TEST(WindowsBuild, OnlyAKnownBuildBelow19041IsRefused) {
    struct Row {
        const char* name;
        std::optional<std::uint32_t> build;
        bool refused;
    };
    for (const Row& row : {Row{"unknown", std::nullopt, false}, Row{"Windows 7", 7601, true},
                           Row{"one short", 19040, true}, Row{"version 2004", 19041, false},
                           Row{"Windows 11", 22631, false}, Row{"zero", 0, true}}) {
        SCOPED_TRACE(row.name);
        const core::Status checked = engine::check_windows_build(row.build);
        EXPECT_EQ(checked.has_value(), !row.refused);
        if (!checked) {
            EXPECT_EQ(checked.error().text(), windows_text);
        }
    }
}

// What the boot saw of its stand-ins.
struct Seen {
    std::mutex mutex;
    std::vector<bool> loads;  // the GPU setting of each load, in order
    int runtimes = 0;
    int listings = 0;
};

// Two displays; the watcher's supervisors get no overlay and wait for the stop.
std::shared_ptr<engine::Surfaces> fake_surfaces(Seen& seen) {
    auto surfaces = std::make_shared<engine::Surfaces>();
    surfaces->monitors = [&seen]() -> core::Result<std::vector<capture::MonitorInfo>> {
        std::lock_guard lock(seen.mutex);
        ++seen.listings;
        return std::vector<capture::MonitorInfo>{testing_support::monitor("left"),
                                                 {"\\\\.\\DISPLAY2", "right", "Side", {1920, 0, 3000, 1920}, 0, 1}};
    };
    surfaces->rotation = [](const capture::MonitorInfo&) { return std::optional<std::uint32_t>(0); };
    surfaces->overlay = [](const capture::MonitorInfo&) -> core::Result<std::unique_ptr<engine::OverlaySink>> {
        return core::fail("no overlay in these tests");
    };
    surfaces->sleep = [](engine::Duration d) { std::this_thread::sleep_for(std::min<engine::Duration>(d, 5ms)); };
    return surfaces;
}

std::shared_ptr<engine::BootSources> fake_sources(const TempDir& program, Seen& seen) {
    auto sources = std::make_shared<engine::BootSources>();
    sources->program_dir = [dir = program.path()] { return dir; };
    sources->windows_build = [] { return std::optional<std::uint32_t>(19045); };
    sources->runtime = [&seen](const std::filesystem::path&) -> core::Status {
        std::lock_guard lock(seen.mutex);
        ++seen.runtimes;
        return {};
    };
    sources->load = [&seen](engine::Shared& shared, bool gpu) -> core::Result<std::string> {
        {
            std::lock_guard lock(seen.mutex);
            seen.loads.push_back(gpu);
        }
        shared.loaded_gpu.set(gpu);
        return std::string(engine::cpu_provider);
    };
    sources->sound = [](std::shared_ptr<engine::Shared> shared) {
        while (!shared->stop.load()) std::this_thread::sleep_for(1ms);
    };
    sources->surfaces = fake_surfaces(seen);
    return sources;
}

std::shared_ptr<engine::Shared> program_state(const FakeClock& clock, const TempDir& program, bool gpu = false) {
    settings::Settings live;
    live.gpu = gpu;
    return testing_support::make_shared_state(clock, live, program / "models");
}

// Stops the engine, failing the test instead of hanging it when the stop never returns.
void stop_within_a_minute(engine::Engine& engine) {
    testing_support::within("the engine's stop", [&engine] { engine.stop(); }, 60s);
}

TEST(Boot, SucceedsWithTheProviderTheDisplaysAndTheWatcherRunning) {
    const auto log = testing_support::log_dir();
    TempDir program;
    testing_support::lay_out_program(program.path());
    FakeClock clock;
    Seen seen;
    const auto shared = program_state(clock, program);
    // The boot is held until the engine's threads are counted: a finished boot thread is
    // joined when the next thread starts, and with these quick fakes it can end before the
    // sound thread has started.
    auto sources = fake_sources(program, seen);
    testing_support::Gate boot_may_go;
    sources->runtime = [&boot_may_go, runtime = sources->runtime](const std::filesystem::path& dir) {
        boot_may_go.wait();
        return runtime(dir);
    };
    const auto engine = engine::start_engine(shared, sources);
    EXPECT_EQ(engine->threads.size(), 2u);  // the boot thread and the sound thread
    boot_may_go.open();

    const DetectionState state = testing_support::settled_state(*shared);
    EXPECT_EQ(state, DetectionState::ready("CPU"));
    ASSERT_TRUE(testing_support::booted_within_a_minute(*shared));
    const auto records = shared->stats.get();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].key, "left");
    EXPECT_EQ(records[1].detail, "1080x1920, vertical");
    EXPECT_EQ(shared->threads.size(), 1u);  // the layout watcher

    stop_within_a_minute(*engine);
    EXPECT_EQ(seen.runtimes, 1);
    EXPECT_EQ(seen.loads, std::vector<bool>{false});
    EXPECT_EQ(engine->threads.size() + shared->threads.size(), 0u);
    EXPECT_TRUE(testing_support::logged("events.log", "Censoring started on 2 displays using"));
}

TEST(Boot, EachFailureLeavesItsFailedTextAndNothingBooted) {
    testing_support::log_dir();
    struct Row {
        const char* name;
        std::vector<std::string_view> absent;
        std::optional<std::uint32_t> build;
        std::function<core::Status(const std::filesystem::path&)> runtime;
        engine::Load load;
        std::string failed;
        bool runtime_tried;
        bool load_tried;
    };
    const auto ok_runtime = [](const std::filesystem::path&) -> core::Status { return {}; };
    const engine::Load ok_load = [](engine::Shared& shared, bool gpu) -> core::Result<std::string> {
        shared.loaded_gpu.set(gpu);
        return std::string("CPU");
    };
    const std::vector<Row> rows{
        {"files missing", {"DirectML.dll", "face_yunet.onnx"}, 19045, ok_runtime, ok_load,
         "Pixelshroud is missing some of its files (DirectML.dll, models\\face_yunet.onnx). Reinstall Pixelshroud "
         "to restore them.",
         false, false},
        {"old Windows", {}, 19040, ok_runtime, ok_load, windows_text, false, false},
        {"runtime refused", {}, 19041,
         [](const std::filesystem::path&) -> core::Status {
             return core::fail(core::Error("LoadLibraryW failed").context("couldn't load ONNX Runtime from x"));
         },
         ok_load, "couldn't load ONNX Runtime (onnxruntime.dll)", true, false},
        {"models refused", {}, std::nullopt, ok_runtime,
         [](engine::Shared&, bool) -> core::Result<std::string> {
             return core::fail(core::Error("bad file").context("couldn't load the body-part detection model"));
         },
         "couldn't load the body-part detection model", true, true},
        {"crash while loading", {}, 19045, ok_runtime,
         [](engine::Shared&, bool) -> core::Result<std::string> { throw std::runtime_error("out of range"); },
         "the detector crashed while starting. Reinstalling Pixelshroud should put it right.", true, true},
        {"crash after the models were stored", {}, 19045, ok_runtime,
         [](engine::Shared& shared, bool gpu) -> core::Result<std::string> {
             shared.loaded_gpu.set(gpu);
             shared.cpu_fallback.store(true);
             throw std::runtime_error("lost on the way");
         },
         "the detector crashed while starting. Reinstalling Pixelshroud should put it right.", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir program;
        testing_support::lay_out_program(program.path(), row.absent);
        FakeClock clock;
        Seen seen;
        auto sources = fake_sources(program, seen);
        sources->windows_build = [build = row.build] { return build; };
        bool runtime_tried = false;
        sources->runtime = [&](const std::filesystem::path& dir) {
            runtime_tried = true;
            EXPECT_EQ(dir, program.path());
            return row.runtime(dir);
        };
        bool load_tried = false;
        sources->load = [&](engine::Shared& shared, bool gpu) {
            load_tried = true;
            return row.load(shared, gpu);
        };
        const auto shared = program_state(clock, program);
        const auto engine = engine::start_engine(shared, sources);
        const DetectionState state = testing_support::settled_state(*shared);
        stop_within_a_minute(*engine);

        EXPECT_EQ(state, DetectionState::failed(row.failed));
        EXPECT_EQ(runtime_tried, row.runtime_tried);
        EXPECT_EQ(load_tried, row.load_tried);
        EXPECT_FALSE(shared->booted.load());
        EXPECT_FALSE(shared->models.lock()->has_value());
        EXPECT_FALSE(shared->loaded_gpu.get().has_value());
        EXPECT_FALSE(shared->cpu_fallback.load());
        EXPECT_EQ(seen.listings, 0);  // neither the boot nor a watcher listed the displays
        EXPECT_TRUE(shared->stats.get().empty());
    }
    EXPECT_TRUE(testing_support::logged("error.log", "Detection couldn't start"));
}

TEST(Boot, ASilentEmptyDesktopAndALoggedListingFailureBothBootWithNoDisplays) {
    testing_support::log_dir();
    for (const bool no_monitors : {true, false}) {
        SCOPED_TRACE(no_monitors ? "no desktop display" : "listing failed");
        TempDir program;
        testing_support::lay_out_program(program.path());
        FakeClock clock;
        Seen seen;
        auto sources = fake_sources(program, seen);
        auto surfaces = fake_surfaces(seen);
        surfaces->monitors = [no_monitors]() -> core::Result<std::vector<capture::MonitorInfo>> {
            if (no_monitors) return core::fail(capture::NoMonitors::error());
            return core::fail(core::Error::hresult("EnumAdapters1", static_cast<std::int32_t>(0x887A0001)));
        };
        sources->surfaces = surfaces;
        const auto shared = program_state(clock, program);
        const auto engine = engine::start_engine(shared, sources);
        EXPECT_EQ(testing_support::settled_state(*shared), DetectionState::ready("CPU"));
        ASSERT_TRUE(testing_support::booted_within_a_minute(*shared));
        EXPECT_TRUE(shared->stats.get().empty());
        EXPECT_EQ(shared->threads.size(), 1u);  // the watcher, with an empty list
        stop_within_a_minute(*engine);
        EXPECT_EQ(testing_support::logged("error.log", "Couldn't list the displays at start"), !no_monitors);
    }
}

TEST(Boot, AGpuSettingChangedDuringTheLoadIsAppliedRightAfterTheBoot) {
    testing_support::log_dir();
    TempDir program;
    testing_support::lay_out_program(program.path());
    FakeClock clock;
    Seen seen;
    auto sources = fake_sources(program, seen);
    const auto base_load = sources->load;
    sources->load = [base_load](engine::Shared& shared, bool gpu) {
        // The user turns the GPU on while the first set is loading.
        if (!gpu) shared.write_settings([](settings::Settings& live) { live.gpu = true; });
        return base_load(shared, gpu);
    };
    const auto shared = program_state(clock, program, false);
    std::mutex states_mutex;
    std::vector<DetectionState::Kind> states;
    shared->on_change.set([&] {
        std::lock_guard lock(states_mutex);
        const auto kind = shared->detection.get().kind;
        // The watcher's first notice may come while the boot is still Loading.
        if (states.empty() && kind == DetectionState::Kind::Loading) return;
        if (states.empty() || states.back() != kind) states.push_back(kind);
    });
    const auto engine = engine::start_engine(shared, sources);
    EXPECT_TRUE(testing_support::eventually([&] {
        std::lock_guard lock(states_mutex);
        return states.size() >= 3 && states.back() == DetectionState::Kind::Ready;
    })) << "the reload with the new GPU setting never became Ready";
    stop_within_a_minute(*engine);
    shared->on_change.set({});
    EXPECT_EQ(seen.loads, (std::vector<bool>{false, true}));
    EXPECT_EQ(states, (std::vector<DetectionState::Kind>{DetectionState::Kind::Ready, DetectionState::Kind::Loading,
                                                          DetectionState::Kind::Ready}));
    EXPECT_EQ(shared->loaded_gpu.get(), std::optional<bool>(true));
}

TEST(Boot, AStopDuringTheModelLoadWaitsForItAndTheWatcherStillEnds) {
    testing_support::log_dir();
    TempDir program;
    testing_support::lay_out_program(program.path());
    FakeClock clock;
    Seen seen;
    auto sources = fake_sources(program, seen);
    std::atomic<bool> loading{false};
    std::atomic<bool> finished{false};
    sources->load = [&](engine::Shared& shared, bool gpu) -> core::Result<std::string> {
        loading = true;
        while (!shared.stop.load()) std::this_thread::sleep_for(1ms);
        shared.loaded_gpu.set(gpu);
        finished = true;
        return std::string("CPU");
    };
    const auto shared = program_state(clock, program);
    const auto engine = engine::start_engine(shared, sources);
    EXPECT_TRUE(testing_support::eventually([&] { return loading.load(); })) << "the boot never began loading";
    stop_within_a_minute(*engine);
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(shared->detection.get(), DetectionState::ready("CPU"));
    EXPECT_TRUE(shared->threads.closed());
    EXPECT_EQ(engine->threads.size() + shared->threads.size(), 0u);
}

TEST(Boot, StopRightAfterStartEndsTheBootAndSoundThreads) {
    testing_support::log_dir();
    TempDir program;
    testing_support::lay_out_program(program.path());
    FakeClock clock;
    Seen seen;
    std::atomic<bool> sound_ended{false};
    auto sources = fake_sources(program, seen);
    sources->sound = [&](std::shared_ptr<engine::Shared> shared) {
        while (!shared->stop.load()) std::this_thread::sleep_for(1ms);
        sound_ended = true;
    };
    const auto shared = program_state(clock, program);
    const auto engine = engine::start_engine(shared, sources);
    stop_within_a_minute(*engine);
    EXPECT_TRUE(sound_ended.load());
    EXPECT_NE(shared->detection.get().kind, DetectionState::Kind::Loading);  // the boot ran to its end
    EXPECT_EQ(engine->threads.size() + shared->threads.size(), 0u);
    EXPECT_TRUE(engine->threads.closed());
}

}  // namespace
