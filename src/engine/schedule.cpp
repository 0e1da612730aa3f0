// The frame loop's side of the scan exchange: taking a result into the tracks, and deciding
// when the next job goes out, so that a screen that does not change is scanned only until one
// sweep over it is complete.
#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/frame_loop.hpp"
#include "engine/shared.hpp"
#include "log/log.hpp"
#include "vision/parts/parts.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;
using capture::Grab;

constexpr const char* detector_gone = "detector thread stopped";

double ms_since(Instant start, Instant end) { return std::chrono::duration<double, std::milli>(end - start).count(); }

std::uint32_t sweep_squares(bool high, std::size_t width, std::size_t height) {
    return high ? 1u : static_cast<std::uint32_t>(vision::parts::squares(width, height).size());
}

bool some_track_hidden(const tracker::Tracker& tracker) {
    return std::any_of(tracker.tracks.begin(), tracker.tracks.end(), [](const tracker::Track& t) { return !t.visible; }) ||
           std::any_of(tracker.faces.begin(), tracker.faces.end(), [](const tracker::FaceTrack& f) { return !f.visible; });
}

}  // namespace

core::Status WorkerState::take_result(bool high, bool rotations, Shared& shared, bool& merged) {
    ScanResult result;
    switch (results.try_recv(result)) {
        case core::RecvStatus::empty:
            return {};
        case core::RecvStatus::disconnected:
            return core::fail(detector_gone);
        case core::RecvStatus::received:
            break;
    }
    const Instant now = shared.clock.now();
    scan_outstanding = false;
    buffers.half = std::move(result.half);
    job_quarter = std::move(result.quarter);
    ++scans;
    profile.absorb(result.profile);

    if (!result.result) {
        discard_next = false;
        sweep.scans = 0;
        if (!scan_log_at || now - *scan_log_at >= 10s) {
            logs::error("worker.scan", result.result.error(), logs::Json{{"monitor", info.device}});
            scan_log_at = now;
        }
        faults.scan.fail(result.result.error().text(), now);
        // Scans that have failed for a while are given a second's rest on top of the interval.
        if (faults.scan.active_for(10s, now)) last_sent = now + 1s;
        return {};
    }
    if (discard_next) {
        // Made before censoring was paused: its tracks would come back from the past.
        discard_next = false;
        return {};
    }

    vision::parts::Scanned& scan = *result.result;
    faults.scan.since.reset();
    pacing::smooth(smoothed, result.profile, result.squares, result.face_ms);
    tracker.mark_unseen(scan.held, now);
    const auto since = static_cast<std::uint32_t>(frame_number - result.frame);
    tracker.merge(scan.detections, scanned, pyramid, since, now);
    tracker.merge_faces(scan.faces, scanned, pyramid, since, now);

    if (!sweep.active || sweep.frame != result.frame) {
        sweep.active = true;
        sweep.frame = result.frame;
        sweep.scans = 0;
        recheck_budget =
            std::max<std::uint32_t>(4, sweep_squares(high, source->width(), source->height()) * (rotations ? 3 : 1));
    }
    if (job_high == sweep.high && job_rotations == sweep.rotations) ++sweep.scans;
    merged = true;
    return {};
}

core::Status WorkerState::plan_job(const settings::Profile& display, settings::Speed level, bool rotations,
                                   bool scan_due, const core::Result<Grab>& outcome, Shared& shared) {
    const bool high = level == settings::Speed::High;
    const bool with_half = outcome && *outcome == Grab::ChangedHalf;
    Instant now = shared.clock.now();

    if (blocked.active() || faults.capture.active() || interrupted.active() || with_half) {
        // The half-size copy came with this pass's capture, or capture is not to be trusted.
        if (!(with_half && scan_due)) return {};
    } else {
        if (!scan_due || faults.read.active() || scan_outstanding) return {};
        bool unfinished = false;
        bool recheck = false;
        if (sweep.active && sweep.frame == frame_number) {
            // Nothing new since the last scanned frame: go on only while the sweep over it is
            // incomplete, a track is held unseen, or a hidden track may be re-checked.
            const std::uint32_t period =
                vision::parts::scan_period(source->width(), source->height(), high, rotations);
            unfinished = now - last_changed >= 1s && sweep.scans < period;
            recheck = recheck_budget > 0 && some_track_hidden(tracker);
            if (!tracker.holding_unseen() && !unfinished && !recheck) return {};
        }
        const core::Result<bool> read = source->read_half(buffers);
        now = shared.clock.now();
        if (!read) {
            if (!capture_log_at || now - *capture_log_at >= 10s) {
                logs::error("worker.read_half", read.error(), logs::Json{{"monitor", info.device}});
                capture_log_at = now;
            }
            faults.read.fail(read.error().text(), now);
            last_sent = now;
            return {};
        }
        if (!*read) return {};
        const std::size_t quarter = (source->width() / 4) * (source->height() / 4) * 4;
        if (buffers.quarter.size() != quarter) return {};
        if (recheck && !unfinished) --recheck_budget;
    }

    const Instant copy_start = shared.clock.now();
    job_quarter.assign(buffers.quarter.begin(), buffers.quarter.end());
    scanned = pyramid;
    profile.add(Stage::submit_copy, ms_since(copy_start, shared.clock.now()));

    ScanJob job;
    job.half = std::move(buffers.half);
    buffers.half.clear();
    job.quarter = std::move(job_quarter);
    job_quarter.clear();
    job.request.parts = display.parts;
    job.request.min_score = display.threshold;
    job.request.include_covered = display.include_covered;
    job.request.rotations = rotations;
    job.request.single = high;
    job.priors = tracker.priors();
    job.held = tracker.held_boxes();
    job.width = source->width();
    job.height = source->height();
    job.frame = frame_number;
    if (!jobs || jobs->try_send(std::move(job)) != core::SendStatus::sent) return core::fail(detector_gone);
    scan_outstanding = true;
    job_high = high;
    job_rotations = rotations;
    last_sent = shared.clock.now();
    return {};
}

}  // namespace engine
