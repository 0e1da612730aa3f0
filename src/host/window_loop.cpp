#include "host/window_loop.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "log/log.hpp"
#include "log/panic.hpp"

namespace host {

namespace {

using namespace std::chrono_literals;

constexpr engine::Duration quit_poll = 250ms;
constexpr engine::Duration rebuild_spacing = 2s;
constexpr engine::Duration retry_wait = 5s;
constexpr std::chrono::seconds recent_open{3};

// A rebuilt window whose code failed: censoring goes on, but no window is built again. Each
// time the user asks for the window they are told why it does not come.
void failure_wait(const LoopParts& parts) {
    parts.clear_action();
    for (;;) {
        if (parts.shell_quit()) return;
        if (parts.take_pending_open())
            parts.balloon(
                "Pixelshroud is still censoring, but its window couldn't open after the graphics card reset. "
                "Quit from the tray icon and start Pixelshroud again.");
        parts.sleep(quit_poll);
    }
}

}  // namespace

bool wait_or_quit(const LoopParts& parts, engine::Duration duration) {
    const engine::Instant deadline = parts.clock.now() + duration;
    for (engine::Instant now = parts.clock.now(); now < deadline; now = parts.clock.now()) {
        if (parts.shell_quit()) return true;
        parts.sleep(std::min(deadline - now, quit_poll));
    }
    return parts.shell_quit();
}

core::Status run_loop(const LoopParts& parts, bool minimized) {
    const auto quit = std::make_shared<std::atomic<bool>>(false);
    std::optional<Restore> restore;
    bool rebuild_logged = false;
    for (;;) {
        const engine::Instant created = parts.clock.now();
        const std::uint8_t visibility = restore ? restore->visibility : (minimized ? 0 : 2);
        const ui::WindowMode mode = std::make_shared<engine::Guarded<std::uint8_t>>(visibility);
        const ui::WindowLost lost;

        core::Status ended;
        if (!restore) {
            // The first window is not guarded: a failure inside it is the crash reporter's.
            ended = parts.run_window(quit, mode, lost, restore);
        } else {
            try {
                ended = parts.run_window(quit, mode, lost, restore);
            } catch (...) {
                // Reported as every thread's unexpected failure is, before the wait begins.
                if (parts.report_panic) parts.report_panic(std::current_exception());
                else logs::report_panic(std::current_exception());
                failure_wait(parts);
                return {};
            }
        }
        parts.clear_action();

        if (quit->load() || parts.shell_quit()) return {};
        if (lost.lost->load()) {
            const ui::SavedGeometry saved = lost.saved->get();
            Restore next{saved.size, saved.position, false, saved.visibility};
            const engine::Instant now = parts.clock.now();
            if (auto last = parts.last_open(); last && (*last > now || engine::whole_seconds(*last, now) < recent_open)) {
                next.focus = true;
                next.visibility = 2;
            }
            restore = next;
            // A new window no sooner than 2 s after the last one was started: a device that
            // keeps failing does not make windows flicker.
            const engine::Duration since = now - created;
            if (since < rebuild_spacing && wait_or_quit(parts, rebuild_spacing - since)) return {};
            continue;
        }
        if (ended) return {};
        if (!restore) return ended;
        if (!rebuild_logged) {
            if (parts.log_error) parts.log_error("ui.window_rebuild", ended.error());
            else logs::error("ui.window_rebuild", ended.error());
            rebuild_logged = true;
        }
        if (wait_or_quit(parts, retry_wait)) return {};
    }
}

}  // namespace host
