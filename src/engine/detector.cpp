// The detector loop and its automatic reload trigger.
#include "engine/detector.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "engine/models.hpp"
#include "engine/shared.hpp"
#include "engine/thread_time.hpp"

namespace engine {
namespace {

using Stopwatch = std::chrono::steady_clock;

// Each job is scanned under the models mutex, and its outcome drives the failure run: success
// clears the run and the reload count, while failure may start an automatic reload once the lock
// is released. A result goes back either way, carrying the timings and the frame buffers. Profile
// times come from the steady clock, failure times from the shared clock.
double ms_between(Stopwatch::time_point from, Stopwatch::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

bool reload_due(Shared& shared, Instant failing_since, Instant now) {
    // A stopping engine waits for every reload it started; the last scans after the stop flag
    // start none and count none.
    if (shared.stop.load()) return false;
    // Fractions are dropped, so 4.9 s counts as 4 and is still too short.
    if (whole_seconds(failing_since, now) < reload_after) return false;
    // Only a test: a reload in progress makes another pointless.
    if (!shared.reload_lock.try_lock()) return false;
    shared.reload_lock.unlock();

    // Held until the new time and count are stored, so that two detectors cannot both pass the
    // spacing test on the same old time.
    auto last = shared.last_auto_reload.lock();
    const std::uint32_t n = std::min<std::uint32_t>(shared.auto_reloads.load(), 5);
    // The wait doubles from 60 s with no counted reloads to 1920 s at five or more.
    const std::chrono::seconds allowed = std::chrono::seconds(60) * (1u << n);
    if (*last && whole_seconds(**last, now) < allowed) return false;
    *last = now;
    shared.auto_reloads.fetch_add(1);
    return true;
}

void detector(JobReceiver jobs, ResultSender results, std::shared_ptr<Shared> shared) {
    vision::parts::Memory memory;
    std::optional<Instant> failing_since;
    while (std::optional<ScanJob> job = jobs.recv()) {
        const Instant received = shared->clock.now();
        const Stopwatch::time_point start = Stopwatch::now();
        const double cpu_start = thread_cpu_ms();

        vision::parts::Timings timings;
        // Stays in place when no model set is loaded, so missing models count as a failed scan and
        // can lead to a reload.
        core::Result<vision::parts::Scanned> outcome = core::fail(models_loading);
        double waited = 0;
        {
            auto models = shared->models.lock();
            waited = ms_between(start, Stopwatch::now());
            if (*models) {
                const std::array<vision::resample::Source, 2> sources{{
                    {job->half, job->width / 2, job->height / 2, 2},
                    {job->quarter, job->width / 4, job->height / 4, 4},
                }};
                outcome = (*models)->scan(sources, job->request, memory, job->priors, job->held, timings);
            }
        }

        if (outcome) {
            // Only the count is reset; the time of the last reload stays, so the next one still
            // keeps the 60 s spacing.
            if (shared->auto_reloads.load() != 0) shared->auto_reloads.store(0);
            failing_since.reset();
        } else {
            // Dated from the job's arrival, so the failed scan's own duration counts towards the 5
            // s.
            if (!failing_since) failing_since = received;
            if (reload_due(*shared, *failing_since, shared->clock.now())) {
                start_auto_reload(shared, outcome.error().text());
            }
        }

        ScanResult result;
        // This span includes the wait for the models mutex, which is also reported on its own
        // below.
        result.profile.add(Stage::scan, ms_between(start, Stopwatch::now()));
        result.profile.add(Stage::model_wait, waited);
        result.profile.add(Stage::nudenet_prep, timings.prep_ms);
        result.profile.add(Stage::nudenet_infer, timings.infer_ms);
        result.profile.add(Stage::scan_cpu, std::max(0.0, thread_cpu_ms() - cpu_start));
        result.result = std::move(outcome);
        result.frame = job->frame;
        result.squares = timings.runs;
        result.face_ms = timings.faces_ms;
        // Moved only now because the scan's sources refer to these buffers.
        result.half = std::move(job->half);
        result.quarter = std::move(job->quarter);
        job.reset();  // the request, priors and held boxes go before the result does
        if (!results.send(std::move(result))) return;
    }
}

}  // namespace engine
