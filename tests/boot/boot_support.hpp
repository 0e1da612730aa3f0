// Shared by the boot tests: a program folder laid out with the required files, and waiting for
// the boot thread to publish its outcome.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <thread>

#include "boot/boot.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

// Writes every required file under `program` (the models into program/models) as a small
// stand-in, except the names in `absent`.
inline void lay_out_program(const std::filesystem::path& program, std::span<const std::string_view> absent = {}) {
    std::filesystem::create_directories(program / "models");
    for (const engine::RequiredFile& required : engine::required_files) {
        if (std::find(absent.begin(), absent.end(), required.file) != absent.end()) continue;
        write_file((required.in_models ? program / "models" : program) / required.file, "stand-in");
    }
}

// Waits until the detection state has left Loading, giving up after a minute so that a boot
// that never ends fails the test instead of hanging it.
inline engine::DetectionState settled_state(engine::Shared& shared) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        engine::DetectionState state = shared.detection.get();
        if (state.kind != engine::DetectionState::Kind::Loading || std::chrono::steady_clock::now() > give_up) {
            return state;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Waits until the boot has marked the engine booted; false when a minute passes first.
inline bool booted_within_a_minute(const engine::Shared& shared) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!shared.booted.load()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace testing_support
