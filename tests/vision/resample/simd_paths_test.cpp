// The half- and quarter-size copies give the same bytes on their AVX2 path as on SSE2, for
// every row length around the vector widths and for a whole frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/simd_paths.hpp"
#include "vision/resample/resample.hpp"

namespace {

using core::simd::Path;
using Bytes = std::vector<std::uint8_t>;

// Fills a frame of four bytes a pixel from a linear congruential generator. The same seed gives
// the same bytes on each run, so a reported difference can be reproduced. The top byte of the
// state is taken because the low bits of such a generator repeat after short cycles.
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

TEST_F(DownsampleOnBothPaths, GivesTheSameBytes) {
    struct Size {
        std::size_t width, height;
    };
    // 1366 leaves two columns over at factor 4 (4 * 341 = 1364), and the heights 7 and 9 leave
    // rows over at both factors.
    std::vector<Size> sizes = {{1920, 1080}, {1366, 7}};
    for (std::size_t width = 4; width <= 140; width += 2) sizes.push_back({width, 9});
    std::uint32_t seed = 3;
    for (const Size& size : sizes) {
        // The seed moves on with each size, while both factors and both paths read the same frame.
        const Bytes frame = noise(size.width, size.height, seed++);
        for (std::size_t factor : {2, 4}) {
            const auto reduce = [&] {
                Bytes out;
                vision::resample::downsample(frame, size.width, size.height, factor, out);
                return out;
            };
            const Bytes sse2 = on(Path::sse2, reduce), avx2 = on(Path::avx2, reduce);
            if (const auto at = testing_support::first_difference(sse2, avx2)) {
                ADD_FAILURE() << size.width << " x " << size.height << " by " << factor << ": byte " << *at << " is "
                              << int{sse2[*at]} << " on SSE2 but " << int{avx2[*at]} << " on AVX2";
            }
        }
    }
}

}  // namespace
