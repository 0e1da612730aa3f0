// The styles with an AVX2 path paint the same bytes on it as on SSE2, over frames, sizes and
// regions that reach every vector loop's edges and both kinds of blur sums.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/canvas_fixture.hpp"
#include "support/simd_paths.hpp"

namespace {

using canvas::Look;
using canvas::Region;
using canvas::Style;
using core::simd::Path;

// Random bytes, or bytes near 0 or near 255, where the tint and the grain saturate.
enum class Picture { random, dark, bright };

std::vector<std::uint8_t> picture(int w, int h, std::uint32_t seed, Picture kind) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        const auto v = static_cast<std::uint8_t>(state >> 24);
        b = kind == Picture::random ? v : kind == Picture::dark ? static_cast<std::uint8_t>(v & 7)
                                                                : static_cast<std::uint8_t>(255 - (v & 7));
    }
    return bytes;
}

struct Case {
    const char* name;
    int w, h;
    Region region;
    std::uint32_t pixel_size;
};

using FrostedOnBothPaths = testing_support::BothPaths;

TEST_F(FrostedOnBothPaths, PaintsTheSameBytes) {
    std::vector<Case> cases = {
        {"whole canvas", 333, 211, {0, 0, 333, 211, false}, 20},
        {"inside, odd corners", 333, 211, {17, 9, 290, 200, false}, 7},
        {"smallest blur", 120, 90, {3, 3, 117, 87, false}, 0},
        {"one row canvas", 97, 1, {0, 0, 97, 1, false}, 12},
        {"one column canvas", 1, 97, {0, 0, 1, 97, false}, 12},
        {"one pixel", 64, 48, {31, 17, 32, 18, false}, 9},
        // Windows of up to 257 cells sum in 16 bits, wider ones in 32.
        {"radius 128", 700, 300, {0, 0, 700, 300, false}, 257},
        {"radius 129", 700, 300, {5, 0, 690, 300, false}, 258},
        {"largest blur", 900, 120, {0, 10, 900, 110, false}, 5000},
    };
    // Every region width up to a few vector widths, at an even and at an odd start.
    for (int width = 1; width <= 40; ++width) {
        cases.push_back({"narrow, even start", 80, 30, {6, 4, 6 + width, 26, false}, 10});
        cases.push_back({"narrow, odd start", 80, 30, {3, 1, 3 + width, 29, false}, 6});
    }
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        for (Picture kind : {Picture::random, Picture::dark, Picture::bright}) {
            const std::vector<std::uint8_t> frame = picture(c.w, c.h, seed++, kind);
            Look look;
            look.style = Style::Frosted;
            look.pixel_size = c.pixel_size;
            const auto paint = [&] {
                canvas::Canvas canvas = testing_support::make(c.w, c.h);
                canvas.fill({0, 0, c.w, c.h, false}, canvas::key);
                canvas.paint(c.region, frame, look);
                const auto pixels = canvas.pixels();
                return std::vector<std::uint32_t>(pixels.begin(), pixels.end());
            };
            const auto sse2 = on(Path::sse2, paint);
            const auto avx2 = on(Path::avx2, paint);
            if (const auto at = testing_support::first_difference(sse2, avx2)) {
                FAIL() << c.name << " (region width " << c.region.right - c.region.left << ", picture "
                       << static_cast<int>(kind) << "): pixel " << *at % c.w << "," << *at / c.w << " is " << std::hex
                       << sse2[*at] << " on SSE2 but " << avx2[*at] << " on AVX2";
            }
        }
    }
}

}  // namespace
