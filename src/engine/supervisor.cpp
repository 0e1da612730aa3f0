// The display supervisor: one run after another, each built afresh, with the detector scoped
// to the run and a back-off between failed runs.
#include "engine/supervisor.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "engine/detector.hpp"
#include "engine/frame_loop.hpp"
#include "engine/monitor_stats.hpp"
#include "engine/shared.hpp"
#include "engine/thread_time.hpp"
#include "log/log.hpp"
#include "log/panic.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;

constexpr const char* detector_crashed = "a scoped thread panicked";
constexpr std::uint64_t longest_hold_ms = 1'000'000'000'000;  // far beyond any setting, short of overflow

// The last period of a run whose last pass was active, and the refused flag for the next run.
void hand_back(WorkerState& state, Shared& shared, const SharedStatsLog& stats) {
    if (!state.idle_flushed) {
        state.profile.add(Stage::loop_cpu, std::max(0.0, thread_cpu_ms() - state.cpu_mark));
        const double seconds =
            std::max(0.0, std::chrono::duration<double>(shared.clock.now() - state.period_start).count());
        stats->lock()->add_period(seconds, state.frames, state.scans, state.profile);
    }
    stats->lock()->refused = state.faults.refused;
}

}  // namespace

std::chrono::seconds restart_wait(std::uint32_t attempt) {
    const std::uint32_t n = std::min<std::uint32_t>(attempt == 0 ? 0 : attempt - 1, 5);
    return std::min(std::chrono::seconds(1u << n), std::chrono::seconds(30));
}

RunEnd run_display(std::size_t index, const capture::MonitorInfo& monitor, const std::shared_ptr<Shared>& shared,
                   const std::atomic<bool>& stop, const RunInputs& inputs,
                   const std::shared_ptr<const Surfaces>& surfaces, std::optional<Problem> carried) {
    auto overlay = surfaces->overlay ? surfaces->overlay(monitor)
                                     : core::fail("this build has no overlay window to censor with");
    if (!overlay) return {core::fail(std::move(overlay.error())), std::nullopt};
    auto source = surfaces->source ? surfaces->source(monitor) : core::fail("this build has no screen capture");
    if (!source) return {core::fail(std::move(source.error())), std::nullopt};

    // The tracker holds tracks unseen for the shared profile's hold time as it is now.
    const std::uint64_t hold_ms = shared->settings().profile.hold_ms;
    tracker::Tracker tracker(std::chrono::milliseconds(std::min<std::uint64_t>(hold_ms, longest_hold_ms)));

    auto [job_sender, job_receiver] = job_channel();
    auto [result_sender, result_receiver] = result_channel();
    const Instant now = shared->clock.now();
    WorkerState state(RunParts{std::move(*overlay), std::move(*source), std::move(tracker), monitor, index,
                               inputs.slots, inputs.stats, std::move(job_sender), std::move(result_receiver), surfaces},
                      now);
    state.cpu_mark = thread_cpu_ms();
    state.carried = std::move(carried);
    {
        auto record = inputs.stats->lock();
        state.faults = Faults::starting(record->refused, now);
    }

    // The detector lives exactly as long as the run: it is joined before any piece of the run
    // is dropped, also when the frame loop fails.
    std::atomic<bool> detector_failed{false};
    std::thread scan_thread(
        [&detector_failed, shared, surfaces, jobs = std::move(job_receiver),
         results = std::move(result_sender)]() mutable {
            try {
                if (surfaces->detector) {
                    surfaces->detector(std::move(jobs), std::move(results), shared);
                } else {
                    detector(std::move(jobs), std::move(results), shared);
                }
            } catch (...) {
                logs::report_panic(std::current_exception());
                detector_failed.store(true);
            }
        });

    RunEnd end;
    std::exception_ptr failure;
    try {
        end.status = worker(state, *shared, stop);
        hand_back(state, *shared, inputs.stats);
    } catch (...) {
        failure = std::current_exception();
        logs::report_panic(failure);
    }
    state.jobs.reset();  // the detector's wait for a job ends
    scan_thread.join();

    if (failure) {
        end.crash = logs::failure_message(failure).value_or("");
    } else if (detector_failed.load()) {
        end.crash = detector_crashed;
    }
    return end;
}

void supervise(std::size_t index, const capture::MonitorInfo& monitor, const std::shared_ptr<Shared>& shared,
               const StopFlag& stop, const RunInputs& inputs, const std::shared_ptr<const Surfaces>& surfaces) {
    const auto stopping = [&] { return shared->stop.load() || stop->load(); };
    std::uint32_t attempts = 0;
    std::optional<Problem> restarting;  // what the display shows while it waits for the next run
    for (;;) {
        if (stopping()) return;
        const Instant started = shared->clock.now();
        std::string restart_text;
        try {
            RunEnd end = run_display(index, monitor, shared, *stop, inputs, surfaces, std::move(restarting));
            if (end.crash) {
                restart_text = fmt::format("crashed: {}", *end.crash);
            } else if (end.status) {
                if (stopping()) return;
                restart_text = "the worker stopped unexpectedly";
            } else {
                logs::error("worker", end.status.error(), logs::Json{{"monitor", monitor.device}});
                restart_text = end.status.error().text();
            }
        } catch (...) {
            logs::report_panic(std::current_exception());
            restart_text = fmt::format("crashed: {}", logs::failure_message(std::current_exception()).value_or(""));
        }
        if (stopping()) return;

        // A run that lasted a minute starts the series afresh.
        const std::uint32_t n = whole_seconds(started, shared->clock.now()) >= 60s ? 0 : attempts;
        attempts = n + 1;
        const std::chrono::seconds wait = restart_wait(attempts);
        logs::event("worker.restarting", logs::Json{{"monitor", monitor.device},
                                                    {"attempt", attempts},
                                                    {"wait_ms", std::chrono::milliseconds(wait).count()},
                                                    {"error", restart_text}});
        restarting = Problem::restarting(restart_text, attempts);
        set_problem(*shared, index, monitor, restarting);
        wait_unless_stopped(*surfaces, wait, *shared, *stop);
        if (shared->stop.load()) return;
    }
}

}  // namespace engine
