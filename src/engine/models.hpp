// Loading the detection models into the shared state and bringing them in line with the GPU
// setting: the swap itself, the loop that runs until the loaded set matches the settings, and
// the automatic reload that a detector starts when scans keep failing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/error.hpp"

namespace engine {

struct Shared;

// Loads a model set for the given GPU setting into the shared state and returns the provider
// text; `swap_models` is the one the program uses, tests pass their own.
using Load = std::function<core::Result<std::string>(Shared&, bool gpu)>;

// The error an unexpected failure inside a reload's load becomes.
inline constexpr const char* reload_crash = "the detector crashed while reloading";

// Loads a fresh set from the models folder, holding no engine lock, and swaps it in: the
// processor-fallback flag first, then the models (the old set is released after the models
// mutex is), then the GPU setting they were built with. On error nothing changes.
core::Result<std::string> swap_models(Shared& shared, bool gpu);

// Whether models are loaded for the GPU setting now in force.
bool models_match(Shared& shared);

// Loads with `load` until the loaded models match the settings, with the detection state
// Loading meanwhile and Ready at the end. A failed load is logged ("engine.reload_models")
// and keeps the working models; the Ready state then carries the failure. Returns at once,
// without touching the detection state, when the models already match; stops before the next
// load once the engine stops.
void match_models(Shared& shared, const Load& load);

// The automatic reload thread's body: one swap with the current GPU setting, even when the
// models match, unless another reload is running or the engine is stopping. Logs "models.auto_reload" with the cause,
// and "engine.auto_reload" when the load fails; a Ready state gets the new provider text.
void auto_reload(Shared& shared, const std::string& cause, const Load& load = swap_models);

// Starts `auto_reload` on a thread kept in `Shared::reloads`, unless the engine is stopping.
bool start_auto_reload(const std::shared_ptr<Shared>& shared, std::string cause);

}  // namespace engine
