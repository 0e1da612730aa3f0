// The shared state's own operations: the settings snapshot, the change and balloon callbacks,
// turning reverse mode off, the update worker's commands, the provider text and the
// interruptible sleep.
#include "engine/shared.hpp"

#include <algorithm>

#include "log/log.hpp"
#include "paths/paths.hpp"
#include "settings/file.hpp"

namespace engine {

Shared::Shared(settings::Settings live, std::filesystem::path models_dir, Clock clock)
    : models_dir(std::move(models_dir)),
      clock(std::move(clock)),
      settings_file(paths::env_dir("APPDATA") / "settings.json"),
      blocking(live.start_blocking),
      live_(std::move(live)) {}

Shared::~Shared() {
    // Only an updater thread that is still installing can be left; the process is ending.
    if (auto updater_thread = updater.lock(); *updater_thread && (*updater_thread)->joinable()) {
        (*updater_thread)->detach();
    }
}

settings::Settings Shared::settings() const {
    std::shared_lock lock(settings_lock_);
    return live_;
}

void Shared::changed() {
    auto callback = on_change.lock();
    if (*callback) (*callback)();
}

void Shared::balloon(const std::string& text) {
    auto callback = on_balloon.lock();
    if (*callback) (*callback)(text);
}

bool Shared::reverse_off() {
    {
        std::unique_lock lock(settings_lock_);
        bool any = std::exchange(live_.profile.reverse, false);
        for (auto& [key, entry] : live_.monitors) {
            if (entry.custom) any = std::exchange(entry.custom->reverse, false) || any;
        }
        if (!any) return false;
        settings_rev.fetch_add(1);
    }
    if (before_save) before_save();
    // Saved outside the write lock, so that no engine loop waits for the disk. The copy is
    // taken once the save has its turn among the saves of every thread, so a save by another
    // writer that went first is never undone by an older copy.
    if (auto saved = settings::save(settings_file, [this] { return settings(); }); !saved) {
        logs::error("engine.reverse_off_save", saved.error());
    }
    changed();
    return true;
}

void Shared::worker_command(update::Command command) {
    auto sender = worker_sender.lock();
    if (*sender) (void)(*sender)->try_send(std::move(command));
}

std::string current_provider(Shared& shared) {
    auto models = shared.models.lock();
    if (*models && !(*models)->nudenet.cpu && !(*models)->landmarks.cpu) return std::string(gpu_provider);
    return std::string(cpu_provider);
}

void sleep_unless_stopped(std::uint64_t seconds, const Shared& shared, const std::atomic<bool>& flag) {
    using std::chrono::steady_clock;
    constexpr auto step = std::chrono::milliseconds(100);
    // Capped at about 31 years, which no wait needs, so the deadline cannot overflow.
    const auto wait = std::chrono::seconds(std::min<std::uint64_t>(seconds, 1'000'000'000));
    const steady_clock::time_point deadline = steady_clock::now() + wait;
    for (;;) {
        if (shared.stop.load() || flag.load()) return;
        const auto now = steady_clock::now();
        if (now >= deadline) return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, step));
    }
}

}  // namespace engine
