// The captured frame every benchmark works on: 1920 x 1080 pixels of blue, green, red, alpha
// bytes in a fixed pseudo-random pattern (the filters' cost does not depend on the content).
#pragma once

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/simd.hpp"

namespace bench {

inline constexpr std::size_t frame_width = 1920;
inline constexpr std::size_t frame_height = 1080;

inline const std::vector<std::uint8_t>& frame() {
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> bytes(frame_width * frame_height * 4);
        std::uint32_t state = 12345;
        for (auto& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        return bytes;
    }();
    return pixels;
}

// OpenCV's view of a buffer of 4-byte pixels, without a copy.
inline cv::Mat view(const std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height) {
    return cv::Mat(static_cast<int>(height), static_cast<int>(width), CV_8UC4,
                   const_cast<std::uint8_t*>(pixels.data()));
}

// Every pair is timed on the wall clock: OpenCV spreads its work over its thread pool, so
// the processor time of the calling thread alone would flatter it.
inline void add(const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

// Our filters run on one thread, beside the detector's inference, so OpenCV gets one thread
// too unless PIXELSHROUD_BENCH_OPENCV_THREADS names a count ("default": OpenCV's own pool).
inline void set_opencv_threads() {
    const char* wanted = std::getenv("PIXELSHROUD_BENCH_OPENCV_THREADS");
    const std::string text = wanted != nullptr ? wanted : "1";
    if (text != "default") cv::setNumThreads(std::max(1, std::atoi(text.c_str())));
}

inline int run_all(int argc, char** argv) {
    set_opencv_threads();
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    // The path our kernels take: AVX2 where the processor has it, unless PIXELSHROUD_SIMD=sse2.
    benchmark::AddCustomContext("simd", std::string(core::simd::name(core::simd::path())));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
