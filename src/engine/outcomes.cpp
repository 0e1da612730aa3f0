// What an active pass does with its capture outcome: the failure runs it starts and ends, the
// pauses that keep blocked time off the failure clocks, the sleeps that pace failing passes,
// and the test that tells a refusal by Windows from a lock screen or a fullscreen app.
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "engine/frame_loop.hpp"
#include "engine/shared.hpp"
#include "log/log.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;
using capture::Grab;

// User notification states that explain a refused capture: no user present, busy, a
// full-screen Direct3D app, presentation mode and a Windows Store app in full screen.
bool explains_refusal(std::uint32_t state) {
    return state == 1 || state == 2 || state == 3 || state == 4 || state == 7;
}

bool is_frame(const core::Result<Grab>& outcome) {
    return outcome && (*outcome == Grab::Changed || *outcome == Grab::ChangedHalf || *outcome == Grab::Unchanged);
}

bool is(const core::Result<Grab>& outcome, Grab grab) { return outcome && *outcome == grab; }

}  // namespace

bool device_lost(const core::Error& error) {
    const auto code = error.hresult();
    return code && (*code == 0x887A0005u || *code == 0x887A0007u);  // DXGI_ERROR_DEVICE_REMOVED, _RESET
}

core::Status WorkerState::after_capture(const core::Result<Grab>& outcome, Instant capture_start, Shared& shared) {
    Instant now = shared.clock.now();
    faults.catch_up(now);

    const bool paused = is(outcome, Grab::Blocked) || is(outcome, Grab::Interrupted);
    if (!is(outcome, Grab::Blocked)) blocked.since.reset();
    if (is_frame(outcome) || is(outcome, Grab::NoFrame)) faults.capture.since.reset();
    if (is_frame(outcome)) {
        captured = true;
        carried.reset();
        interrupted.since.reset();
        faults.read.since.reset();
    }

    if (!outcome && device_lost(outcome.error())) {
        // Kept as a context over the capture error, so the code stays with what ends the run.
        return core::fail(core::Error(outcome.error()).context("the GPU used for screen capture was removed or reset"));
    }
    if (faults.capture.active_for(10s, now)) {
        return core::fail(fmt::format("screen capture kept failing for {} s: {}", 10, faults.capture.error));
    }
    if (faults.read.active_for(10s, now)) {
        return core::fail(fmt::format("screen capture kept failing for {} s: {}", 10, faults.read.error));
    }

    if (!outcome) {
        if (!capture_log_at || now - *capture_log_at >= 10s) {
            logs::error("worker.capture", outcome.error(), logs::Json{{"monitor", info.device}});
            capture_log_at = now;
        }
        faults.capture.fail(outcome.error().text(), now);
        sleep(250ms);
    } else {
        switch (*outcome) {
            case Grab::Changed:
            case Grab::ChangedHalf:
            case Grab::Unchanged:
                break;
            case Grab::NoFrame:
                // A call that did not wait must not let the loop spin.
                if (shared.clock.now() - capture_start < 2ms) sleep(5ms);
                break;
            case Grab::Blocked:
                if (!blocked.since) {
                    blocked.since = now;
                    blocked.error.clear();
                }
                sleep(250ms);
                break;
            case Grab::Interrupted:
                sleep(interrupted.active() ? 50ms : 5ms);
                if (!interrupted.since) {
                    interrupted.since = shared.clock.now();
                    interrupted.error.clear();
                }
                break;
        }
    }

    now = shared.clock.now();
    faults.catch_up(now);

    if (!blocked.active() && !interrupted.active()) {
        faults.work_paused.reset();
    } else if (!faults.work_paused) {
        faults.work_paused = capture_start;
    }
    const auto reset_refusal = [this] {
        faults.refused_since.reset();
        faults.refused_seen.reset();
        faults.notify_ok = 2;
        faults.refused = false;
    };
    if (paused) {
        if (!faults.refused_since) faults.refused_since = capture_start;
        faults.refused_seen = now;
        if (!faults.capture_paused) faults.capture_paused = capture_start;
    } else if (is_frame(outcome)) {
        reset_refusal();
        faults.capture_paused.reset();
    } else {
        // An error or no frame: a short break in a blocked stretch keeps its refusal clock.
        if (!faults.refused_seen || now - *faults.refused_seen >= 2s) reset_refusal();
        faults.capture_paused.reset();
    }

    if (paused) refusal_test(shared);
    return {};
}

void WorkerState::refusal_test(Shared& shared) {
    const Instant now = shared.clock.now();
    if (faults.refused || !faults.refused_since || now - *faults.refused_since < 120s) return;
    if (faults.notify_ok == 2 || now - faults.checked_at >= 30s) {
        faults.checked_at = now;
        const DesktopCheck check = surfaces->desktop ? surfaces->desktop() : DesktopCheck{};
        if (check.notification_state) {
            faults.notify_ok = 1;
            faults.notify_state = *check.notification_state;
        } else {
            faults.notify_ok = 0;
        }
        faults.desktop = check.desktop;
    }
    const bool refused = faults.desktop == 1 && faults.notify_ok == 1 && !explains_refusal(faults.notify_state);
    if (!refused) {
        faults.refused = false;
        return;
    }
    faults.refused = true;
    stats->lock()->refused = true;
    logs::error("worker.capture_refused",
                core::Error("Windows keeps refusing screen capture here, and no lock screen or fullscreen app explains it"),
                logs::Json{{"monitor", info.device}});
    // A fresh duplication is the one thing that may bring capture back; when it cannot be made
    // the old one stays.
    if (surfaces->source) {
        if (auto fresh = surfaces->source(info)) {
            source.reset();
            source = std::move(*fresh);
        }
    }
}

}  // namespace engine
