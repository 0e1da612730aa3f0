// The boot with the program's own sources in the native build: ONNX Runtime and the synthetic
// models from a temporary program folder, and the engine started from the test program's
// folder, which holds no Windows libraries.
#include <gtest/gtest.h>

#include <filesystem>

#include "boot/boot.hpp"
#include "boot_support.hpp"
#include "paths/paths.hpp"
#include "support/engine.hpp"
#include "support/test_models.hpp"
#include "vision/session/runtime.hpp"

namespace {

using engine::DetectionState;
namespace fs = std::filesystem;

TEST(BootNative, LoadsTheRuntimeAndModelsFromTheProgramFolder) {
    testing_support::log_dir();
    testing_support::TempDir program;
    testing_support::lay_out_program(program.path());
    fs::copy_file(paths::exe_dir() / vision::session::library_file(), program / vision::session::library_file().string());
    for (const char* model : {"nudenet_640m.onnx", "face_yunet.onnx", "face_mesh_v2.onnx"}) {
        fs::copy_file(testing_support::test_models() / model, program / "models" / model,
                      fs::copy_options::overwrite_existing);
    }
    settings::Settings live;
    live.gpu = false;
    const auto shared = std::make_shared<engine::Shared>(live, program / "models");
    auto sources = std::make_shared<engine::BootSources>(engine::BootSources::system());
    sources->program_dir = [dir = program.path()] { return dir; };
    const auto engine = engine::start_engine(shared, sources);

    EXPECT_EQ(testing_support::settled_state(*shared), DetectionState::ready("CPU"));
    ASSERT_TRUE(testing_support::booted_within_a_minute(*shared));
    EXPECT_TRUE(shared->models.lock()->has_value());
    EXPECT_EQ(shared->loaded_gpu.get(), std::optional<bool>(false));
    EXPECT_TRUE(shared->cpu_fallback.load());
    EXPECT_EQ(vision::session::loaded_library().value()->folder(), program.path());
    // Natively the display listing fails outright: logged, and the boot goes on without displays.
    EXPECT_TRUE(shared->stats.get().empty());
    engine->stop();
    EXPECT_TRUE(testing_support::logged("events.log", "Detection ready in"));
    EXPECT_TRUE(testing_support::logged("events.log", "Censoring started on 0 displays"));
    EXPECT_TRUE(testing_support::logged("error.log", "Couldn't list the displays at start"));
}

TEST(BootNative, TheStartedEngineChecksTheRunningProgramsFolder) {
    testing_support::log_dir();
    testing_support::TempDir models;
    const auto shared = std::make_shared<engine::Shared>(settings::Settings{}, models / "models");
    const auto engine = engine::Engine::start(shared);
    EXPECT_EQ(testing_support::settled_state(*shared),
              DetectionState::failed("Pixelshroud is missing some of its files (onnxruntime.dll, DirectML.dll, "
                                     "models\\nudenet_640m.onnx, models\\face_yunet.onnx). Reinstall Pixelshroud to "
                                     "restore them."));
    engine->stop();
    EXPECT_FALSE(vision::session::runtime_loaded());
}

}  // namespace
