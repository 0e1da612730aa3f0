// The frame loop's passes: the active pass from capture to paint, the idle pass of a display
// that is not censored, the choice of the display's problem and the statistics hand-over.
#include "engine/frame_loop.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "engine/monitor_stats.hpp"
#include "engine/shared.hpp"
#include "engine/thread_time.hpp"
#include "log/log.hpp"
#include "vision/parts/parts.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;
using canvas::Style;
using capture::Grab;

double ms_between(Instant start, Instant end) { return std::chrono::duration<double, std::milli>(end - start).count(); }

// An end at or before the start counts as no time, so the tracker is not handed a negative step.
float seconds_between(Instant start, Instant end) {
    return end > start ? std::chrono::duration<float>(end - start).count() : 0.0f;
}

// Every style but these reads the captured picture.
bool reads_frame(Style style) {
    return style != Style::Black && style != Style::Static && style != Style::Hazard && style != Style::BrandBlock;
}

// Styles and borders that move on their own, so that regions on screen are repainted every pass.
bool animated(const settings::Profile& profile) {
    return profile.style == Style::Scanlines || profile.style == Style::Static || profile.style == Style::Glitch ||
           profile.style == Style::SignalLoss || profile.border == canvas::Border::Rainbow ||
           profile.border == canvas::Border::GlitchFrame;
}

bool moving_text(canvas::TextEffect effect) {
    return effect == canvas::TextEffect::Glitch || effect == canvas::TextEffect::Ticker ||
           effect == canvas::TextEffect::Decode;
}

// Part milliseconds are dropped and the result is held to what 32 bits can carry: 1.9 ms gives 1,
// a negative duration gives 0, and anything above 4294967295 ms gives that value instead of
// wrapping.
std::uint32_t whole_ms(Duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::uint32_t>::max()));
}

// A failed capture matches no grab, so callers can test the outcome without checking for an error
// first.
bool is(const core::Result<Grab>& outcome, Grab grab) { return outcome && *outcome == grab; }

// The period's figures and stage times go to the display's statistics record.
void hand_over(WorkerState& s, double seconds, const std::optional<Problem>& problem, bool active,
               Duration interval) {
    auto record = s.stats->lock();
    record->add_period(seconds, s.frames, s.scans, s.profile);
    // An idle hand-over adds only the period's figures; the faults, the refusal flag and the scan
    // interval in the record stay as the last active hand-over left them.
    if (!active) return;
    if (problem) record->faults.insert(std::string(problem->name()));
    record->refused = s.faults.refused;
    record->scan_interval_ms = whole_ms(interval);
}

// Adds the processor time used since the mark and moves the mark, so successive samples do not
// overlap. It has to run before hand_over, which passes on the profile the sample goes into.
void take_cpu_sample(WorkerState& s) {
    const double cpu = thread_cpu_ms();
    s.profile.add(Stage::loop_cpu, std::max(0.0, cpu - s.cpu_mark));
    s.cpu_mark = cpu;
}

