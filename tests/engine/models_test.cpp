// Loading and reloading the model set through the synthetic models: the swap, the loop that
// follows the GPU setting, failed and crashing reloads, and the automatic reload.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/models.hpp"
#include "support/models_fixture.hpp"

namespace {

using engine::DetectionState;

class ModelsTest : public testing_support::ModelsFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ModelsFixture::SetUp());
        shared_->on_change.set([this] { states_.push_back(shared_->detection.get()); });
    }

    // The program's load, counted with the GPU setting of each call.
    engine::Load counted() {
        return [this](engine::Shared& shared, bool gpu) {
            loads_.push_back(gpu);
            return engine::swap_models(shared, gpu);
        };
    }

    void set_gpu(bool gpu) {
        shared_->write_settings([gpu](settings::Settings& s) { s.gpu = gpu; });
    }

    std::vector<DetectionState> states_;
    std::vector<bool> loads_;
};

TEST_F(ModelsTest, ASwapLoadsTheSetAndRecordsWhereItRuns) {
    EXPECT_EQ(engine::current_provider(*shared_), "CPU");
    const auto provider = engine::swap_models(*shared_, false);
    ASSERT_TRUE(provider) << provider.error().text();
    EXPECT_EQ(*provider, "CPU");
    EXPECT_TRUE(shared_->models.lock()->has_value());
    EXPECT_EQ(shared_->loaded_gpu.get(), false);
    EXPECT_TRUE(shared_->cpu_fallback.load());  // the GPU setting is off
    EXPECT_TRUE(engine::models_match(*shared_));
    set_gpu(true);
    EXPECT_FALSE(engine::models_match(*shared_));
}

TEST_F(ModelsTest, AChangedGpuSettingReloadsWithLoadingShownMeanwhile) {
    ASSERT_TRUE(engine::swap_models(*shared_, false));
    shared_->detection.set(DetectionState::ready("CPU"));
    set_gpu(true);
    engine::match_models(*shared_, counted());
    EXPECT_EQ(loads_, std::vector<bool>{true});
    EXPECT_EQ(shared_->loaded_gpu.get(), true);
    ASSERT_TRUE(shared_->models.lock()->has_value());
    const std::string provider = engine::current_provider(*shared_);
    // Without DirectML the sessions fall back to the processor, and the flag says so.
    EXPECT_EQ(shared_->cpu_fallback.load(), provider == "CPU");
    ASSERT_EQ(states_.size(), 2u);
    EXPECT_EQ(states_[0], DetectionState::loading());
    EXPECT_EQ(states_[1], DetectionState::ready(provider));
    EXPECT_EQ(shared_->detection.get(), DetectionState::ready(provider));
}

TEST_F(ModelsTest, MatchingModelsAreLeftAloneWithoutALoadingFlash) {
    ASSERT_TRUE(engine::swap_models(*shared_, false));
    shared_->detection.set(DetectionState::ready("CPU"));
    engine::match_models(*shared_, counted());
    EXPECT_TRUE(loads_.empty());
    EXPECT_TRUE(states_.empty());
    EXPECT_EQ(shared_->detection.get(), DetectionState::ready("CPU"));
}

TEST_F(ModelsTest, AFailedReloadKeepsTheWorkingSetAndShowsTheFailure) {
    ASSERT_TRUE(engine::swap_models(*shared_, false));
    shared_->detection.set(DetectionState::ready("CPU"));
    std::filesystem::remove(folder_.path() / "nudenet_640m.onnx");
    set_gpu(true);
    engine::match_models(*shared_, counted());
    EXPECT_EQ(loads_, std::vector<bool>{true});
    // The old set still scans, and the next reload tries again.
    EXPECT_TRUE(shared_->models.lock()->has_value());
    EXPECT_EQ(shared_->loaded_gpu.get(), false);
    EXPECT_FALSE(engine::models_match(*shared_));
    EXPECT_EQ(shared_->detection.get(),
              DetectionState::ready("CPU", "couldn't load the body-part detection model"));
    EXPECT_TRUE(testing_support::logged("error.log", "Couldn't reload detection"));

    // Once the file is back, a reload succeeds and the failure is gone.
    std::filesystem::copy_file(testing_support::test_models() / "nudenet_640m.onnx",
                               folder_.path() / "nudenet_640m.onnx");
    engine::match_models(*shared_, counted());
    EXPECT_EQ(loads_, (std::vector<bool>{true, true}));
    EXPECT_TRUE(engine::models_match(*shared_));
    EXPECT_FALSE(shared_->detection.get().reload_failure);
    EXPECT_EQ(shared_->detection.get().kind, DetectionState::Kind::Ready);
}

TEST_F(ModelsTest, ACrashInsideALoadBecomesAnOrdinaryFailure) {
    ASSERT_TRUE(engine::swap_models(*shared_, false));
    set_gpu(true);
    engine::match_models(*shared_, [](engine::Shared&, bool) -> core::Result<std::string> {
        throw std::runtime_error("load blew up");
    });
    EXPECT_EQ(shared_->detection.get(), DetectionState::ready("CPU", std::string(engine::reload_crash)));
    EXPECT_TRUE(shared_->models.lock()->has_value());
    EXPECT_TRUE(testing_support::logged("error.log", "Pixelshroud ran into an unexpected problem"));
}

