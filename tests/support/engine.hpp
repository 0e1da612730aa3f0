// Shared by the tests of the engine and of the threads it starts: a shared state over a clock
// the test moves by hand, and a display record.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "capture/monitor.hpp"
#include "engine/shared.hpp"
#include "support/fake_clock.hpp"
#include "support/run_log.hpp"

namespace testing_support {

inline std::shared_ptr<engine::Shared> make_shared_state(const FakeClock& clock, settings::Settings live = {},
                                                         std::filesystem::path models_dir = "no-models") {
    return std::make_shared<engine::Shared>(std::move(live), std::move(models_dir), clock.clock());
}

inline capture::MonitorInfo monitor(std::string key, capture::Rect rect = {0, 0, 1920, 1080},
                                    std::string name = "Panel") {
    return {"\\\\.\\DISPLAY1", std::move(key), std::move(name), rect, 0, 0};
}

}  // namespace testing_support