core::Status idle_pass(WorkerState& s, Shared& shared) {
    // The tracks go first and an empty picture is painted next, so nothing stays covered while the
    // display is idle. If that render fails, the run ends before any of the state below is reset.
    s.tracker.clear();
    if (auto painted = s.overlay->render({}, {}, {}, neutral_look()); !painted) return painted;

    s.buffers = {};
    s.pyramid = {};
    s.previous = {};
    s.scanned = {};
    s.job_quarter = {};
    s.regions = {};
    s.shapes = {};

    const Instant now = shared.clock.now();
    s.blocked.clear();
    s.interrupted.clear();
    s.faults.capture.clear();
    s.faults.read.clear();
    s.faults.scan.clear();
    s.faults.notify_ok = 2;
    s.faults.capture_paused.reset();
    s.faults.work_paused.reset();
    s.faults.refused_since.reset();
    // A standing refusal survives the pause, but its time of sighting moves to now on every idle
    // pass, so time spent idle does not count towards it.
    s.faults.refused_seen = s.faults.refused ? std::optional<Instant>(now) : std::nullopt;
    // Blocking resumes as afresh: capture must show again that it works.
    s.captured = false;
    s.carried.reset();
    s.problem.reset();

    set_problem(shared, s.index, s.info, std::nullopt);

    s.sweep = Sweep{};
    s.recheck_budget = 4;
    // A job still out was made before the pause; its result is dropped when it comes.
    s.discard_next = s.scan_outstanding;

    // Only the first idle pass after an active one hands over the unfinished period. The flag
    // starts out true, so a run that begins idle has nothing to hand over, and active_pass clears
    // it again.
    if (!s.idle_flushed) {
        s.idle_flushed = true;
        take_cpu_sample(s);
        hand_over(s, std::chrono::duration<double>(now - s.period_start).count(), std::nullopt, false, {});
        s.frames = 0;
        s.scans = 0;
        s.profile = Profile{};
    }
    // Both marks move on every idle pass, so the first active period after a pause covers neither
    // the idle time nor the processor time spent in it.
    s.period_start = now;
    s.cpu_mark = thread_cpu_ms();
    // Sets the idle loop's pace: at about 20 passes a second, blocking that is switched back on is
    // noticed within roughly 50 ms.
    s.sleep(50ms);
    return {};
}

// A problem of the run's own that keeps the display from being censored.
std::optional<Problem> own_problem(const WorkerState& s, bool stuck, Instant now) {
    // The first match wins, so the order here is the order of importance: a refusal hides a
    // blocked capture, and any capture trouble hides a failing detection. The 3 s waits keep short
    // interruptions from being shown.
    if (s.faults.refused) return Problem::capture_refused();
    if (s.blocked.active_for(3s, now)) return Problem::capture_blocked();
    // The grace for a passing failure is for capture that has worked in this run; before any
    // frame, a failing capture is all there is to tell.
    if (s.faults.capture.active_for(s.captured ? Duration(3s) : Duration::zero(), now)) {
        return Problem::capture_failing(s.faults.capture.error);
    }
    if (s.faults.read.active_for(3s, now)) return Problem::capture_failing(s.faults.read.error);
    if (s.interrupted.active_for(3s, now)) return Problem::capture_interrupted();
    if (s.faults.scan.active_for(3s, now)) return Problem::detection_failing(s.faults.scan.error);
    // Comes last, so a scan error that has lasted 3 s is reported with its own text rather than as
    // an unfinished scan.
    if (stuck) {
        return Problem::detection_failing(
            fmt::format("a scan has not finished in {} s", whole_seconds(s.last_sent, now).count()));
    }
    return std::nullopt;
}

// Picks one problem in three steps: the run's own, then the one carried over while no frame has
// arrived, then an overlay that is not excluded. Nothing is returned when none applies.
std::optional<Problem> choose_problem(WorkerState& s, bool stuck, Instant now) {
    if (std::optional<Problem> own = own_problem(s, stuck, now)) {
        // Until a frame arrives, a failing capture stays what the display shows.
        if (!s.captured) {
            // The run's own finding replaces what was carried from the last run. Only a failing
            // capture is kept on; any other kind leaves nothing carried, so it disappears once it
            // no longer holds.
            s.carried.reset();
            if (own->kind == Problem::Kind::capture_failing) s.carried = own;
        }
        return own;
    }
    if (!s.captured && s.carried) return s.carried;
    if (!s.overlay->excluded()) return Problem::overlay_visible();
    return std::nullopt;
}

