// The boot thread and the engine's start.
#include "boot/boot.hpp"

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "capture/monitors.hpp"
#include "engine/monitor_stats.hpp"
#include "engine/stats.hpp"
#include "engine/watcher.hpp"
#include "log/log.hpp"
#include "log/panic.hpp"

namespace engine {
namespace {

// Runs the engine's start away from the caller and turns every way it can end into one published
// detection state. start_engine spawns two threads that share the same Shared and BootSources;
// boot_thread runs boot and reports its outcome. boot goes from the cheap checks to the costly
// loads and then to the displays, returning at the first error among the checks and loads.
// Returned errors and thrown exceptions meet in boot_thread, which alone writes the detection
// state. Only after a success does it mark the engine booted and match the models to the current
// settings.
core::Result<std::vector<capture::MonitorInfo>> list_displays(const Surfaces& surfaces) {
    if (!surfaces.monitors) return core::fail("this build cannot list displays");
    return surfaces.monitors();
}

// A boot that failed on its way out leaves nothing behind that only a booted engine has: no
// models, no display records without frame loops behind them.
void forget_boot(Shared& shared) {
    shared.cpu_fallback.store(false);
    shared.models.set(std::nullopt);
    shared.loaded_gpu.set(std::nullopt);
    list_monitors(shared, {});
}

}  // namespace

std::vector<std::string> missing_files(const std::filesystem::path& program_dir,
                                       const std::filesystem::path& models_dir) {
    std::vector<std::string> missing;
    for (const RequiredFile& required : required_files) {
        const std::filesystem::path file = (required.in_models ? models_dir : program_dir) / required.file;
        std::error_code error;
        // The error_code overload returns false instead of throwing, so a path that cannot be
        // examined is reported as missing too.
        if (!std::filesystem::is_regular_file(file, error)) missing.emplace_back(required.reported);
    }
    return missing;
}

std::string missing_files_message(std::span<const std::string> missing) {
    return fmt::format("Pixelshroud is missing some of its files ({}). Reinstall Pixelshroud to restore them.",
                       fmt::join(missing, ", "));
}

core::Status check_windows_build(std::optional<std::uint32_t> build) {
    // The empty case is tested first, since the build number may only be read when there is one.
    // 19041 passes and 19040 is refused.
    if (!build || *build >= least_windows_build) return {};
    return core::fail(fmt::format(
        "Pixelshroud needs {} or newer. On this version of Windows it cannot keep its censor boxes out of the "
        "screen capture it detects with, so nothing would be censored. Update Windows, then open Pixelshroud "
        "again.",
        "Windows 10 version 2004"));
}

core::Result<Booted> boot(const std::shared_ptr<Shared>& shared, const BootSources& sources) {
    const std::filesystem::path program_dir = sources.program_dir();

    const std::vector<std::string> missing = missing_files(program_dir, shared->models_dir);
    // Ends the boot before anything is loaded, so the user gets the names of all the missing files
    // at once rather than a loader's error about the first.
    if (!missing.empty()) return core::fail(missing_files_message(missing));

    if (auto supported = check_windows_build(sources.windows_build()); !supported) {
        return core::fail(std::move(supported.error()));
    }

    if (auto loaded = sources.runtime(program_dir); !loaded) {
        return core::fail(std::move(loaded.error()).context(std::string(runtime_failure)));
    }

    const bool gpu = shared->settings().gpu;
    const Instant began = shared->clock.now();
    auto provider = sources.load(*shared, gpu);
    if (!provider) return core::fail(std::move(provider.error()));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(shared->clock.now() - began).count();
    logs::event("models.loaded", logs::Json{{"provider", *provider}, {"ms", static_cast<std::uint64_t>(ms)}});

    const Surfaces& surfaces = *sources.surfaces;
    std::vector<capture::MonitorInfo> monitors;
    // A failed listing does not fail the boot: monitors stays empty and the engine starts with no
    // displays. Having no monitors is an expected state, so only other errors are logged.
    if (auto listed = list_displays(surfaces)) {
        monitors = std::move(*listed);
    } else if (!capture::NoMonitors::is(listed.error())) {
        logs::error("engine.boot.monitors", listed.error());
    }
    logs::event("monitors.found", layout_line(monitors, surfaces.rotation));
    list_monitors(*shared, monitors);

    // Counted before the vector is moved into the watcher, after which its size no longer tells
    // how many displays were found.
    const std::size_t count = monitors.size();
    // Refused only once the engine's stop has taken the list, and then nothing is left to watch.
    start_watcher(std::move(monitors), shared, sources.surfaces);
    return Booted{std::move(*provider), count};
}

void boot_thread(const std::shared_ptr<Shared>& shared, const BootSources& sources) {
    core::Result<Booted> outcome = core::fail(std::string(boot_crash));
    try {
        outcome = boot(shared, sources);
    } catch (...) {
        logs::report_panic(std::current_exception());
        outcome = core::fail(std::string(boot_crash));
        // An exception can come after the models and display records are in place, whereas the
        // errors boot returns all come before the displays are listed.
        forget_boot(*shared);
    }

    DetectionState state;
    if (outcome) {
        logs::event("engine.started", logs::Json{{"provider", outcome->provider},
                                                 {"monitors", static_cast<std::uint64_t>(outcome->monitors)}});
        state = DetectionState::ready(outcome->provider);
    } else {
        logs::error("engine.boot", outcome.error());
        state = DetectionState::failed(outcome.error().message());
    }
    // Stored before changed() is called, so whatever that call sets off finds the new state.
    shared->detection.set(std::move(state));
    shared->changed();
    // After a failure the booted flag is not set and the models are not matched.
    if (!outcome) return;

    shared->booted.exchange(true);
    // The GPU setting may have changed while the models loaded.
    match_models(*shared, sources.load);
}

std::shared_ptr<Engine> start_engine(std::shared_ptr<Shared> shared, std::shared_ptr<const BootSources> sources) {
    auto engine = Engine::create(shared);
    // Both threads capture the shared pointers by value, which keeps the state and the sources
    // alive after this function has returned.
    engine->threads.spawn([shared, sources] { boot_thread(shared, *sources); });
    engine->threads.spawn([shared, sources] {
        // The sound source may be left empty, and calling an empty std::function would throw.
        if (sources->sound) sources->sound(shared);
    });
    return engine;
}

std::shared_ptr<Engine> Engine::start(std::shared_ptr<Shared> shared) {
    return start_engine(std::move(shared), std::make_shared<const BootSources>(BootSources::system()));
}

}  // namespace engine
