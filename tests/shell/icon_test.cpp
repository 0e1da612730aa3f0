/*
 * Checks the drawn icon as raw bytes, four to a pixel in the order red, green, blue, alpha and row
 * by row from the top. Size and repeatability come first, then chosen pixels at two sizes, read
 * through at(); the last test saves both sizes as pictures and compares nothing.
 */
#include "shell/icon.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/png.hpp"

namespace {

using Pixel = std::array<int, 4>;

// x and y must be below size. For size 64, pixel 31, 31 starts at byte (31 * 64 + 31) * 4 = 8060.
Pixel at(const std::vector<std::uint8_t>& img, std::uint32_t size, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
    return {img[i], img[i + 1], img[i + 2], img[i + 3]};
}

TEST(Icon, SizeZeroIsEmptyAndOtherSizesAreSquare) {
    EXPECT_TRUE(icon::rgba(0).empty());
    for (std::uint32_t size : {1u, 3u, 32u, 64u}) EXPECT_EQ(icon::rgba(size).size(), size * size * 4) << size;
}

TEST(Icon, SameSizeGivesSameBytes) { EXPECT_EQ(icon::rgba(48), icon::rgba(48)); }

TEST(Icon, KnownPixels) {
    struct Case {
        const char* name;
        std::uint32_t size, x, y;
        Pixel rgba;
    };
    // The gradient runs down the rows: row 22 of 0 to 63 is about 0.35 of the way, and red 235 -
    // 111 * 0.35 gives the 196 expected left of the bar.
    const Case cases[] = {
        {"top left corner", 64, 0, 0, {0, 0, 0, 0}},
        {"top right corner", 64, 63, 0, {0, 0, 0, 0}},
        {"bottom left corner", 64, 0, 63, {0, 0, 0, 0}},
        {"bottom right corner", 64, 63, 63, {0, 0, 0, 0}},
        {"middle of the top row", 64, 32, 0, {235, 52, 110, 255}},
        {"middle of the bottom row", 64, 32, 63, {124, 57, 213, 255}},
        {"centre, in the bar", 64, 31, 31, {30, 30, 34, 255}},
        // The bar's right end is higher: at this height it covers the right but not the left.
        {"bar's raised right end", 64, 50, 22, {46, 46, 50, 255}},
        {"gradient left of the bar at that height", 64, 13, 22, {196, 54, 146, 255}},
        {"centre at half size", 32, 15, 15, {30, 30, 34, 255}},
        {"first cell of the upper row at half size", 32, 5, 15, {22, 22, 26, 255}},
        {"first cell of the lower row at half size", 32, 6, 19, {46, 46, 50, 255}},
        {"corner at half size", 32, 0, 0, {0, 0, 0, 0}},
        {"outside a corner of radius 7", 32, 1, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto img = icon::rgba(c.size);
        EXPECT_EQ(at(img, c.size, c.x, c.y), c.rgba) << c.name;
    }
}

TEST(Icon, EdgeMiddlesAreOpaqueAndTheCornerRadiusScales) {
    struct Case {
        std::uint32_t size, x, y;
    };
    // With radius 7 the corner circle's centre is 7, 7 and the middle of pixel 2, 2 lies about 6.4
    // away, inside; with radius 14 it would be about 16.3 from 14, 14, outside.
    const Case opaque[] = {
        {64, 31, 0}, {64, 32, 63}, {64, 0, 31}, {64, 63, 32},
        // Inside the corner circle of radius 7 at half size, outside one of radius 14.
        {32, 2, 2}, {32, 29, 29}, {32, 7, 0}, {32, 0, 24},
    };
    for (const Case& c : opaque) EXPECT_EQ(at(icon::rgba(c.size), c.size, c.x, c.y)[3], 255) << c.size << " " << c.x << "," << c.y;
}

TEST(Icon, PicturesForAPersonToLookAt) {
    for (std::uint32_t size : {64u, 32u}) {
        testing_support::save_rgba_png(icon::rgba(size), static_cast<int>(size), "icon_" + std::to_string(size));
    }
}

}  // namespace