void publish_period(WorkerState& s, Shared& shared, Duration interval, settings::Speed level) {
    const Instant now = shared.clock.now();
    const bool paused_problem = s.problem && (s.problem->kind == Problem::Kind::capture_blocked ||
                                              s.problem->kind == Problem::Kind::capture_interrupted);
    // A capture that fails before the run's first frame is told at once, not at the period's end.
    const bool unshown_failure = !s.captured && !s.problem && s.faults.capture.active();
    // A period ends after 2 s, on a first capture failure not yet shown, or when a shown blocked
    // or interrupted problem no longer holds. The last case clears the message at once instead of
    // leaving it up to 2 s too long.
    const bool due = now - s.period_start >= 2s || unshown_failure ||
                     (paused_problem && !s.blocked.active_for(3s, now) && !s.interrupted.active_for(3s, now));
    if (!due) return;

    take_cpu_sample(s);
    const double period = std::max(0.0, std::chrono::duration<double>(now - s.period_start).count());
    s.faults.catch_up(now);

    // Stuck means a job has been out for 10 s. The check runs only at a period's end, so with 2 s
    // periods it is noticed between 10 and about 12 s after sending, and the log entry is repeated
    // no sooner than 10 s after the last.
    const bool stuck = s.scan_outstanding && now - s.last_sent >= 10s;
    if (stuck && (!s.scan_log_at || now - *s.scan_log_at >= 10s)) {
        logs::error("worker.scan_stuck", core::Error(fmt::format("a scan has not finished in over {} s", 10)),
                    logs::Json{{"monitor", s.info.device}});
        s.scan_log_at = now;
    }
    s.problem = choose_problem(s, stuck, now);

    // The record's mutex is let go before anything else is called.
    hand_over(s, period, s.problem, true, interval);

    MonitorStats record;
    record.key = s.info.key;
    record.name = s.info.name;
    record.detail = detail_text(s.info.rect);
    record.problem = s.problem;
    record.regions = s.regions.size();
    // A period that took no time at all has no rates to speak of.
    const auto seconds = static_cast<float>(period);
    // Rates use the measured length of the period, not a nominal 2 s: 150 frames in 2.5 s give 60
    // a second, and a period cut short is still reckoned correctly.
    record.fps = seconds > 0 ? static_cast<float>(s.frames) / seconds : 0.0f;
    record.scans_per_second = seconds > 0 ? static_cast<float>(s.scans) / seconds : 0.0f;
    record.scan_ms = static_cast<float>(s.profile.mean(Stage::scan));
    record.hold_ms = whole_ms(s.hold);
    record.speed = static_cast<std::uint8_t>(level);
    publish(shared, s.index, s.info, std::move(record));

    // The counters are cleared only after both the statistics record and the published one have
    // read them. The processor mark needs no reset, as take_cpu_sample has already moved it.
    s.frames = 0;
    s.scans = 0;
    s.period_start = now;
    s.profile = Profile{};
}

// Whether this pass repaints; notes the paint parameters that tell a changed picture.
bool wants_repaint(WorkerState& s, const settings::Profile& profile, const canvas::Look& look, bool changed) {
    LastPaint& last = s.last_paint;
    // The ring's text counts only while a ring is drawn, which takes reverse mode; otherwise a
    // ring text taking its turn would cause needless repaints.
    const bool ring_counts = profile.reverse && profile.ring;
    if (last.reverse != profile.reverse || last.shape != profile.shape || last.style != profile.style ||
        last.text != look.text || (ring_counts && last.ring_text != look.ring_text)) {
        last.reverse = profile.reverse;
        last.shape = profile.shape;
        last.style = profile.style;
        last.text = look.text;
        last.ring_text = look.ring_text;
        // Once set, every return below yields true, so parameters noted here are painted in this
        // same pass and a change is not lost.
        changed = true;
    }
    // Something is on screen to animate: a region, or in reverse mode the picture around the
    // regions. Moving styles with nothing to show do not repaint by themselves.
    const bool busy = changed || profile.reverse || !s.regions.empty();
    if (animated(profile)) return busy;
    // Outside reverse mode, moving text repaints every pass only if there is text and a region to
    // carry it; still text waits for a change.
    if (!profile.reverse) return !look.text.empty() && moving_text(profile.text_effect) ? busy : changed;
    if (!profile.ring) return changed;
    // An orbiting ring or any ring effect other than Plain moves with the paint clock, so it needs
    // a repaint every pass even when nothing else changed.
    return changed || profile.ring_style == canvas::RingStyle::Orbit || profile.ring_effect != canvas::RingEffect::Plain;
}

