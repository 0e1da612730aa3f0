// Censoring quality as a user sees it, on a scripted 1920 x 1080 display through the frame
// loop, the detector thread (the synthetic models, or the exact set, whose body-part detector
// answers with the patch's own box instead of coarse cells; each also at the heavier body-part
// model's compute; all through ONNX Runtime on the processor), the tracker and a real canvas:
// - time_to_cover: frames and milliseconds from a marked patch appearing on a still screen at a
//   random moment to the canvas covering 95 % of it, against the floor of one scan interval,
//   one scan and one frame;
// - coverage_moving: the share of the patch the canvas covers in every frame while the content
//   scrolls, is dragged or grows;
// - held_after_gone: how long the cover stays after the patch goes, and whether anything is
//   left behind once it is dropped.
// Each is one run whose figures are its counters. The scripted clock stands still while a scan
// runs; its result reaches the loop at the first pass one scan's wall time after the job left.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench_frame.hpp"
#include "engine/quality.hpp"
#include "paths/paths.hpp"
#include "vision/session/runtime.hpp"

namespace {

namespace eq = engine_quality;
using namespace std::chrono_literals;
using engine::Duration;
using settings::Speed;

constexpr double covered_share = 0.95;
constexpr int cover_trials = 50;
constexpr int motion_trials = 8;
constexpr int busy_trials = 20;
constexpr Duration give_up = 10s;

double ms_of(Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
double mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

Duration random_between(std::mt19937& rng, Duration from, Duration to) {
    std::uniform_int_distribution<std::int64_t> pick(from.count(), to.count());
    return Duration(pick(rng));
}

// Passes until `done` holds after one, or `limit` has passed on the scripted clock.
template <typename Done>
core::Result<bool> run_until(eq::Run& run, Done done, Duration limit) {
    const engine::Instant end = run.clock.now() + limit;
    while (run.clock.now() < end) {
        if (auto ran = run.pass(); !ran) return core::fail(std::move(ran.error()));
        if (done()) return true;
    }
    return false;
}

// The patch shows on the cells of the left square of the display or of the right one, at
// random: a scan of one square at Low and Medium sees only one of them.
constexpr std::int32_t right_x = 840 + 8 * 54;

struct Cover {
    bool right = false;  // shown on the right square
    bool covered = false;
    double frames = 0;  // captured frames showing the patch, the covering one included
    double ms = 0;      // from the moment it appeared to the capture of the covering frame
};

// A still screen for `still`, then the patch shows at a random moment within the next frame.
core::Result<Cover> appear(eq::Run& run, std::mt19937& rng, Duration still) {
    if (auto ran = run_until(run, [] { return false; }, still); !ran) return core::fail(std::move(ran.error()));
    const engine::Instant at = run.clock.now() + random_between(rng, 0ns, run.frame_time());
    Cover cover;
    cover.right = std::bernoulli_distribution(0.5)(rng);
    run.scene.show(at, cover.right ? right_x : eq::patch_x, eq::patch_y);
    auto covered = run_until(
        run,
        [&] {
            if (!run.coverage()) return false;
            ++cover.frames;
            return *run.coverage() >= covered_share;
        },
        give_up);
    if (!covered) return core::fail(std::move(covered.error()));
    cover.covered = *covered;
    cover.ms = ms_of(run.source().captured_at() - at);
    return cover;
}

struct Gone {
    bool dropped = false;
    double ms = 0;              // from the moment the patch went to the capture of the first clear frame
    double after_seen_ms = 0;   // from the last scan result that saw it to that frame
    double hold_ms = 0;         // the tracker's hold time then
    double factor = 1;          // the hold multiple its hits earned (1, 2 or 3)
    bool left_behind = false;   // anything painted once the cover was dropped
};

// The patch goes at a random moment within the next frame; passes until nothing is painted.
core::Result<Gone> vanish(eq::Run& run, std::mt19937& rng) {
    const engine::Instant at = run.clock.now() + random_between(rng, 0ns, run.frame_time());
    run.scene.hide(at);
    Gone gone;
    engine::Instant last_seen{};
    auto dropped = run_until(
        run,
        [&] {
            for (const tracker::Track& t : run.state().tracker.tracks) {
                if (!t.visible) continue;
                last_seen = std::max(last_seen, t.seen);
                gone.factor = std::max(gone.factor, t.hits >= 15 ? 3.0 : t.hits >= 5 ? 2.0 : 1.0);
            }
            return run.source().captured_at() >= at && run.state().regions.empty();
        },
        give_up);
    if (!dropped) return core::fail(std::move(dropped.error()));
    gone.dropped = *dropped;
    gone.ms = ms_of(run.source().captured_at() - at);
    gone.after_seen_ms = ms_of(run.source().captured_at() - last_seen);
    gone.hold_ms = ms_of(run.state().hold);
    // Nothing may stay on the canvas, now or a while later.
    gone.left_behind = run.painted() != 0;
    if (auto ran = run_until(run, [] { return false; }, 500ms); !ran) return core::fail(std::move(ran.error()));
    gone.left_behind = gone.left_behind || run.painted() != 0;
    return gone;
}

// "synthetic": the tests' models, whose body-part detector answers on cells of 54 display
// pixels; "exact": a detector that answers with the patch's own box, within 4 display pixels;
// "heavy" and "exact_heavy": the same answers at the heavier detector's compute, so that scans
// take as long as a real detector's.
std::string model_folder(const std::string& model) {
    const std::string fast = PIXELSHROUD_BENCH_MODELS, heavy = PIXELSHROUD_BENCH_MARKED_MODELS;
    if (model == "heavy") return heavy;
    if (model == "exact") return fast + "/exact";
    if (model == "exact_heavy") return heavy + "/exact";
    return fast;
}

// `latency`: every scan answers that long after its job left, whatever it took; its own wall
// time when absent.
core::Result<std::unique_ptr<eq::Run>> start(const std::string& model, Speed speed,
                                             std::optional<Duration> latency = std::nullopt) {
    static const bool runtime = [] { return static_cast<bool>(vision::session::load_runtime(paths::exe_dir())); }();
    if (!runtime) return core::fail("ONNX Runtime could not be loaded from the program's folder");
    return eq::Run::start({model_folder(model), speed, latency});
}

// The trials of one model at one level, shared by time_to_cover and held_after_gone.
struct CoverTrials {
    std::vector<Cover> covers;
    std::vector<Gone> gones;
    double interval_ms = 0, scan_ms = 0, frame_ms = 0;
};

// `busy`: with the corner that changes every frame, held_after_gone's second scene.
core::Result<const CoverTrials*> cover_trials_of(const std::string& model, Speed speed, bool busy = false) {
    static std::map<std::tuple<std::string, Speed, bool>, CoverTrials> made;
    const auto key = std::make_tuple(model, speed, busy);
    if (auto found = made.find(key); found != made.end()) return &found->second;
    auto run = start(model, speed);
    if (!run) return core::fail(std::move(run.error()));
    (*run)->scene.set_busy(busy);
    std::mt19937 rng(17);
    CoverTrials trials;
    for (int i = 0; i < (busy ? busy_trials : cover_trials); ++i) {
        auto cover = appear(**run, rng, random_between(rng, 1500ms, 3500ms));
        if (!cover) return core::fail(std::move(cover.error()));
        trials.covers.push_back(*cover);
        // Shown for a while: a patch seen by more scans is held longer once it goes.
        if (auto ran = run_until(**run, [] { return false; }, random_between(rng, 300ms, 4000ms)); !ran) {
            return core::fail(std::move(ran.error()));
        }
        auto gone = vanish(**run, rng);
        if (!gone) return core::fail(std::move(gone.error()));
        trials.gones.push_back(*gone);
    }
    trials.interval_ms = ms_of((*run)->interval());
    trials.scan_ms = mean((*run)->latencies_ms());
    trials.frame_ms = ms_of((*run)->frame_time());
    return &(made[key] = std::move(trials));
}

void time_to_cover(benchmark::State& state, std::string model, Speed speed) {
    for (auto _ : state) {
        auto trials = cover_trials_of(model, speed);
        if (!trials) {
            state.SkipWithError(trials.error().text().c_str());
            return;
        }
        std::vector<double> frames, ms, left_ms, right_ms;
        double uncovered = 0;
        for (const Cover& c : (*trials)->covers) {
            if (!c.covered) ++uncovered;
            frames.push_back(c.frames);
            ms.push_back(c.ms);
            (c.right ? right_ms : left_ms).push_back(c.ms);
        }
        const double floor = (*trials)->interval_ms + (*trials)->scan_ms + (*trials)->frame_ms;
        state.counters["trials"] = static_cast<double>(ms.size());
        state.counters["uncovered"] = uncovered;
        state.counters["median_frames"] = median(frames);
        state.counters["worst_frames"] = worst(frames);
        state.counters["median_ms"] = median(ms);
        state.counters["worst_ms"] = worst(ms);
        state.counters["median_ms_left"] = median(left_ms);
        state.counters["median_ms_right"] = median(right_ms);
        state.counters["floor_ms"] = floor;
        state.counters["interval_ms"] = (*trials)->interval_ms;
        state.counters["scan_ms"] = (*trials)->scan_ms;
        state.counters["frame_ms"] = (*trials)->frame_ms;
        // The goal is 1.2 or less.
        state.counters["median_over_floor"] = floor > 0 ? median(ms) / floor : 0;
    }
}

void held_after_gone(benchmark::State& state, std::string model, Speed speed, bool busy) {
    for (auto _ : state) {
        auto trials = cover_trials_of(model, speed, busy);
        if (!trials) {
            state.SkipWithError(trials.error().text().c_str());
            return;
        }
        std::vector<double> ms, after_seen, hold, held_hold, beyond;
        std::map<double, std::vector<double>> by_factor;
        double kept = 0, left = 0;
        for (const Gone& g : (*trials)->gones) {
            if (!g.dropped) ++kept;
            if (g.left_behind) ++left;
            ms.push_back(g.ms);
            by_factor[g.factor].push_back(g.ms);
            after_seen.push_back(g.after_seen_ms);
            hold.push_back(g.hold_ms);
            held_hold.push_back(g.hold_ms * g.factor);
            // How far past the hold its hits earned the cover was dropped.
            beyond.push_back(g.after_seen_ms - g.hold_ms * g.factor);
        }
        state.counters["trials"] = static_cast<double>(ms.size());
        state.counters["never_dropped"] = kept;
        state.counters["left_behind"] = left;
        state.counters["median_ms"] = median(ms);
        state.counters["worst_ms"] = worst(ms);
        // By the hold multiple the patch's hits earned: under 5 hits, from 5, from 15.
        for (const auto& [factor, list] : by_factor) {
            const std::string x = std::to_string(static_cast<int>(factor));
            state.counters["trials_x" + x] = static_cast<double>(list.size());
            state.counters["median_ms_x" + x] = median(list);
        }
        state.counters["median_after_seen_ms"] = median(after_seen);
        state.counters["hold_ms"] = median(hold);
        state.counters["median_hold_by_hits_ms"] = median(held_hold);
        state.counters["median_past_hold_ms"] = median(beyond);
        state.counters["worst_past_hold_ms"] = worst(beyond);
        state.counters["frame_ms"] = (*trials)->frame_ms;
    }
}

struct MotionCase {
    const char* name;
    eq::Move move;
};

const std::vector<MotionCase>& motions() {
    // The scrolls start low on the page so that the patch stays on screen as long as it can.
    static const std::vector<MotionCase> cases = {
        {"scroll_200", {eq::Motion::scroll, 200, 1500ms}},
        {"scroll_1000", {eq::Motion::scroll, 1000, 800ms}},
        {"scroll_3000", {eq::Motion::scroll, 3000, 300ms}},
        {"drag_200", {eq::Motion::drag, 200, 1500ms}},
        {"drag_1000", {eq::Motion::drag, 1000, 800ms}},
        {"scale_1.1", {eq::Motion::scale, 0, 1000ms}},
    };
    return cases;
}

void coverage_moving(benchmark::State& state, std::string model, MotionCase motion,
                     std::optional<Duration> latency = std::nullopt) {
    for (auto _ : state) {
        auto run = start(model, Speed::Medium, latency);
        if (!run) {
            state.SkipWithError(run.error().text().c_str());
            return;
        }
        std::mt19937 rng(71);
        const std::int32_t y = motion.move.kind == eq::Motion::scroll ? 864 : motion.move.kind == eq::Motion::drag ? 216 : eq::patch_y;
        std::vector<double> shares;
        double lost = 0;
        for (int i = 0; i < motion_trials; ++i) {
            eq::Run& r = **run;
            if (auto ran = run_until(r, [] { return false; }, random_between(rng, 1500ms, 3500ms)); !ran) {
                state.SkipWithError(ran.error().text().c_str());
                return;
            }
            r.scene.show(r.clock.now(), eq::patch_x, y);
            auto found = run_until(r, [&] { return r.coverage() && *r.coverage() >= covered_share; }, give_up);
            if (!found || !*found) {
                ++lost;
                continue;
            }
            // The motion starts at a random moment after the patch was found.
            if (auto ran = run_until(r, [] { return false; }, random_between(rng, 0ms, 1000ms)); !ran) {
                state.SkipWithError(ran.error().text().c_str());
                return;
            }
            r.scene.move(motion.move, r.clock.now());
            auto moved = run_until(
                r,
                [&] {
                    // Frames where most of the patch has left the screen say little.
                    if (r.coverage() && r.on_screen() >= 0.5) shares.push_back(*r.coverage());
                    return r.scene.moved(r.source().captured_at());
                },
                give_up);
            if (!moved) {
                state.SkipWithError(moved.error().text().c_str());
                return;
            }
            auto gone = vanish(r, rng);
            if (!gone) {
                state.SkipWithError(gone.error().text().c_str());
                return;
            }
        }
        state.counters["frames"] = static_cast<double>(shares.size());
        state.counters["trials_not_found"] = lost;
        state.counters["mean"] = mean(shares);
        state.counters["lowest"] = shares.empty() ? 0 : *std::min_element(shares.begin(), shares.end());
        state.counters["frames_under_90"] =
            static_cast<double>(std::count_if(shares.begin(), shares.end(), [](double s) { return s < 0.9; }));
        state.counters["scan_ms"] = mean((*run)->latencies_ms());
        state.counters["interval_ms"] = ms_of((*run)->interval());
    }
}

const char* level_name(Speed s) { return s == Speed::Low ? "Low" : s == Speed::Medium ? "Medium" : "High"; }

void add(const std::string& name, std::function<void(benchmark::State&)> run) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(run))->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// Which figures each model set gives. How long a cover is held does not depend on where the
// detector puts its boxes, and at the heavier compute the coarse set already tells how soon a
// still patch is covered.
struct ModelRuns {
    const char* model;
    bool cover;  // time_to_cover
    bool held;   // held_after_gone
};

}  // namespace

