// The settings window's life on the main thread: open a window, wait for it to close, and
// decide what comes next (the user quit, the graphics device was lost and a new window takes
// the old one's place, or a rebuilt window failed and is tried again). The loop itself is
// portable and driven through `LoopParts`; the Windows build wires it to the real window and
// the tray.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "engine/clock.hpp"
#include "engine/engine.hpp"
#include "ui/app.hpp"

namespace host {

// Where a rebuilt window goes and how it shows: the lost window's geometry, and whether the
// new one takes the focus (the user asked for the window from the tray just before).
struct Restore {
    std::optional<std::pair<float, float>> size;                    // inner size, points
    std::optional<std::pair<std::int32_t, std::int32_t>> position;  // outer top-left, pixels
    bool focus = false;
    std::uint8_t visibility = 2;  // 0 hidden, 1 minimised, 2 shown
};

// What the loop needs of the window and of the tray.
struct LoopParts {
    // Opens one settings window and returns when it has closed.
    std::function<core::Status(std::shared_ptr<std::atomic<bool>> quit, ui::WindowMode mode, ui::WindowLost lost,
                               const std::optional<Restore>& restore)>
        run_window;
    std::function<void()> clear_action;          // the tray forgets the closed window's handler
    std::function<void(std::string)> balloon;    // queues a tray balloon
    std::function<bool()> shell_quit;            // the tray's Quit was chosen
    std::function<bool()> take_pending_open;     // an open request waits (read and cleared)
    std::function<std::optional<engine::Instant>()> last_open;  // the tray's last open request
    engine::Clock clock;
    std::function<void(engine::Duration)> sleep;
    // Where the loop's reports go; left empty, to the process's log (`logs::error` and the
    // "panic" report of `logs::report_panic`).
    std::function<void(std::string_view scope, const core::Error& error)> log_error;
    std::function<void(std::exception_ptr failure)> report_panic;
};

// Waits `duration`, looking at the tray's quit flag at least every 250 ms; true when it is set.
bool wait_or_quit(const LoopParts& parts, engine::Duration duration);

// Runs settings windows until the user quits (success) or the first window fails (its error).
core::Status run_loop(const LoopParts& parts, bool minimized);

// Windows build only, below.

// What tests change about a real window: the device's answers, frames kept for reading back,
// and a look at the App and its window after each pass.
struct WindowSeams {
    std::function<std::int32_t(const char* call, std::int32_t result)> device_result;
    bool keep_frames = false;
    std::function<void(ui::App& app, void* window)> after_pass;  // window: the gui::Window
    // The close gate cannot be installed, as when the system refuses the window's subclass.
    bool refuse_close_gate = false;
};

// Opens the settings window and runs it until it closes. Fails when the window or its graphics
// cannot start or fail while running: the window shell's error, whole and with its codes,
// under "window system error".
core::Status run_window(std::shared_ptr<engine::Engine> engine, std::shared_ptr<std::atomic<bool>> quit,
                        ui::WindowMode mode, ui::WindowLost lost, const std::optional<Restore>& restore,
                        const WindowSeams& seams = {});

// The loop over the real window and the tray (shell::HANDS, shell::balloon).
core::Status window_loop(std::shared_ptr<engine::Engine> engine, bool minimized);

}  // namespace host
