// The reduced copies, the display-to-level crop and the fit into a model input, checked
// against the box-filter definitions byte for byte, and the reduced copies' AVX2 path against
// their SSE2 path for every row length around the vector widths and for a whole frame.
#include "vision/resample/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/simd_paths.hpp"

namespace {

namespace rs = vision::resample;
using Bytes = std::vector<std::uint8_t>;

// A frame of 4-byte pixels whose bytes follow a fixed pseudo-random sequence.
Bytes noise(std::size_t width, std::size_t height, std::uint32_t seed) {
    // The same seed gives the same bytes on each run, so a failure can be repeated. The state
    // wraps at 32 bits, which is defined for unsigned values, and the top byte is taken because
    // the low bits of such a generator repeat after short periods.
    Bytes frame(width * height * 4);
    std::uint32_t state = seed;
    for (auto& byte : frame) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return frame;
}

// A frame where pixel (x, y) is blue x, green y, red x + y (all mod 256), alpha 7.
Bytes ramp(std::size_t width, std::size_t height) {
    // The tests use at most 100 x 100 pixels, where x + y reaches 198, so no channel wraps and a
    // byte names its source column or row directly.
    Bytes frame(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* p = &frame[(y * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = 7;
        }
    }
    return frame;
}

// The box filter written out sample by sample.
Bytes plain_downsample(const Bytes& in, std::size_t width, std::size_t height, std::size_t f) {
    // Integer division drops the columns and rows that do not fill a block: 37 wide by 2 gives 18,
    // and column 36 is never read. The factor must not be 0 here.
    const std::size_t ow = width / f, oh = height / f;
    // Alpha is set to 255 here once, since the loop below writes only the three colour bytes.
    Bytes out(ow * oh * 4, 255);
    for (std::size_t oy = 0; oy < oh; ++oy) {
        for (std::size_t ox = 0; ox < ow; ++ox) {
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint32_t sum = 0;
                for (std::size_t y = oy * f; y < oy * f + f; ++y) {
                    for (std::size_t x = ox * f; x < ox * f + f; ++x) sum += in[(y * width + x) * 4 + c];
                }
                out[(oy * ow + ox) * 4 + c] = static_cast<std::uint8_t>(sum / (f * f));
            }
        }
    }
    return out;
}

// The fit written out sample by sample, with its own index arithmetic.
Bytes plain_resample(const Bytes& in, std::size_t stride, const rs::Rect& crop, std::size_t ow, std::size_t oh) {
    // The larger of the two ratios is used for both axes, so the whole crop fits and keeps its
    // shape; the other axis then ends early and leaves black on the right or at the bottom. A 300
    // x 200 crop into 112 x 112 has scale 300 / 112 = 2.68, and its 200 rows fill only about 75
    // output rows.
    const float scale = std::max(static_cast<float>(crop.width) / static_cast<float>(ow),
                                 static_cast<float>(crop.height) / static_cast<float>(oh));
    // The number of sub-samples per axis is the scale rounded up, from 1 to 4. An enlarging scale
    // of 0.625 takes 1 sample and 2.68 takes 3. A scale of 7.03 stays at 4, so the samples lie
    // 1.76 level pixels apart and some level pixels are skipped.
    const unsigned m = std::clamp(static_cast<unsigned>(std::ceil(scale)), 1u, 4u);
    // Turns a sub-sample number into an offset within the crop, or -1 past its end. The half puts
    // the sample in the middle of its step, and the cast rounds down. Only the crop's length is
    // checked, so the crop itself must lie inside the level.
    auto index = [&](std::size_t k, std::size_t length) -> long {
        const float at = (static_cast<float>(k) + 0.5f) * scale / static_cast<float>(m);
        const auto p = static_cast<std::size_t>(at);
        return p < length ? static_cast<long>(p) : -1;
    };
    Bytes out(ow * oh * 3, 0);
    for (std::size_t oy = 0; oy < oh; ++oy) {
        for (std::size_t ox = 0; ox < ow; ++ox) {
            std::uint32_t sum[3] = {0, 0, 0};
            for (unsigned i = 0; i < m; ++i) {
                for (unsigned j = 0; j < m; ++j) {
                    const long row = index(oy * m + i, crop.height), col = index(ox * m + j, crop.width);
                    // A sample outside the crop adds nothing, yet the sum is still divided by m *
                    // m below, so a pixel across the edge fades towards black instead of keeping
                    // full brightness.
                    if (row < 0 || col < 0) continue;
                    const std::uint8_t* p =
                        &in[((crop.y + static_cast<std::size_t>(row)) * stride + crop.x + static_cast<std::size_t>(col)) * 4];
                    for (std::size_t c = 0; c < 3; ++c) sum[c] += p[c];
                }
            }
            // The level holds blue, green, red and the output red, green, blue, so channel c takes
            // sum 2 - c.
            for (std::size_t c = 0; c < 3; ++c) out[(oy * ow + ox) * 3 + c] = static_cast<std::uint8_t>(sum[2 - c] / (m * m));
        }
    }
    return out;
}

TEST(Downsample, MatchesTheBoxFilterForEveryFactor) {
    struct Case {
        const char* name;
        std::size_t width, height, factor;
        Bytes frame;
    };
    // The odd sizes leave columns and rows over: 37 x 23 by 2 gives 18 x 11, and 17 x 11 by 3
    // gives 5 x 3. The white frames give the largest sums, 16 * 255 = 4080 for a quarter, which
    // must not overflow or come back as less than 255.
    const Case cases[] = {
        {"half of noise", 37, 23, 2, noise(37, 23, 1)},
        {"quarter of noise", 41, 19, 4, noise(41, 19, 2)},
        {"third of noise", 17, 11, 3, noise(17, 11, 3)},
        {"whole of noise", 9, 4, 1, noise(9, 4, 4)},
        {"half, rows of whole groups of four", 16, 4, 2, noise(16, 4, 5)},
        {"half of white", 6, 6, 2, Bytes(6 * 6 * 4, 255)},
        {"quarter of white", 8, 8, 4, Bytes(8 * 8 * 4, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes expected = plain_downsample(c.frame, c.width, c.height, c.factor);
        Bytes out(expected.size(), 0x5A);  // the previous frame's copy, stale in every byte
        rs::downsample(c.frame, c.width, c.height, c.factor, out);
        EXPECT_EQ(out, expected);
    }
}

TEST(Downsample, SevenByFiveHalvesToThreeByTwoWithOpaqueAlpha) {
    const Bytes frame = ramp(7, 5);
    Bytes out(100, 9);  // stale content from an earlier frame
    rs::downsample(frame, 7, 5, 2, out);
    // 7 / 2 = 3 columns and 5 / 2 = 2 rows make 24 bytes, so the buffer of 100 has to shrink as
    // well as be overwritten.
    ASSERT_EQ(out.size(), 3u * 2u * 4u);
    // Pixel (2, 1) averages source columns 4 and 5, rows 2 and 3: column 6 and row 4 unused.
    EXPECT_EQ(out[(1 * 3 + 2) * 4 + 0], (4 + 5 + 4 + 5) / 4);
    // The sum is 10, and 10 / 4 truncates to 2. The blue byte of the same pixel is 18 / 4 = 4, and
    // the red one comes out even at 28 / 4 = 7.
    EXPECT_EQ(out[(1 * 3 + 2) * 4 + 1], (2 + 2 + 3 + 3) / 4);
    EXPECT_EQ(out[(1 * 3 + 2) * 4 + 2], (6 + 7 + 7 + 8) / 4);
    for (std::size_t i = 3; i < out.size(); i += 4) EXPECT_EQ(out[i], 255) << i;
}

TEST(Downsample, TruncatesTheAverage) {
    Bytes frame(2 * 2 * 4, 0);
    // The green bytes add up to 7, and 7 / 4 = 1.75 must become 1; rounding to nearest would give
    // 2.
    const std::uint8_t values[] = {1, 2, 2, 2};
    for (std::size_t i = 0; i < 4; ++i) frame[i * 4 + 1] = values[i];
    Bytes out;
    rs::downsample(frame, 2, 2, 2, out);
    EXPECT_EQ(out, (Bytes{0, 1, 0, 255}));
}

TEST(Downsample, TooSmallFramesGiveNothing) {
    struct Case {
        const char* name;
        std::size_t width, height, factor, bytes;
    };
    // The width, the height or the byte count falls short in turn: 4 x 4 pixels need 64 bytes, and
    // the last case has 16. Factor 0 has to be caught before the size is divided by it.
    const Case cases[] = {
        {"narrower than the factor", 1, 5, 2, 1 * 5 * 4},
        {"lower than the factor", 5, 1, 2, 5 * 1 * 4},
        {"three square by four", 3, 3, 4, 3 * 3 * 4},
        {"no pixels", 0, 0, 2, 0},
        {"factor zero", 4, 4, 0, 4 * 4 * 4},
        {"pixels missing for the rows", 4, 4, 2, 4 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts filled, so an early return that left the previous copy in place would
        // be noticed.
        Bytes out(12, 1);
        rs::downsample(Bytes(c.bytes, 50), c.width, c.height, c.factor, out);
        EXPECT_TRUE(out.empty());
    }
}

TEST(Crop, MapsDisplayRectanglesOntoTheLevel) {
    const Bytes level(480 * 270 * 4, 0);
    const rs::Source quarter{level, 480, 270, 4};
    struct Case {
        const char* name;
        rs::Rect display, expected;
    };
    // Position and size are divided by 4 and rounded down, the position is held to the last level
    // pixel, and the size is kept between 1 and what is left. For x 1900 and width 400 that is 475
    // and 100, cut to 480 - 475 = 5. For x 5000 it is 1250, held to 479, which leaves a width of
    // 1. A width of 3 gives 0 and is raised to 1.
    const Case cases[] = {
        {"one display pixel", {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"a square of the screen", {840, 0, 1080, 1080}, {210, 0, 270, 270}},
        {"past the right edge", {5000, 8, 40, 40}, {479, 2, 1, 10}},
        {"past the bottom edge", {8, 2000, 40, 40}, {2, 269, 10, 1}},
        {"wider than what is left", {1900, 1000, 400, 400}, {475, 250, 5, 20}},
        {"narrower than a level pixel", {10, 10, 3, 3}, {2, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quarter.crop(c.display), c.expected);
    }
}

// Every byte value in 2 x 2 blocks along a row: blue k, green k + 85, red k + 170 in block k.
Bytes blocks(std::size_t count) {
    // The four pixels of a block are equal, so halving returns their value unchanged. With 256
    // blocks each colour channel runs through all 256 values, green and red wrapping past 255 on
    // the way.
    Bytes level(2 * 2 * count * 4, 255);
    for (std::size_t y = 0; y < 2; ++y) {
        for (std::size_t x = 0; x < 2 * count; ++x) {
            std::uint8_t* p = &level[(y * 2 * count + x) * 4];
            for (std::size_t c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(x / 2 + 85 * c);
        }
    }
    return level;
}

// The fit's bytes, and its planes of unit values, follow the definition for every sampling.
TEST(Resample, MatchesTheSubSampleDefinition) {
    struct Case {
        const char* name;
        std::size_t level_w, level_h;
        rs::Rect crop;
        std::size_t ow, oh;
        Bytes level;
    };
    // The scales, each from the longer side of the fit, are 0.625, 2, 2.68, 4, 7.03, 3.9, 0.0625,
    // 2 and 1, so each count of sub-samples from 1 to 4 is used. The one-pixel crop lies in the
    // last corner of its level, where a step too far would leave the level.
    const Case cases[] = {
        {"enlarged", 60, 50, {3, 4, 40, 30}, 64, 64, noise(60, 50, 60 * 31 + 50)},
        {"halved, wide", 300, 100, {10, 5, 256, 90}, 128, 128, noise(300, 100, 300 * 31 + 100)},
        {"thirds with a black rim", 400, 300, {0, 0, 300, 200}, 112, 112, noise(400, 300, 400 * 31 + 300)},
        {"quarters", 400, 300, {1, 1, 256, 256}, 64, 64, noise(400, 300, 400 * 31 + 300)},
        {"beyond four times", 500, 400, {20, 30, 450, 300}, 64, 64, noise(500, 400, 500 * 31 + 400)},
        {"tall", 90, 400, {0, 0, 80, 390}, 100, 100, noise(90, 400, 90 * 31 + 400)},
        {"one pixel", 5, 5, {4, 4, 1, 1}, 16, 16, noise(5, 5, 5 * 31 + 5)},
        {"every byte value, halved", 512, 2, {0, 0, 512, 2}, 256, 1, blocks(256)},
        {"every byte value, whole", 512, 2, {0, 0, 512, 1}, 512, 1, blocks(256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        const float scale = rs::resample(c.level, c.level_w, c.crop, c.ow, c.oh, out);
        const Bytes expected = plain_resample(c.level, c.level_w, c.crop, c.ow, c.oh);
        EXPECT_EQ(out, expected);
        // Planes of a previous fit, stale in every value.
        std::vector<float> planes(3 * c.ow * c.oh, -1.0f);
        // The planes come from the same crop and size, so the scale returned must be the same to
        // the last bit.
        EXPECT_EQ(rs::resample_planes(c.level, c.level_w, c.crop, c.ow, c.oh, planes), scale);
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < c.ow * c.oh; ++k) {
            for (std::size_t p = 0; p < 3; ++p) {
                const float value = static_cast<float>(expected[3 * k + p]) / 255.0f;
                // The bytes are interleaved by pixel, while the planes hold red, then green, then
                // blue, each ow * oh values long. The comparison is exact: multiplying by a
                // rounded 1 / 255 can differ from this division in the last bit and would fail.
                // The counter moves on only for a mismatch, so the first five are printed and the
                // total is still checked after the loop.
                if (planes[p * c.ow * c.oh + k] != value && wrong++ < 5) {
                    ADD_FAILURE() << "cell " << k << " plane " << p << ": " << planes[p * c.ow * c.oh + k] << " for "
                                  << value;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(Resample, PlanesTooSmallForTheFitAreLeftAlone) {
    const Bytes level = noise(64, 64, 3);
    // One value fewer than the 3 * 32 * 32 = 3072 that the fit needs. Nothing may be written, not
    // even the planes that would fit, but the scale 64 / 32 is still returned.
    std::vector<float> planes(3 * 32 * 32 - 1, -1.0f);
    EXPECT_EQ(rs::resample_planes(level, 64, {0, 0, 64, 64}, 32, 32, planes), 2.0f);
    EXPECT_EQ(planes, std::vector<float>(3 * 32 * 32 - 1, -1.0f));
}

TEST(Resample, A1280By720CropAveragesTwoByTwoBlocksAboveABlackBand) {
    const Bytes level = noise(1280, 720, 9);
    Bytes out(5, 77);
    const float scale = rs::resample(level, 1280, {0, 0, 1280, 720}, 640, 640, out);
    // The width decides: 1280 / 640 = 2 is more than 720 / 640 = 1.125. At that scale the picture
    // ends after 720 / 2 = 360 output rows, and the rest is the black band.
    EXPECT_EQ(scale, 2.0f);
    ASSERT_EQ(out.size(), 640u * 640u * 3u);
    for (std::size_t oy = 0; oy < 640; ++oy) {
        for (std::size_t ox = 0; ox < 640; ++ox) {
            for (std::size_t c = 0; c < 3; ++c) {
                unsigned expected = 0;
                if (oy < 360) {
                    const std::size_t channel = 2 - c;
                    unsigned sum = 0;
                    // Two sub-samples per axis at scale 2 fall on k + 0.5, so sub-sample k reads
                    // level pixel k and each of the four pixels counts once.
                    for (std::size_t y = 2 * oy; y < 2 * oy + 2; ++y) {
                        for (std::size_t x = 2 * ox; x < 2 * ox + 2; ++x) sum += level[(y * 1280 + x) * 4 + channel];
                    }
                    expected = sum / 4;
                }
                // ASSERT ends the test at the first wrong byte; the loop compares over a million
                // of them, and EXPECT could print as many messages.
                ASSERT_EQ(out[(oy * 640 + ox) * 3 + c], expected) << ox << ", " << oy << " byte " << c;
            }
        }
    }
}

TEST(Resample, A100PixelCropIsEnlargedNearestNeighbourWithoutBorder) {
    const Bytes level = ramp(100, 100);
    Bytes out;
    const float scale = rs::resample(level, 100, {0, 0, 100, 100}, 640, 640, out);
    // 100 / 640 is 5 / 32, which a float holds exactly, so exact equality is fair here.
    EXPECT_EQ(scale, 0.15625f);
    // Row 0 copies level row 0, whose blue byte is the column: each column 6 or 7 times.
    std::vector<unsigned> repeats(100, 0);
    for (std::size_t ox = 0; ox < 640; ++ox) {
        const std::uint8_t blue = out[ox * 3 + 2];
        ASSERT_LT(blue, 100);
        ++repeats[blue];
    }
    for (std::size_t col = 0; col < 100; ++col) {
        // 640 columns over 100 give 6.4 each, so a level column is repeated 6 or 7 times, and none
        // is left out.
        EXPECT_TRUE(repeats[col] == 6 || repeats[col] == 7) << col << ": " << repeats[col];
    }
    // 639.5 * 0.15625 = 99.92, which rounds down to 99, so the sampling neither runs past the
    // level nor leaves a black border.
    EXPECT_EQ(out[639 * 3 + 2], 99);              // the last column samples level column 99
    EXPECT_EQ(out[(639 * 640) * 3 + 1], 99);       // the last row samples level row 99
    EXPECT_EQ(out[(639 * 640 + 639) * 3 + 0], 198);  // red = column + row
}

TEST(Resample, A300By200CropFadesIntoBlackAtTheBottomInRedGreenBlueOrder) {
    Bytes level(300 * 200 * 4, 0);
    for (std::size_t i = 0; i < 300 * 200; ++i) {
        level[i * 4 + 0] = 30;   // blue
        level[i * 4 + 1] = 60;   // green
        level[i * 4 + 2] = 200;  // red
    }
    Bytes out;
    const float scale = rs::resample(level, 300, {0, 0, 300, 200}, 224, 224, out);
    // The width sets the scale, about 1.34, which means two sub-samples per axis. The 200 rows
    // then end near output row 149.
    EXPECT_EQ(scale, 300.0f / 224.0f);
    // Top left: all four sub-samples inside, the bytes reordered to red, green, blue.
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], 60);
    EXPECT_EQ(out[2], 30);
    // Sub-sample rows k have level row floor((k + 0.5) * scale / 2): row 298 is the last inside
    // (199.8), so output row 149 keeps one of its two rows (half the sum) and row 150 none.
    auto red = [&](std::size_t ox, std::size_t oy) { return out[(oy * 224 + ox) * 3]; };
    EXPECT_EQ(red(0, 148), 200);
    EXPECT_EQ(red(0, 149), 100);
    // The last column is as bright as the first: its second sub-sample lies at 447.5 * 1.3393 / 2
    // = 299.7, still inside the 300 columns, so there is no fade on the right.
    EXPECT_EQ(red(223, 149), 100);
    EXPECT_EQ(red(0, 150), 0);
    EXPECT_EQ(red(100, 223), 0);
}

TEST(Resample, SubSamplesOutsideTheLevelReadAsBlack) {
    const Bytes level(10 * 10 * 4, 200);
    struct Case {
        const char* name;
        rs::Rect crop;
        std::size_t held_bytes;
    };
    // In the first case the crop's columns 10 to 13 do not exist, yet row 7, column 13 gives pixel
    // 83 of the 100 held; without a check on the width, a pixel of the next row would be read and
    // come out as 200. In the third the buffer ends after 5 of 10 rows, so the number of rows has
    // to come from the bytes held and not from the crop.
    const Case cases[] = {
        {"crop past the right edge", {6, 0, 8, 8}, level.size()},
        {"crop past the bottom edge", {0, 6, 8, 8}, level.size()},
        {"level shorter than its stride says", {0, 0, 10, 10}, 10 * 5 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        // The last case passes only the first 200 bytes of the level.
        rs::resample(std::span(level.data(), c.held_bytes), 10, c.crop, 8, 8, out);
        ASSERT_EQ(out.size(), 8u * 8u * 3u);
        EXPECT_EQ(out[0], 200);           // top left is inside
        EXPECT_EQ(out[out.size() - 1], 0);  // bottom right is not
    }
}

TEST(Resample, ReusesTheBufferWithoutStaleBytes) {
    const Bytes bright(64 * 64 * 4, 255);
    const Bytes dark(64 * 64 * 4, 0);
    Bytes out;
    rs::resample(bright, 64, {0, 0, 64, 64}, 32, 32, out);
    // The second fit has the same output size, so the buffer should be filled again in place and
    // its address should stay.
    const auto* before = out.data();
    // At scale 2 the 32 crop rows fill output rows 0 to 15 only. Rows 16 to 31 receive no sample,
    // so they would still hold the 255 of the first fit if the buffer were not cleared.
    rs::resample(dark, 64, {0, 0, 64, 32}, 32, 32, out);
    EXPECT_EQ(out.data(), before);
    EXPECT_EQ(out, Bytes(32 * 32 * 3, 0));
}

using DownsampleOnBothPaths = testing_support::BothPaths;

TEST_F(DownsampleOnBothPaths, GivesTheSameBytes) {
    struct Size {
        std::size_t width, height;
    };
    // A whole screen, and a width of 1366 that halves to the odd 683 and leaves two columns over
    // when quartered.
    std::vector<Size> sizes = {{1920, 1080}, {1366, 7}};
    // Halving gives each output width from 2 to 70, and quartering each from 1 to 35, half of
    // those with two columns left over. A 32-byte register holds 8 pixels, so the widths cover
    // rows shorter than one register, whole registers and the tails between. Height 9 leaves one
    // row unused for both factors.
    for (std::size_t width = 4; width <= 140; width += 2) sizes.push_back({width, 9});
    std::uint32_t seed = 3;
    for (const Size& size : sizes) {
        const Bytes frame = noise(size.width, size.height, seed++);
        for (std::size_t factor : {2, 4}) {
            // Each call starts from an empty buffer, so neither path can pass by finding the
            // other's bytes in it.
            const auto reduce = [&] {
                Bytes out;
                rs::downsample(frame, size.width, size.height, factor, out);
                return out;
            };
            const Bytes sse2 = on(core::simd::Path::sse2, reduce), avx2 = on(core::simd::Path::avx2, reduce);
            if (const auto at = testing_support::first_difference(sse2, avx2)) {
                // The braces turn the bytes into int, since a stream would print a uint8_t as a
                // character.
                ADD_FAILURE() << size.width << " x " << size.height << " by " << factor << ": byte " << *at << " is "
                              << int{sse2[*at]} << " on SSE2 but " << int{avx2[*at]} << " on AVX2";
            }
        }
    }
}

}  // namespace
