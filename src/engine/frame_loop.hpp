// A display's frame loop: one pass per frame captures the display, moves the tracks with the
// new frame, exchanges scan jobs and results with the display's detector, paints the censor
// regions through the overlay and publishes the display's problem and figures. Everything the
// loop keeps from pass to pass is in `WorkerState`, which the supervisor makes for each run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canvas/look.hpp"
#include "capture/duplicator.hpp"
#include "capture/monitor.hpp"
#include "core/error.hpp"
#include "engine/clock.hpp"
#include "engine/exchange.hpp"
#include "engine/faults.hpp"
#include "engine/pacing.hpp"
#include "engine/problem.hpp"
#include "engine/profile.hpp"
#include "engine/sources.hpp"
#include "engine/stats.hpp"
#include "motion/pyramid.hpp"
#include "settings/settings.hpp"
#include "tracker/tracker.hpp"

namespace engine {

struct Shared;

// The scans made of one unchanged frame.
struct Sweep {
    bool active = false;
    std::uint64_t frame = 0;  // the frame number the counted scans were made of
    // Successful results of that frame whose job was made with the flags below.
    std::uint32_t scans = 0;
    bool high = false;
    bool rotations = false;
};

// The paint parameters of the previous pass, to tell that the picture changed.
struct LastPaint {
    bool reverse = false;
    shape::Shape shape = shape::Shape::Box;
    canvas::Style style = canvas::Style::Black;
    std::string text;
    std::string ring_text;
};

// What the supervisor builds for one run, in the order it builds it.
struct RunParts {
    std::unique_ptr<OverlaySink> overlay;
    std::unique_ptr<FrameSource> source;
    tracker::Tracker tracker;
    capture::MonitorInfo info;
    std::size_t index = 0;
    SharedSlots slots;  // the generation's filter-window slots; the display reads `index`
    SharedStatsLog stats;
    JobSender jobs;
    ResultReceiver results;
    std::shared_ptr<const Surfaces> surfaces;
};

struct WorkerState {
    // A run's state at its initial values, starting now.
    WorkerState(RunParts parts, Instant now);

    // Owned by the supervisor for the run; dropped last, the overlay after everything else.
    std::unique_ptr<OverlaySink> overlay;
    std::unique_ptr<FrameSource> source;  // replaced whole after a capture refusal
    tracker::Tracker tracker;
    capture::MonitorInfo info;
    std::size_t index = 0;
    SharedSlots slots;
    SharedStatsLog stats;
    std::shared_ptr<const Surfaces> surfaces;
    ResultReceiver results;
    // Dropped by the supervisor when the loop has returned, which ends the detector.
    std::optional<JobSender> jobs;

    // The loop's own.
    capture::Buffers buffers;
    motion::Pyramid pyramid;   // the newest changed frame
    motion::Pyramid previous;  // the changed frame before it
    motion::Pyramid scanned;   // a copy of the one sent for scanning
    std::vector<std::uint8_t> job_quarter;  // the quarter-size copy a job carries, reused
    std::vector<canvas::Region> regions;    // of the last painted frame
    std::vector<shape::Shaped> shapes;
    Failing blocked;
    Failing interrupted;
    Faults faults;
    bool scan_outstanding = false;
    Sweep sweep;
    // Scans still allowed on an unchanged frame only to re-check tracks that are not visible.
    std::uint32_t recheck_budget = 4;
    bool discard_next = false;  // drop the next successful result unread
    Profile profile;            // stage timings of the current statistics period
    double cpu_mark = 0;        // the thread's processor time at the period's start, ms
    Instant period_start;
    std::uint32_t frames = 0;  // changed frames of the period
    std::uint32_t scans = 0;   // scan results of the period
    pacing::Smoothed smoothed;
    settings::Speed level = settings::Speed::Medium;
    Instant clock_origin;  // of the paint clock
    Instant last_sent;     // of the last job, or when the next may be counted from
    std::optional<Instant> capture_log_at;
    std::optional<Instant> scan_log_at;
    Instant last_changed;
    std::uint64_t frame_number = 0;  // new changed frames of the run
    Instant last_advance;
    bool job_high = false;  // the flags of the job in flight
    bool job_rotations = false;
    LastPaint last_paint;
    std::optional<Problem> problem;  // chosen at the last hand-over
    // Whether a frame arrived since the run began or blocking last resumed; until one has,
    // nothing tells that the display is censored.
    bool captured = false;
    // What the display showed for it until then: the problem that ended the last run (its
    // restart), then a capture failure of this run's own.
    std::optional<Problem> carried;
    bool idle_flushed = true;        // the period was handed over by an idle pass
    Duration hold{};                 // the tracker's hold time of the last active pass

    // Handles one active pass's capture outcome: failure clocks, pauses, logging, sleeps and
    // the refusal test. An error ends the run.
    core::Status after_capture(const core::Result<capture::Grab>& outcome, Instant capture_start, Shared& shared);
    // Whether Windows refuses capture with nothing on screen to explain it; after two
    // minutes of blocked or interrupted capture.
    void refusal_test(Shared& shared);
    // Takes a waiting scan result and merges it into the tracks; `merged` is set when it was.
    // An error ("detector thread stopped") ends the run.
    core::Status take_result(bool high, bool rotations, Shared& shared, bool& merged);
    // Decides on the next scan job and sends it. An error ("detector thread stopped") ends
    // the run.
    core::Status plan_job(const settings::Profile& display, settings::Speed level, bool rotations, bool scan_due,
                          const core::Result<capture::Grab>& outcome, Shared& shared);

    // The display's filter window, 0 while there is none.
    std::uintptr_t filter_window() const;
    void sleep(Duration d) const;
};

// The frame loop of one run. Returns nothing when the engine's stop flag is set on entry or at
// the end of a pass, or the generation's flag at the head of one; returns an error when the
// overlay cannot render, capture has failed for good, or the detector is gone.
core::Status worker(WorkerState& state, Shared& shared, const std::atomic<bool>& stop);

// True when the error or one of its causes is a removed or reset graphics device.
bool device_lost(const core::Error& error);

// The paint clock: milliseconds since the run's start in 32 bits that wrap.
std::uint32_t paint_clock(Duration since_start);

// The paint parameters of an active pass from the display's profile at paint clock `ms`.
canvas::Look active_look(const settings::Profile& profile, std::uint32_t ms);
// The idle pass's look, which paints nothing and clears what was painted.
canvas::Look neutral_look();

// The display's profile in `live`: its own when its entry has one, the shared one when there
// is no entry or it has none; nothing when its entry is switched off.
const settings::Profile* display_profile(const settings::Settings& live, const std::string& key);

// The tracker's hold time for a pass: the profile's hold_ms, or the time one sweep of scans
// takes plus 200 ms when that is longer; `squares` is 1 at High.
Duration hold_time(std::uint64_t hold_ms, Duration scan_interval, std::size_t squares);

}  // namespace engine
