// The fixture of the engine tests that load the synthetic models: ONNX Runtime loaded from the
// program's folder, the run's log folder set, and a shared state over a folder of the models
// with the GPU setting off, on a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/shared.hpp"
#include "support/engine.hpp"
#include "support/model_folder.hpp"
#include "support/test_models.hpp"

namespace testing_support {

class ModelsFixture : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(load_test_runtime());
        log_dir();
        settings::Settings live;
        live.gpu = false;
        shared_ = make_shared_state(clock_, live, folder_.path());
    }

    ModelFolder folder_;
    FakeClock clock_;
    std::shared_ptr<engine::Shared> shared_;
};

}  // namespace testing_support