core::Status paint(WorkerState& s, Shared& shared, const settings::Profile& profile, const canvas::Look& look) {
    const Instant start = shared.clock.now();
    const std::int32_t width = s.info.rect.right - s.info.rect.left;
    const std::int32_t height = s.info.rect.bottom - s.info.rect.top;
    // The lists are rebuilt from the tracks at each paint and then kept: until the next paint they
    // tell the loop whether anything is on screen, and their size is the published region count.
    s.regions.clear();
    s.shapes.clear();
    const std::vector<tracker::Censor> kept =
        tracker::dedupe_nested(s.tracker.censors(profile.pad, profile.shape, width, height));
    // These steps build on each other: the part regions fill both lists, face_shapes works on the
    // filled lists and returns the owners, and the labels are placed with those owners. They
    // cannot be reordered.
    tracker::part_regions(kept, s.regions, s.shapes);
    const std::vector<std::size_t> owners =
        s.tracker.face_shapes(profile.pad, profile.shape, width, height, s.regions, s.shapes);
    tracker::place_labels(s.regions, owners, s.tracker);
    if (auto painted = s.overlay->render(s.regions, s.shapes, s.buffers.full, look); !painted) return painted;
    s.profile.add(Stage::render, ms_between(start, shared.clock.now()));
    return {};
}

