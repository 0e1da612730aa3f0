// The half-size copy gives the same bytes on its AVX2 path as on SSE2, for every row length
// around the vector widths and for a whole frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/simd_paths.hpp"
#include "vision/resample/resample.hpp"

namespace {

using core::simd::Path;
using Bytes = std::vector<std::uint8_t>;

Bytes noise(std::size_t width, std::size_t height, std::uint32_t seed) {
    Bytes frame(width * height * 4);
    std::uint32_t state = seed;
    for (auto& byte : frame) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return frame;
}

using DownsampleOnBothPaths = testing_support::BothPaths;

TEST_F(DownsampleOnBothPaths, HalvesToTheSameBytes) {
    struct Size {
        std::size_t width, height;
    };
    std::vector<Size> sizes = {{1920, 1080}, {1366, 7}};
    for (std::size_t width = 2; width <= 70; ++width) sizes.push_back({width, 5});
    std::uint32_t seed = 3;
    for (const Size& size : sizes) {
        const Bytes frame = noise(size.width, size.height, seed++);
        const auto half = [&] {
            Bytes out;
            vision::resample::downsample(frame, size.width, size.height, 2, out);
            return out;
        };
        const Bytes sse2 = on(Path::sse2, half), avx2 = on(Path::avx2, half);
        if (const auto at = testing_support::first_difference(sse2, avx2)) {
            ADD_FAILURE() << size.width << " x " << size.height << ": byte " << *at << " is "
                          << int{sse2[*at]} << " on SSE2 but " << int{avx2[*at]} << " on AVX2";
        }
    }
}

}  // namespace