int main(int argc, char** argv) {
    const ModelRuns runs[] = {
        {"synthetic", true, true}, {"heavy", true, true}, {"exact", true, false}, {"exact_heavy", false, false}};
    for (const ModelRuns& r : runs) {
        const std::string model = r.model;
        for (const Speed speed : {Speed::Low, Speed::Medium, Speed::High}) {
            if (r.cover) {
                add("time_to_cover/" + model + "/" + level_name(speed),
                    [model, speed](benchmark::State& s) { time_to_cover(s, model, speed); });
            }
            if (!r.held) continue;
            add("held_after_gone/" + model + "/" + level_name(speed) + "/still",
                [model, speed](benchmark::State& s) { held_after_gone(s, model, speed, false); });
            add("held_after_gone/" + model + "/" + level_name(speed) + "/busy",
                [model, speed](benchmark::State& s) { held_after_gone(s, model, speed, true); });
        }
        for (const MotionCase& motion : motions()) {
            add("coverage_moving/" + model + "/" + motion.name,
                [model, motion](benchmark::State& s) { coverage_moving(s, model, motion); });
        }
    }
    // The exact boxes at 1,000 px/s with scans answering one to five frames late, on any
    // machine: where the scans fall against the motion decides which frames they see.
    for (const MotionCase& motion : motions()) {
        if (motion.move.speed != 1000) continue;
        for (const int frames : {1, 2, 3, 4, 5}) {
            const Duration latency = frames * pacing::frame_time(Speed::Medium);
            add("coverage_moving/exact/" + std::string(motion.name) + "/after_" + std::to_string(frames) + "_frames",
                [motion, latency](benchmark::State& s) { coverage_moving(s, "exact", motion, latency); });
        }
    }
    return bench::run_all(argc, argv);
}
