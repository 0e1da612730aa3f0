// What one 1920 x 1080 display's frame loop costs in resident memory, and whether a long run
// keeps its memory and its pace: the scripted run of the engine's soak test (patches that move,
// come and go, scan results every few frames, a style that repaints every pass) on the
// scripted clock. Memory is the process's resident set as Linux counts it.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_frame.hpp"
#include "engine/soak.hpp"

namespace {

constexpr std::int32_t width = static_cast<std::int32_t>(bench::frame_width);
constexpr std::int32_t height = static_cast<std::int32_t>(bench::frame_height);
constexpr std::size_t patches = 10;
constexpr double frame_bytes = static_cast<double>(bench::frame_width * bench::frame_height * 4);

// The resident set in bytes (smaps_rollup's "Rss:" line, in kB); 0 when it cannot be read.
double resident_bytes() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Rss:", 0) == 0) return std::stod(line.substr(4)) * 1024.0;
    }
    return 0;
}

double median_us(std::vector<double> samples) {
    if (samples.empty()) return 0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// The scripted display, its pictures made and touched before anything is measured: they
// stand for the desktop itself, not for the run.
std::shared_ptr<const engine_soak::Desktop> desktop() {
    return std::make_shared<engine_soak::Desktop>(engine_soak::Scene(width, height, patches));
}

// The resident memory the run adds from before its first pass until after 2,000 passes (a
// cycle and more of the scene, at a frame with regions painted). Memory freed before the run
// is handed back to the system first, so that the run cannot reuse it unseen.
void display_memory(benchmark::State& state) {
    const auto screen = desktop();
    for (auto _ : state) {
        malloc_trim(0);
        const double before = resident_bytes();
        auto soak = engine_soak::Soak::start(screen);
        if (!soak) {
            state.SkipWithError(soak.error().text().c_str());
            return;
        }
        for (int pass = 0; pass < 2000; ++pass) {
            if (auto ran = (*soak)->pass(); !ran) {
                state.SkipWithError(ran.error().text().c_str());
                return;
            }
        }
        const double after = resident_bytes();
        if ((*soak)->sink().last.empty()) {
            state.SkipWithError("nothing was painted at the measured pass");
            return;
        }
        state.counters["bytes"] = after - before;
        state.counters["frames"] = (after - before) / frame_bytes;
        state.counters["regions"] = static_cast<double>((*soak)->sink().last.size());
    }
}

// 100,000 passes: the resident memory's growth from pass 10,000 to the last, and the median
// pass time (wall clock) of the first and of the last 10,000 passes, which see the scene's
// cycles in the same phases. The lowest and highest median of the ten blocks of 10,000 show
// how far the medians move by noise alone.
void soak(benchmark::State& state) {
    constexpr std::size_t passes = 100'000;
    constexpr std::size_t settled = 10'000;
    static_assert(passes % settled == 0 && (passes - settled) % engine_soak::cycle == 0);
    const auto screen = desktop();
    for (auto _ : state) {
        auto soak = engine_soak::Soak::start(screen);
        if (!soak) {
            state.SkipWithError(soak.error().text().c_str());
            return;
        }
        std::vector<double> us(passes);
        double at_settled = 0;
        std::size_t painted = 0;
        for (std::size_t pass = 0; pass < passes; ++pass) {
            if (pass == settled) at_settled = resident_bytes();
            const auto start = std::chrono::steady_clock::now();
            const core::Status ran = (*soak)->pass();
            us[pass] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            if (!ran) {
                state.SkipWithError(ran.error().text().c_str());
                return;
            }
            if (!(*soak)->sink().last.empty()) ++painted;
        }
        const double at_end = resident_bytes();
        state.counters["rss_growth_bytes"] = at_end - at_settled;
        state.counters["median_us_start"] =
            median_us({us.begin(), us.begin() + static_cast<std::ptrdiff_t>(settled)});
        state.counters["median_us_end"] = median_us({us.end() - static_cast<std::ptrdiff_t>(settled), us.end()});
        std::vector<double> blocks;
        for (auto block = us.begin(); block != us.end(); block += static_cast<std::ptrdiff_t>(settled)) {
            blocks.push_back(median_us({block, block + static_cast<std::ptrdiff_t>(settled)}));
        }
        state.counters["median_us_block_min"] = *std::min_element(blocks.begin(), blocks.end());
        state.counters["median_us_block_max"] = *std::max_element(blocks.begin(), blocks.end());
        state.counters["painted_passes"] = static_cast<double>(painted);
        state.counters["scan_results"] = static_cast<double>((*soak)->results);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Each is one long run: its figures are the counters, not the time.
    benchmark::RegisterBenchmark("display_memory", display_memory)->Iterations(1)->UseRealTime()->Unit(
        benchmark::kMillisecond);
    benchmark::RegisterBenchmark("soak", soak)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    return bench::run_all(argc, argv);
}