core::Status active_pass(WorkerState& s, Shared& shared, const settings::Profile& profile) {
    s.idle_flushed = false;

    const settings::Speed level = pacing::level(shared.cpu_fallback.load(), profile, s.level, s.smoothed);
    s.level = level;
    const Duration frame_time = pacing::frame_time(level);
    const Duration interval = pacing::scan_interval(level, s.smoothed);
    const bool high = level == settings::Speed::High;
    const bool rotations = level != settings::Speed::Low && profile.rotations;
    // Scans counted under other flags do not count towards the new sweep, so a change of speed or
    // rotations starts the count again.
    if (s.sweep.high != high || s.sweep.rotations != rotations) {
        s.sweep.high = high;
        s.sweep.rotations = rotations;
        s.sweep.scans = 0;
    }

    // An empty or inverted rectangle is taken as one pixel, so the division into squares does not
    // get a zero or wrapped size.
    const auto display_w = static_cast<std::size_t>(std::max(1, s.info.rect.right - s.info.rect.left));
    const auto display_h = static_cast<std::size_t>(std::max(1, s.info.rect.bottom - s.info.rect.top));
    const std::size_t n = high ? 1 : vision::parts::squares(display_w, display_h).size();
    s.hold = hold_time(profile.hold_ms, interval, n);
    const std::uint32_t squares = std::max<std::uint32_t>(
        1, high ? 1u : static_cast<std::uint32_t>(vision::parts::squares(s.source->width(), s.source->height()).size()));
    // The last figure is the number of scans in a full sweep: 4 squares with rotations make 12,
    // and High with rotations makes 3. The floor of 1 covers a source that yields no squares.
    s.tracker.set_timing(s.hold, squares, std::max<std::uint32_t>(1, squares * (rotations ? 3 : 1)));

    const auto [visible_before, visible_after] = s.tracker.keep_parts(profile.parts);
    bool changed = visible_before != visible_after;

    const Instant pass_start = shared.clock.now();
    const canvas::Look look = active_look(profile, paint_clock(pass_start - s.clock_origin));

    // last_sent can lie ahead of now, which holds the next scan back; the wait then counts as zero
    // instead of negative.
    const Duration since_sent = pass_start > s.last_sent ? pass_start - s.last_sent : Duration::zero();
    // One job is out at a time. This is settled before the capture, so a result taken later in the
    // pass makes no scan due until the next one.
    const bool scan_due = !s.scan_outstanding && since_sent >= interval;
    const bool frame_needed = reads_frame(profile.style) && (scan_due || !s.regions.empty() || profile.reverse);

    const Instant capture_start = shared.clock.now();
    const core::Result<Grab> outcome = s.source->capture(frame_time, scan_due, frame_needed, s.buffers);
    // Runs before anything reads the buffers, and an error from it ends the run.
    if (auto handled = s.after_capture(outcome, capture_start, shared); !handled) return handled;

    if (is(outcome, Grab::Changed) || is(outcome, Grab::ChangedHalf)) {
        const Instant now = shared.clock.now();
        s.last_changed = now;
        ++s.frame_number;
        ++s.frames;
        s.profile.add(Stage::capture_copy, s.source->capture_ms());
        // The last changed frame becomes the previous one without a copy, and the pyramid before
        // it is overwritten by the build. Building first would lose the frame the tracks have to
        // be moved from.
        std::swap(s.pyramid, s.previous);
        s.pyramid.build(s.buffers.quarter, s.source->width(), s.source->height());
        const Instant built = shared.clock.now();
        s.profile.add(Stage::pyramid, ms_between(now, built));
        s.tracker.advance(s.previous, s.pyramid, seconds_between(s.last_advance, built));
        s.last_advance = shared.clock.now();
        s.profile.add(Stage::track, ms_between(built, s.last_advance));
    }

    if (s.tracker.settle(seconds_between(s.last_advance, shared.clock.now()))) changed = true;

    bool merged = false;
    // The result is merged after the tracks have been moved to the newest frame and before the
    // next job is planned, so that planning sees the updated tracks.
    if (auto taken = s.take_result(high, rotations, shared, merged); !taken) return taken;
    if (merged) changed = true;
    if (auto planned = s.plan_job(profile, level, rotations, scan_due, outcome, shared); !planned) return planned;

    if (wants_repaint(s, profile, look, changed)) {
        if (auto painted = paint(s, shared, profile, look); !painted) return painted;
    }

    // Comes after painting, so the published region count is that of what is now on screen.
    publish_period(s, shared, interval, level);

    const Instant now = shared.clock.now();
    // Time already used by the pass is taken off the wait: with a 16 ms frame time, a 6 ms pass
    // sleeps 10 ms and a 20 ms pass does not sleep. Failures and other grabs get no wait here,
    // since after_capture does the sleeping for them.
    const Duration spent = now - pass_start;
    if (is(outcome, Grab::Changed) || is(outcome, Grab::ChangedHalf)) {
        if (spent < frame_time) s.sleep(frame_time - spent);
    } else if (is(outcome, Grab::Unchanged)) {
        // Keep the frame pace while something is on screen or the picture moved lately;
        // otherwise poll the still screen ten times a second.
        const bool lively = !s.regions.empty() || profile.reverse || now - s.last_changed < 1s;
        const Duration pace = lively ? frame_time : Duration(100ms);
        if (spent < pace) s.sleep(pace - spent);
    }
    return {};
}

}  // namespace

// Members are destroyed in reverse order of declaration, so the overlay, declared first, goes
// last. The last sending is set one second back, so a scan interval of up to a second lets the
// first pass scan at once.
WorkerState::WorkerState(RunParts parts, Instant now)
    : overlay(std::move(parts.overlay)),
      source(std::move(parts.source)),
      tracker(std::move(parts.tracker)),
      info(std::move(parts.info)),
      index(parts.index),
      slots(std::move(parts.slots)),
      stats(std::move(parts.stats)),
      surfaces(std::move(parts.surfaces)),
      results(std::move(parts.results)),
      jobs(std::move(parts.jobs)),
      period_start(now),
      clock_origin(now),
      last_sent(now - std::chrono::seconds(1)),
      last_changed(now),
      last_advance(now) {}

// Gives 0 also when there are no slots or the index lies beyond them.
std::uintptr_t WorkerState::filter_window() const {
    return slots && index < slots->size() ? (*slots)[index].load() : 0;
}

void WorkerState::sleep(Duration d) const {
    if (d > Duration::zero() && surfaces && surfaces->sleep) surfaces->sleep(d);
}

