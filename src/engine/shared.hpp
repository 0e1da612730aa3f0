// The engine's one shared state for the whole process: the live settings, clock and flags every
// engine loop polls (engine::Live), the detection models behind the models mutex, the
// per-display records, and the update records kept for the settings window and the updater.
// Reference-counted; it outlives every thread that holds it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "engine/clock.hpp"
#include "engine/guarded.hpp"
#include "engine/live.hpp"
#include "engine/monitor_stats.hpp"
#include "engine/threads.hpp"
#include "settings/settings.hpp"
#include "update/records/available.hpp"
#include "update/records/command.hpp"
#include "updater/records/ready.hpp"
#include "vision/parts/parts.hpp"

namespace engine {

inline constexpr std::string_view gpu_provider = "GPU (DirectML)";
inline constexpr std::string_view cpu_provider = "CPU";

// The detection models' state as the settings window shows it.
struct DetectionState {
    enum class Kind : std::uint8_t {
        Loading,  // no models yet, or a reload is replacing them
        Ready,    // `text` is the provider, "GPU (DirectML)" or "CPU"
        Failed,   // the boot failed; `text` is its error's outermost message
    };
    Kind kind = Kind::Loading;
    std::string text;
    // Ready only: the outermost message of the last model reload that failed, while the
    // models loaded before it keep working; cleared by the next successful load.
    std::optional<std::string> reload_failure;

    static DetectionState loading() { return {}; }
    static DetectionState ready(std::string provider, std::optional<std::string> reload_failure = {}) {
        return {Kind::Ready, std::move(provider), std::move(reload_failure)};
    }
    static DetectionState failed(std::string message) { return {Kind::Failed, std::move(message), {}}; }

    friend bool operator==(const DetectionState&, const DetectionState&) = default;
};

// The updater thread the update button started, and the flag it sets as its last act, so the
// button can tell a finished thread from a running one without waiting for it.
struct UpdaterThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

struct Shared : Live {
    // The state as the start-up code builds it: `live` becomes the live settings, blocking
    // starts as its start_blocking, the detection state Loading, everything else empty.
    Shared(settings::Settings live, std::filesystem::path models_dir, Clock clock = {});
    ~Shared();
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // Calls the installed change callback, if any, under its mutex.
    void changed();
    // Hands a tray balloon's text to the installed balloon callback, if any.
    void balloon(const std::string& text);

    // Turns reverse mode off in the shared profile and in every display's own profile. When
    // anything was on: raises `settings_rev`, saves the live settings after the write lock is
    // released (`save_settings`, a failure logged as "engine.reverse_off_save"), calls `changed`
    // and returns true.
    bool reverse_off();

    // Saves the live settings to `settings_file`, as they are once this save has its turn among
    // the saves of every thread. A save that fails is logged under `scope` and sets
    // `settings_unsaved` and `save_failed_at`; only a save that wrote the live settings clears
    // them. Every save of the live settings goes through here, the windows' and the engine's.
    core::Status save_settings(std::string_view scope);

    // The quit's last save, made once the settings window has made its closing save and before
    // this copy stops being the running one. A hotkey's change still under way is waited for,
    // its save included; every later one is refused (`reverse_off` then changes nothing), so
    // no change reaches the live settings that this save does not cover. A save that failed
    // (the hotkey's, a window's) is then tried once more. Afterwards `wait_last_save` returns.
    // Only the first call does anything.
    void last_save(std::string_view scope);
    // Waits until `last_save` has saved or failed, for at most `bound`; whether it had.
    bool wait_last_save(Duration bound);

    // Sends a command to the update worker; dropped without a word while the worker has not
    // started or has ended.
    void worker_command(update::Command command);

    // Set once at construction.
    const std::filesystem::path models_dir;  // the program folder's "models"
    // Where the live settings are saved; the user's settings.json unless set otherwise before
    // any thread uses this record.
    std::filesystem::path settings_file;
    // Runs in `reverse_off` between the change and its save. Empty but in tests, which land
    // another writer's save there; set before any thread uses this record.
    std::function<void()> before_save;
    // Writes settings.json: `settings::save`, but in tests, which keep the file in memory and
    // refuse saves at will; set before any thread uses this record.
    std::function<core::Status(const std::filesystem::path& file, const std::function<settings::Settings()>& current)>
        save_file;

    std::atomic<std::uint64_t> settings_rev{0};  // settings changes made by the engine itself
    // settings.json is older than the live settings: a save failed (the hotkey's, a window's)
    // and none has written them since. Kept here rather than by a window, so that neither a
    // window taking the engine's settings over nor a rebuilt window forgets it: whichever
    // window is open saves again, and so does the quit. Changed by `save_settings` alone.
    std::atomic<bool> settings_unsaved{false};
    // When the last save failed, while `settings_unsaved`; the windows wait a while before
    // they try again.
    Guarded<std::optional<Instant>> save_failed_at;

    // Kept for the update subsystem; the engine never reads them.
    Guarded<std::optional<core::Sender<update::Command>>> worker_sender;
    Guarded<std::optional<update::Available>> offer;
    Guarded<std::optional<updater::Ready>> ready;
    Guarded<std::optional<std::string>> unfinished_update;
    Guarded<std::optional<UpdaterThread>> updater;
    std::atomic<bool> download_active{false};
    std::atomic<bool> downloading{false};

    Guarded<DetectionState> detection;
    Guarded<std::vector<MonitorStats>> stats;  // one per display, in layout order

    // A detector holds this mutex for a whole scan, so scans of all displays take turns and a
    // model swap waits for the running scan.
    Guarded<std::optional<vision::parts::Models>> models;
    Guarded<std::optional<bool>> loaded_gpu;  // the GPU setting the models were built with
    // The body-part detector or the 224 face reader of the last load runs on the processor.
    std::atomic<bool> cpu_fallback{false};
    std::mutex reload_lock;  // held for the whole of a model reload
    Guarded<std::optional<Instant>> last_auto_reload;
    std::atomic<std::uint32_t> auto_reloads{0};  // since the last successful scan

    Guarded<std::function<void()>> on_change;  // installed by the settings window's creator
    // Installed by the tray; queues a notification balloon and never waits on the engine.
    Guarded<std::function<void(const std::string&)>> on_balloon;

    // Threads started by engine threads (the layout watcher), joined by `Engine::stop` after
    // the engine's own threads.
    ThreadList threads;
    // Automatic model reloads started by detectors, joined by `Engine::stop` last, once no
    // detector is left to start another.
    ThreadList reloads;

    std::atomic<bool> booted{false};

  private:
    // Held across a save and the marks it leaves, so that the marks follow the saves' order.
    std::mutex save_turn_;
    // Held by a hotkey's change across its save, and by `last_save` while it ends the changes.
    std::mutex change_turn_;
    bool changes_ended_ = false;  // guarded by change_turn_
    std::mutex last_save_mutex_;
    std::condition_variable last_save_made_;
    bool last_save_done_ = false;  // guarded by last_save_mutex_
};

// "GPU (DirectML)" when models are loaded and neither the body-part detector nor the 224 face
// reader runs on the processor; "CPU" otherwise, also before any load. Takes the models mutex.
std::string current_provider(Shared& shared);

}  // namespace engine
