// The program's boot sources: the program folder, the registry's build number, ONNX Runtime
// from the program folder, the model swap, the sound thread, and the watcher's surfaces with
// the overlay windows, the screen filters and the display rotation.
#include <utility>

#include "boot/boot.hpp"
#include "boot/platform.hpp"
#include "filters/filter_loop.hpp"
#include "overlay/overlay.hpp"
#include "overlay/windows_build.hpp"
#include "paths/paths.hpp"
#include "vision/session/runtime.hpp"

namespace engine {
namespace {

// One display's overlay window as the frame loop's sink.
class OverlayWindow final : public OverlaySink {
  public:
    // Takes the window over by move, so it lives exactly as long as the sink that the frame loop
    // holds.
    explicit OverlayWindow(overlay::Overlay window) : window_(std::move(window)) {}

    core::Status render(std::span<const canvas::Region> regions, std::span<const shape::Shaped> shapes,
                        std::span<const std::uint8_t> frame, const canvas::Look& look) override {
        return window_.render(regions, shapes, frame, look);
    }
    Instant stacked_at() const override { return window_.stacked_at(); }
    void restack(std::uintptr_t above, Instant now) override { window_.restack(above, now); }
    bool excluded() const override { return window_.excluded(); }

  private:
    overlay::Overlay window_;
};

// Creates the window first and wraps it only on success; a failure goes to the caller with its
// error unchanged.
core::Result<std::unique_ptr<OverlaySink>> open_overlay(const capture::MonitorInfo& monitor) {
    auto window = overlay::Overlay::create(monitor);
    if (!window) return core::fail(std::move(window.error()));
    return std::make_unique<OverlayWindow>(std::move(*window));
}

void run_filters(std::span<const capture::MonitorInfo> monitors, capture::Rect desk,
                 const std::shared_ptr<Shared>& shared, const SharedSlots& slots, const StopFlag& stop) {
    // Slots and monitors must correspond one to one, so the filters do not run when the counts
    // differ, for example two monitors with one slot. The empty check also guarantees the first
    // slot whose address is taken below.
    if (monitors.empty() || slots->size() != monitors.size()) return;
    filter_loop(monitors, desk, *shared, std::span<FilterSlot>(&(*slots)[0], slots->size()), *stop);
}

core::Status load_runtime(const std::filesystem::path& program_dir) {
    // The library has to be loaded before its environment can be made, so the order of these two
    // steps is fixed.
    if (auto loaded = vision::session::load_runtime(program_dir); !loaded) return loaded;
    // Only the success of the environment matters here. Asking for it during the boot makes a
    // failure a boot error.
    if (auto env = vision::session::environment(); !env) return core::fail(std::move(env.error()));
    return {};
}

}  // namespace

Surfaces program_surfaces() {
    // Starts from the system's surfaces and replaces three entries; the others stay as they were.
    Surfaces surfaces = Surfaces::system();
    surfaces.overlay = open_overlay;
    surfaces.filters = run_filters;
    surfaces.rotation = display_rotation;
    return surfaces;
}

BootSources BootSources::system() {
    BootSources sources;
    // The folder and the build number are looked up when the boot calls these functions, not when
    // the sources are put together.
    sources.program_dir = [] { return paths::exe_dir(); };
    sources.windows_build = [] { return overlay::windows_build(); };
    sources.runtime = load_runtime;
    sources.load = swap_models;
    sources.sound = platform::sound_thread;
    // Built once and held as const, so the boot and the layout watcher work from the same set of
    // surfaces.
    sources.surfaces = std::make_shared<const Surfaces>(program_surfaces());
    return sources;
}

}  // namespace engine
