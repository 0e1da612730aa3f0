// The start-up function: one running copy per logon, then everything else brought to life in
// its order, the settings window's loop, and the shutdown that fits how the loop ended. Every
// step that touches Windows or starts a thread is a seam, so the order and the decisions
// between the steps are the same code in the program and in the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "engine/clock.hpp"
#include "engine/engine.hpp"
#include "engine/shared.hpp"
#include "log_text/text.hpp"
#include "main/switches.hpp"
#include "settings/settings.hpp"

namespace entry {

// What creating the single-instance mutex found.
enum class Claim {
    only,         // created: no other copy holds it
    held,         // it already existed
    unavailable,  // it could not be created
};

// How long a start whose mutex was taken looks for the running copy's tray window, and how
// often.
inline constexpr std::chrono::seconds search_time{5};
inline constexpr std::chrono::milliseconds search_step{250};

struct InstanceSearch {
    // One search: true when the running copy's tray window was found and told to show the
    // settings window (a copy that answers that it is quitting is not the running copy).
    std::function<bool()> find_and_show;
    // True when the copy that held the single-instance mutex has given it up (it is quitting,
    // or it ended without a word) and this start has taken it.
    std::function<bool()> take_over;
    std::function<engine::Instant()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// How a search for the running copy ended.
enum class Search {
    told,        // its tray window was found and told to show the settings window
    taken_over,  // it gave up being the running instance, and this start now is
    unanswered,  // no tray window answered in 5 s
};

// Searches at once and then every 250 ms until 5 s have passed.
Search search_running_copy(const InstanceSearch& search);

// The steps of a start, in the order `gui` takes them.
struct Steps {
    std::function<Claim()> claim_instance;
    InstanceSearch search;
    // Writes an event line (`logs::event` in the program).
    std::function<void(std::string_view key, logs::Json fields)> event;
    // The Windows build number for "app.started", when it can be read.
    std::function<std::optional<std::uint32_t>()> windows_build;
    // Starts the log trimmer; it is never joined.
    std::function<void()> start_trimmer;
    std::function<settings::Settings()> load_settings;
    // The models folder beside the program.
    std::function<std::filesystem::path()> models_dir;
    // Starts the boot and sound threads, which the handle keeps.
    std::function<std::shared_ptr<engine::Engine>(std::shared_ptr<engine::Shared>)> start_engine;
    // Connects the engine's balloons to the tray and starts the tray thread; never joined.
    std::function<void(std::shared_ptr<engine::Shared>)> start_tray;
    // Settles the update note files, then starts the update worker and the installer
    // clean-up; never joined.
    std::function<void(std::shared_ptr<engine::Shared>, const std::optional<std::string>& update_stopped)> start_updates;
    // The settings window's loop: success after a quit, or the first window's error.
    std::function<core::Status(std::shared_ptr<engine::Engine>, bool minimized)> window_loop;
    // Stops being found as the running instance: the tray window deletes its icon and closes
    // (waited for at most 2 s) and the single-instance mutex is given up. Run when the engine
    // begins to stop after a quit, once the settings are saved.
    std::function<void()> leave_instance;
    // Deletes the tray icon (when the tray window exists).
    std::function<void()> remove_tray_icon;
    // Tells the tray window to delete its icon and close, waiting at most 2 s; a tray thread
    // that makes its window only afterwards destroys it at once.
    std::function<void()> close_tray;
};

struct Outcome {
    // Success after a quit or when the running copy was told; the first window's error.
    core::Status status;
    // After the first window failed, the engine that is still running: it must outlive the
    // error box, and dropping the last handle would stop it.
    std::shared_ptr<engine::Engine> running;
};

// The fields of "app.started".
logs::Json started_fields(std::optional<std::uint32_t> windows_build);

Outcome gui(const Switches& switches, const Steps& steps);

// Ends the process with the code once the standard streams are flushed, without running
// static destructors: the detached threads (tray, log trimmer, update worker, clean-up) may
// still be using process-wide state, and the process ends them before anything is torn down.
[[noreturn]] void leave(int code);

}  // namespace entry