// The product is formed in 64 bits and then cut to 32, so the wrap is well defined: 2.5 s gives
// 2500, and 4294968 s gives 704. A time before the start gives 0.
std::uint32_t paint_clock(Duration since_start) {
    if (since_start <= Duration::zero()) return 0;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since_start);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_start - whole).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole.count()) * 1000u) +
           static_cast<std::uint32_t>(nanos / 1'000'000);
}

canvas::Look active_look(const settings::Profile& profile, std::uint32_t ms) {
    canvas::Look look;
    // Both the text whose turn it is and the whole list are passed on. The chosen text is also
    // what wants_repaint compares, so a turn of the texts brings a repaint.
    look.text = settings::turn_at(profile.texts, ms);
    look.texts = profile.texts;
    look.ring_text = settings::turn_at(profile.ring_texts, ms);
    look.pixel_size = profile.pixel_size;
    look.text_scale = profile.text_scale;
    look.border_width = profile.border_width;
    look.ring_scale = profile.ring_scale;
    look.ms = ms;
    look.brand_color = profile.brand_color;
    look.border_color = profile.border_color;
    look.ring_color = profile.ring_color;
    look.style = profile.style;
    look.border = profile.border;
    look.text_effect = profile.text_effect;
    look.ring_effect = profile.ring_effect;
    look.ring_style = canvas::ring_style_of(profile.ring, profile.ring_style);
    look.reverse = profile.reverse;
    return look;
}

canvas::Look neutral_look() {
    // No label, border or ring and no reverse: the look's defaults.
    canvas::Look look;
    look.ring_color = {255, 255, 255};
    // Black does not read the captured picture, so the idle pass can render with an empty frame.
    look.style = Style::Black;
    return look;
}

// The result points into `live`, so the caller must keep that settings object alive and unchanged
// while using it. Null makes the worker run an idle pass.
const settings::Profile* display_profile(const settings::Settings& live, const std::string& key) {
    const auto entry = live.monitors.find(key);
    if (entry == live.monitors.end()) return &live.profile;
    if (!entry->second.enabled) return nullptr;
    return entry->second.custom ? &*entry->second.custom : &live.profile;
}

Duration hold_time(std::uint64_t hold_ms, Duration scan_interval, std::size_t squares) {
    constexpr std::uint64_t longest_ms = 1'000'000'000'000;  // far beyond any sane setting
    // Capped before the conversion to a finer unit: 10^12 ms is 10^18 ns, which still fits in 64
    // signed bits, while a huge setting would overflow.
    const Duration profile = std::chrono::milliseconds(std::min(hold_ms, longest_ms));
    // A track must outlast a full sweep, or it would expire before its square is scanned again.
    // With 4 squares at 250 ms the sweep takes 1200 ms, so a setting of 500 is raised to 1200 and
    // one of 2000 stays.
    const Duration sweep = scan_interval * static_cast<std::int64_t>(squares) + Duration(200ms);
    return std::max(profile, sweep);
}

// Each round tends the windows, takes the settings and makes one pass. The stop flags are read
// only between passes, so a pass under way is finished before the loop returns.
core::Status worker(WorkerState& state, Shared& shared, const std::atomic<bool>& stop) {
    if (shared.stop.load()) return {};
    for (;;) {
        if (stop.load()) return {};
        const std::uintptr_t filter = state.filter_window();
        if (state.surfaces && state.surfaces->pump) state.surfaces->pump();
        const Instant now = shared.clock.now();
        // The overlay's place in the window stack is renewed once it is 2 s old, on idle passes
        // too, using the filter window read at the head of this round.
        if (now - state.overlay->stacked_at() >= 2s) state.overlay->restack(filter, now);

        // One copy serves the whole pass, so a change made meanwhile takes effect at the next
        // pass, and the profile pointer taken from it stays valid until then.
        const settings::Settings live = shared.settings();
        const settings::Profile* profile = display_profile(live, state.info.key);
        const core::Status pass = profile != nullptr && shared.blocking.load() ? active_pass(state, shared, *profile)
                                                                                : idle_pass(state, shared);
        if (!pass) return pass;
        if (shared.stop.load()) return {};
    }
}

}  // namespace engine
