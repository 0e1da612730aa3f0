// For test programs that run the synthetic models: the models folder and the ONNX Runtime
// library beside the program (see pixelshroud_use_test_models in cmake/detection_runtime.cmake).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "paths/paths.hpp"
#include "vision/session/runtime.hpp"

namespace testing_support {

// The folder of the synthetic models written by scripts/make_models.py.
inline std::filesystem::path test_models() { return paths::exe_dir() / PIXELSHROUD_TEST_MODELS; }

// Loads ONNX Runtime from the program's folder; use with ASSERT_NO_FATAL_FAILURE.
inline void load_test_runtime() {
    const auto loaded = vision::session::load_runtime(paths::exe_dir());
    ASSERT_TRUE(loaded) << loaded.error().text();
}

}  // namespace testing_support
