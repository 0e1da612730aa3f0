// A display's detector thread: takes the frame loop's scan jobs one at a time, scans them with
// the process's one model set under the models mutex, and sends each result back with the
// frame buffers. When scans keep failing it starts an automatic model reload.
#pragma once

#include <chrono>
#include <memory>

#include "engine/clock.hpp"
#include "engine/exchange.hpp"

namespace engine {

struct Shared;

// The detector's error while no model set is loaded.
inline constexpr const char* models_loading = "models are still loading";
// How long scans must keep failing before a reload is tried.
inline constexpr std::chrono::seconds reload_after{5};

// The thread body. Returns when the job channel is closed and empty, or when the frame loop
// has dropped its end of the result channel. An unexpected failure inside a scan is not
// caught here: it ends the thread, and the thread's starter sees it.
void detector(JobReceiver jobs, ResultSender results, std::shared_ptr<Shared> shared);

// The automatic reload trigger after a failed scan, with `failing_since` set: true, and the
// reload counted and timed in the shared state, when scans have failed for 5 whole seconds
// or more, no reload is running, and the last automatic reload is at least 60 s shifted left
// by min(reloads since the last successful scan, 5) old. Never once the engine is stopping.
bool reload_due(Shared& shared, Instant failing_since, Instant now);

}  // namespace engine
