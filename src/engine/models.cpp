// Model loading and reloading.
#include "engine/models.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "log/panic.hpp"
#include "engine/shared.hpp"
#include "log/log.hpp"

namespace engine {
namespace {

// The load, with an unexpected failure inside it logged and turned into an ordinary error.
core::Result<std::string> guarded_load(const Load& load, Shared& shared, bool gpu) {
    try {
        return load(shared, gpu);
    } catch (...) {
        logs::report_panic(std::current_exception());
        return core::fail(reload_crash);
    }
}

void set_detection(Shared& shared, DetectionState state) {
    shared.detection.set(std::move(state));
    shared.changed();
}

}  // namespace

core::Result<std::string> swap_models(Shared& shared, bool gpu) {
    auto loaded = vision::parts::Models::load(shared.models_dir, gpu);
    if (!loaded) return core::fail(std::move(loaded.error()));
    const bool cpu = loaded->nudenet.cpu || loaded->landmarks.cpu;
    shared.cpu_fallback.store(cpu);
    // The old set is released after the mutex is: freeing its sessions takes a while, and
    // every scan waits for that mutex.
    shared.models.set(std::move(*loaded));
    shared.loaded_gpu.set(gpu);
    return std::string(cpu ? cpu_provider : gpu_provider);
}

bool models_match(Shared& shared) {
    auto loaded = shared.loaded_gpu.lock();
    return loaded->has_value() && **loaded == shared.settings().gpu;
}

void match_models(Shared& shared, const Load& load) {
    bool needed = false;
    if (!models_match(shared)) {
        set_detection(shared, DetectionState::loading());
        needed = true;
    }
    std::unique_lock reloading(shared.reload_lock);
    std::optional<std::string> failure;
    for (;;) {
        if (models_match(shared) || shared.stop.load()) {
            if (needed) break;
            return;
        }
        if (!needed) set_detection(shared, DetectionState::loading());
        const bool gpu = shared.settings().gpu;
        auto loaded = guarded_load(load, shared, gpu);
        needed = true;
        if (loaded) {
            failure.reset();
            continue;  // the setting may have changed during the load
        }
        logs::error("engine.reload_models", loaded.error(), logs::Json{{"gpu", gpu}});
        failure = loaded.error().message();
        break;
    }
    // Whatever models are loaded now: the new ones, or after a failure the ones that were
    // working before it, with the failure beside them.
    set_detection(shared, DetectionState::ready(current_provider(shared), std::move(failure)));
}

void auto_reload(Shared& shared, const std::string& cause, const Load& load) {
    std::unique_lock reloading(shared.reload_lock, std::try_to_lock);
    if (!reloading.owns_lock()) return;
    // The stop may have come between the start of this thread and here.
    if (shared.stop.load()) return;
    const bool gpu = shared.settings().gpu;
    logs::event("models.auto_reload",
                logs::Json{{"gpu", gpu}, {"cause", cause}, {"attempt", shared.auto_reloads.load()}});
    auto loaded = guarded_load(load, shared, gpu);
    if (loaded) {
        // The models were rebuilt for the setting in force, so an earlier failed reload no
        // longer describes them. Loading and Failed are not this reload's to change.
        const std::string provider = current_provider(shared);
        auto detection = shared.detection.lock();
        if (detection->kind == DetectionState::Kind::Ready) *detection = DetectionState::ready(provider);
    } else {
        logs::error("engine.auto_reload", loaded.error(), logs::Json{{"gpu", gpu}});
    }
    shared.changed();
}

bool start_auto_reload(const std::shared_ptr<Shared>& shared, std::string cause) {
    if (shared->stop.load()) return false;
    return shared->reloads.spawn([shared, cause = std::move(cause)] { auto_reload(*shared, cause); });
}

}  // namespace engine