// A stand-in load that only records the setting it was given, flipping the setting back during
// the first load as a user switching the GPU off and quickly on again would.
TEST_F(ModelsTest, ASettingChangedDuringALoadIsLoadedNext) {
    shared_->loaded_gpu.set(true);
    set_gpu(false);
    engine::match_models(*shared_, [this](engine::Shared& shared, bool gpu) -> core::Result<std::string> {
        loads_.push_back(gpu);
        if (loads_.size() == 1) set_gpu(true);
        shared.loaded_gpu.set(gpu);
        return std::string("GPU (DirectML)");
    });
    EXPECT_EQ(loads_, (std::vector<bool>{false, true}));
    ASSERT_EQ(states_.size(), 2u);
    EXPECT_EQ(states_[0], DetectionState::loading());
    EXPECT_EQ(states_[1].kind, DetectionState::Kind::Ready);
}

TEST_F(ModelsTest, StoppingEndsTheLoopBeforeTheNextLoad) {
    ASSERT_TRUE(engine::swap_models(*shared_, false));
    set_gpu(true);
    shared_->stop.store(true);
    engine::match_models(*shared_, counted());
    EXPECT_TRUE(loads_.empty());
    EXPECT_EQ(shared_->detection.get(), DetectionState::ready("CPU"));
}

TEST_F(ModelsTest, AnAutomaticReloadSwapsEvenMatchingModelsAndRefreshesOnlyAReadyState) {
    ASSERT_TRUE(engine::swap_models(*shared_, false));
    shared_->auto_reloads.store(1);
    struct Case {
        const char* name;
        DetectionState before;
        DetectionState after;
    };
    const Case cases[] = {
        {"ready, after a failed manual reload", DetectionState::ready("GPU (DirectML)", "couldn't load"),
         DetectionState::ready("CPU")},
        {"loading", DetectionState::loading(), DetectionState::loading()},
        {"failed", DetectionState::failed("boot failed"), DetectionState::failed("boot failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shared_->detection.set(c.before);
        loads_.clear();
        engine::auto_reload(*shared_, "scan failed: cause", counted());
        EXPECT_EQ(loads_, std::vector<bool>{false});
        EXPECT_EQ(shared_->detection.get(), c.after);
    }
    EXPECT_TRUE(testing_support::logged("events.log",
                                        "Detection stopped working and is reloading (try 1, GPU acceleration off)"));
}

TEST_F(ModelsTest, AnAutomaticReloadGivesWayToARunningReloadAndLogsAFailure) {
    ASSERT_TRUE(engine::swap_models(*shared_, false));
    shared_->detection.set(DetectionState::ready("CPU"));
    {
        std::lock_guard running(shared_->reload_lock);
        engine::auto_reload(*shared_, "cause", counted());
    }
    EXPECT_TRUE(loads_.empty());
    EXPECT_TRUE(states_.empty());

    std::filesystem::remove(folder_.path() / "face_yunet.onnx");
    engine::auto_reload(*shared_, "cause", counted());
    EXPECT_EQ(loads_.size(), 1u);
    EXPECT_TRUE(shared_->models.lock()->has_value());
    EXPECT_EQ(shared_->detection.get(), DetectionState::ready("CPU"));
    EXPECT_TRUE(testing_support::logged("error.log", "Reloading detection failed"));
}

// Once the stop flag is set no automatic reload starts, and one whose thread began just before
// it loads nothing.
TEST_F(ModelsTest, NoAutomaticReloadStartsOrLoadsOnceTheEngineStops) {
    shared_->stop.store(true);
    EXPECT_FALSE(engine::start_auto_reload(shared_, "scan failed: cause"));
    EXPECT_EQ(shared_->reloads.size(), 0u);
    engine::auto_reload(*shared_, "scan failed: cause", counted());
    EXPECT_TRUE(loads_.empty());
}

// The old set of a swap is destroyed only once the mutex that scans wait for is free again.
TEST(GuardedTest, AReplacedValueIsDestroyedOutsideTheLock) {
    struct Probe {
        engine::Guarded<std::optional<Probe>>* home = nullptr;
        std::vector<bool>* seen = nullptr;
        Probe(engine::Guarded<std::optional<Probe>>* h, std::vector<bool>* s) : home(h), seen(s) {}
        // Only the last holder of a value reports; moved-from shells say nothing.
        Probe(Probe&& other) noexcept : home(std::exchange(other.home, nullptr)), seen(other.seen) {}
        Probe& operator=(Probe&& other) noexcept {
            home = std::exchange(other.home, nullptr);
            seen = other.seen;
            return *this;
        }
        ~Probe() {
            if (home != nullptr) seen->push_back(home->try_lock().has_value());
        }
    };
    std::vector<bool> seen;
    engine::Guarded<std::optional<Probe>> guarded;
    guarded.set(Probe{&guarded, &seen});
    seen.clear();  // the temporaries of the first set
    guarded.set(Probe{nullptr, nullptr});
    EXPECT_EQ(seen, std::vector<bool>{true});
}

}  // namespace
