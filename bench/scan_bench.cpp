// One whole parts scan of the 1920 x 1080 benchmark frame on the processor, split into the
// body-part detector's preparation, its inference and the rest: decoding and suppression.
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_frame.hpp"
#include "paths/paths.hpp"
#include "vision/parts/parts.hpp"
#include "vision/resample/resample.hpp"
#include "vision/session/runtime.hpp"

namespace {

namespace fs = std::filesystem;
namespace vp = vision::parts;
namespace rs = vision::resample;

// The frame's half- and quarter-size copies, made once, as the frame loop hands them over.
struct Levels {
    std::vector<std::uint8_t> half, quarter;

    std::array<rs::Source, 2> sources() const {
        return {rs::Source{half, bench::frame_width / 2, bench::frame_height / 2, 2},
                rs::Source{quarter, bench::frame_width / 4, bench::frame_height / 4, 4}};
    }
};

const Levels& levels() {
    static const Levels made = [] {
        Levels l;
        rs::downsample(bench::frame(), bench::frame_width, bench::frame_height, 2, l.half);
        rs::downsample(bench::frame(), bench::frame_width, bench::frame_height, 4, l.quarter);
        return l;
    }();
    return made;
}

// One model set per folder, loaded with its warm-ups before the first timed scan and kept for
// the run, so that no timing includes a load. The GPU flag is off: the processor sessions get
// one intra-op thread per logical processor, no spinning and optimisation level 3.
core::Result<vp::Models*> models(const fs::path& folder) {
    static std::map<fs::path, std::unique_ptr<vp::Models>> loaded;
    if (auto found = loaded.find(folder); found != loaded.end()) return found->second.get();
    if (auto ok = vision::session::load_runtime(paths::exe_dir()); !ok) return core::fail(std::move(ok.error()));
    auto set = vp::Models::load(folder, false);
    if (!set) return core::fail(std::move(set.error()));
    auto& slot = loaded[folder];
    slot = std::make_unique<vp::Models>(std::move(*set));
    return slot.get();
}

// The default profile's request at speed Medium: one square a scan, upright and turned.
vp::Request default_request() {
    using vp::Part;
    return {{Part::Chest, Part::Groin, Part::FaceFemale, Part::Buttocks, Part::Anus}, 0.3778f, true, true, false};
}

void scan(benchmark::State& state, const fs::path& folder) {
    auto set = models(folder);
    if (!set) {
        state.SkipWithError(set.error().text().c_str());
        return;
    }
    const auto sources = levels().sources();
    const vp::Request request = default_request();
    vp::Memory memory;
    double prep = 0, infer = 0, rest = 0, runs = 0, found = 0;
    for (auto _ : state) {
        vp::Timings timings;
        auto scanned = (*set)->scan(sources, request, memory, {}, {}, timings);
        if (!scanned) {
            state.SkipWithError(scanned.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(scanned->detections.data());
        prep += timings.prep_ms;
        infer += timings.infer_ms;
        // Everything the scan spent outside the detector's two timers: decoding the candidates,
        // suppression and the detections (no face reading runs for this request).
        rest += timings.total_ms - timings.prep_ms - timings.infer_ms - timings.faces_ms;
        runs += static_cast<double>(timings.runs);
        found += static_cast<double>(scanned->detections.size());
    }
    using benchmark::Counter;
    state.counters["prep_ms"] = Counter(prep, Counter::kAvgIterations);
    state.counters["infer_ms"] = Counter(infer, Counter::kAvgIterations);
    state.counters["decode_ms"] = Counter(rest, Counter::kAvgIterations);
    state.counters["runs"] = Counter(runs, Counter::kAvgIterations);
    state.counters["detections"] = Counter(found, Counter::kAvgIterations);
    // The share of the scan's own work against its inference; the aim is below 0.1.
    state.counters["overhead"] = infer > 0 ? (prep + rest) / infer : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    // The synthetic models answer in a fixed way at almost no cost; the benchmark's detector
    // has a nano-size detector's compute, so its scans show the overhead against real inference.
    benchmark::RegisterBenchmark("scan/synthetic", [](benchmark::State& s) { scan(s, PIXELSHROUD_BENCH_MODELS); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scan/nano", [](benchmark::State& s) { scan(s, PIXELSHROUD_BENCH_NANO_MODELS); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return bench::run_all(argc, argv);
}
