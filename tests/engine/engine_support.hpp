// Shared by the engine's tests: a clock the test moves by hand (fake_clock.hpp), a shared
// state over it, the test program's log folder, and a display record.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/shared.hpp"
#include "fake_clock.hpp"
#include "log/log.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

inline std::shared_ptr<engine::Shared> make_shared_state(const FakeClock& clock, settings::Settings live = {},
                                                         std::filesystem::path models_dir = "no-models") {
    return std::make_shared<engine::Shared>(std::move(live), std::move(models_dir), clock.clock());
}

// The log folder of this test program, one for the whole run (the log's folder is set once a
// run, and each key is written once a run), so a line written by an earlier test of the same
// run is still there.
inline std::filesystem::path log_dir() {
    static TempDir dir;
    logs::set_dir(dir.path());
    return *logs::dir();
}

inline bool logged(std::string_view file, std::string_view sentence) {
    const auto path = log_dir() / file;
    return std::filesystem::exists(path) && read_file(path).find(sentence) != std::string::npos;
}

inline capture::MonitorInfo monitor(std::string key, capture::Rect rect = {0, 0, 1920, 1080},
                                    std::string name = "Panel") {
    return {"\\\\.\\DISPLAY1", std::move(key), std::move(name), rect, 0, 0};
}

}  // namespace testing_support
