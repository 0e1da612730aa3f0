// A display's supervisor: builds everything one run of the display's frame loop needs, runs
// the loop beside the display's detector thread, takes it all down when the run ends, and
// starts a new run after a back-off of 1, 2, 4, 8, 16 and then 30 seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture/monitor.hpp"
#include "core/error.hpp"
#include "engine/problem.hpp"
#include "engine/sources.hpp"
#include "engine/stats.hpp"

namespace engine {

struct Shared;

// What the generation lends each run of a display: its filter-window slots and the display's
// statistics record.
struct RunInputs {
    SharedSlots slots;
    SharedStatsLog stats;
};

// How one run ended.
struct RunEnd {
    core::Status status;               // what the frame loop returned
    std::optional<std::string> crash;  // the message of an unexpected failure in the run
};

// One run: overlay, frame source, tracker, channels and state, the detector beside the frame
// loop, the last statistics period and the refused flag handed back, and everything dropped
// in order. A failure to build a piece ends the run with its error. `carried` is the problem
// that ended the last run, which the display keeps showing until this run captures a frame or
// has a problem of its own.
RunEnd run_display(std::size_t index, const capture::MonitorInfo& monitor, const std::shared_ptr<Shared>& shared,
                   const std::atomic<bool>& stop, const RunInputs& inputs,
                   const std::shared_ptr<const Surfaces>& surfaces, std::optional<Problem> carried = std::nullopt);

// The wait before restart number `attempt` (1 for the first of a series): 2^(attempt - 1)
// seconds, at most 30.
std::chrono::seconds restart_wait(std::uint32_t attempt);

// Runs the display until the engine or the generation stops, restarting failed runs.
void supervise(std::size_t index, const capture::MonitorInfo& monitor, const std::shared_ptr<Shared>& shared,
               const StopFlag& stop, const RunInputs& inputs, const std::shared_ptr<const Surfaces>& surfaces);

}  // namespace engine
