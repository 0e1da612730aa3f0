// The Ascii style against real GDI fonts: dark blocks show only the background, light ones
// draw the densest character in the style's green, kept inside the region.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "canvas/canvas.hpp"
#include "support/png.hpp"

namespace {

std::vector<std::uint8_t> halves(int w, int h) {
    // Left half black (luminance 0), right half white (luminance 255).
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<std::size_t>(y * w + x)] = x < w / 2 ? 0xFF000000u : 0xFFFFFFFFu;
    std::vector<std::uint8_t> bytes(px.size() * 4);
    std::memcpy(bytes.data(), px.data(), bytes.size());
    return bytes;
}

TEST(AsciiWin, DarkIsBlankAndLightDrawsTheDensestCharacter) {
    auto made = canvas::Canvas::create(160, 60);
    ASSERT_TRUE(made.has_value());
    canvas::Canvas& c = *made;
    canvas::Look look;
    look.style = canvas::Style::Ascii;
    look.pixel_size = 20;
    const canvas::Region r{0, 0, 150, 60, false};
    c.paint(r, halves(160, 60), look);
    int left_ink = 0, right_ink = 0, outside = 0, not_opaque = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 160; ++x) {
            const std::uint32_t p = c.pixels()[static_cast<std::size_t>(y * 160 + x)];
            if (x >= 150) {
                outside += p != canvas::key;
                continue;
            }
            not_opaque += (p >> 24) != 0xFF;
            if ((p & 0xFFFFFF) != 0x0C0B10) (x < 80 ? left_ink : right_ink)++;
        }
    EXPECT_EQ(left_ink, 0);
    EXPECT_GT(right_ink, 300);  // "@" fills a good part of each 20-pixel cell
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(not_opaque, 0);
    EXPECT_EQ(c.ascii_fonts.size(), 1u);
    c.paint(r, halves(160, 60), look);
    EXPECT_EQ(c.ascii_fonts.size(), 1u);  // one font per cell height, reused
    testing_support::save_png(c, "style_Ascii_gdi");
}

}  // namespace
