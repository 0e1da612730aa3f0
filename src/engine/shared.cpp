// The shared state's own operations: the change and balloon callbacks, turning reverse mode
// off, the update worker's commands and the provider text.
#include "engine/shared.hpp"

#include <utility>

#include "log/log.hpp"
#include "paths/paths.hpp"
#include "settings/file.hpp"

namespace engine {

Shared::Shared(settings::Settings live, std::filesystem::path models_dir, Clock clock)
    : Live(std::move(live), std::move(clock)),
      models_dir(std::move(models_dir)),
      settings_file(paths::env_dir("APPDATA") / "settings.json"),
      save_file([](const std::filesystem::path& file, const std::function<settings::Settings()>& current) {
          return settings::save(file, current);
      }) {}

Shared::~Shared() {
    // Only an updater thread that is still installing can be left; the process is ending.
    if (auto updater_thread = updater.lock(); *updater_thread && (*updater_thread)->thread.joinable()) {
        (*updater_thread)->thread.detach();
    }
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
        // The change and its save are one step for the quit's last save: it waits for both, and
        // once it has begun the hotkey changes nothing.
        std::lock_guard changing(change_turn_);
        if (changes_ended_) return false;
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
        // Saved outside the write lock, so that no engine loop waits for the disk; a failure
        // stays marked for the settings window, or the quit, to save again.
        (void)save_settings("engine.reverse_off_save");
    }
    changed();
    return true;
}

void Shared::last_save(std::string_view scope) {
    {
        std::lock_guard changing(change_turn_);
        if (changes_ended_) return;
        changes_ended_ = true;
    }
    if (settings_unsaved.load()) (void)save_settings(scope);
    {
        std::lock_guard done(last_save_mutex_);
        last_save_done_ = true;
    }
    last_save_made_.notify_all();
}

bool Shared::wait_last_save(Duration bound) {
    std::unique_lock done(last_save_mutex_);
    return last_save_made_.wait_for(done, bound, [this] { return last_save_done_; });
}

core::Status Shared::save_settings(std::string_view scope) {
    // Read before the turn is taken, so that nothing a clock runs (tests land other writers
    // there) waits on the turn.
    const Instant started = clock.now();
    std::lock_guard turn(save_turn_);
    // The copy is taken once the save has its turn among the saves of every thread, so a save
    // by another writer that went first is never undone by an older copy, and a save that
    // succeeds has written the live settings.
    core::Status saved = save_file(settings_file, [this] { return settings(); });
    if (saved) {
        settings_unsaved.store(false);
        save_failed_at.set(std::nullopt);
    } else {
        logs::error(scope, saved.error());
        save_failed_at.set(started);
        settings_unsaved.store(true);
    }
    return saved;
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

}  // namespace engine
