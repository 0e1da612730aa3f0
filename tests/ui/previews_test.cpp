// The style previews painted by the real canvas and read back, and the grid that shows them.
#include "ui/previews.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/run_log.hpp"
#include "ui/pages_fixture.hpp"

namespace {

using ui::previews::Previews;

// One texture as it was handed over: a 32-bit word per pixel, blue in the low byte and alpha in
// the high one. The pixels are copied because a span does not own what it points at.
struct Made {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> bgra;
};

// A texture maker that keeps what it was given; with a harness the textures can be drawn.
struct Maker {
    std::vector<Made> made;
    std::vector<std::weak_ptr<void>> owners;  // released when the texture is
    testing_support::ImguiHarness* harness = nullptr;

    std::size_t alive() const {
        // Owners are held weakly here, so an entry expires once the last Texture sharing it is
        // gone. The vector itself does not shrink: after two full builds it has 26 entries, 13 of
        // them live.
        return std::size_t(std::ranges::count_if(owners, [](const auto& o) { return !o.expired(); }));
    }

    ui::previews::MakeTexture fn() {
        return [this](int w, int h, std::span<const std::uint32_t> bgra) -> core::Result<ui::previews::Texture> {
            made.push_back({w, h, {bgra.begin(), bgra.end()}});
            ui::previews::Texture t;
            t.owner = std::make_shared<int>(0);
            owners.push_back(t.owner);
            // Without a harness the id is the number of textures made so far, this one included: 1
            // for the first, 14 for the first of a second build. That tells a new texture from the
            // one it replaced.
            if (harness)
                t.id = harness->add_texture(w, h, made.back().bgra);
            else
                t.id = reinterpret_cast<ImTextureID>(made.size());
            return t;
        };
    }
};

int red(std::uint32_t p) { return int((p >> 16) & 0xFF); }
int green(std::uint32_t p) { return int((p >> 8) & 0xFF); }
int blue(std::uint32_t p) { return int(p & 0xFF); }

// The mean colour of a picture.
settings::Rgb mean(const std::vector<std::uint32_t>& px) {
    // The sums are divided in floating point and then cut to whole numbers, so a mean of 52.9
    // comes back as 52. The picture needs at least one pixel, as its size is the divisor.
    double r = 0, g = 0, b = 0;
    for (const std::uint32_t p : px) r += red(p), g += green(p), b += blue(p);
    const double n = double(px.size());
    return {std::uint8_t(r / n), std::uint8_t(g / n), std::uint8_t(b / n)};
}

bool near(settings::Rgb a, settings::Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(Previews, SamplePictureIsTheFixedGradient) {
    const auto px = ui::previews::sample_picture();
    // 304 x 184 pixels of four bytes each make 223744. The reads below index into that size, hence
    // the ASSERT.
    ASSERT_EQ(px.size(), 223744u);
    EXPECT_EQ(px[0], 198);  // blue, green, red, alpha of (0, 0): no disc or block reaches it
    EXPECT_EQ(px[1], 85);
    EXPECT_EQ(px[2], 66);
    EXPECT_EQ(px[3], 255);
    // Here c is the byte within the pixel, 0 for blue, 1 for green and 2 for red: at(190, 40, 2)
    // reads byte (40 * 304 + 190) * 4 + 2 = 49402.
    const auto at = [&](int x, int y, int c) { return int(px[(std::size_t(y) * 304 + std::size_t(x)) * 4 + std::size_t(c)]); };
    EXPECT_GT(at(190, 40, 2), at(190, 5, 2) + 60) << "the bright block and disc";
    EXPECT_LT(at(82, 121, 1), at(82, 175, 1) - 60) << "the dark block and disc";
}

TEST(Previews, EveryStyleIsPaintedIntoItsOwnOpaqueTexture) {
    Maker maker;
    Previews p;
    p.make_texture = maker.fn();
    ui::previews::refresh(p, {224, 53, 111});
    // Pictures arrive in style order, which lets the checks below index made by style: 1 is the
    // black bar and 5 the colour block.
    ASSERT_EQ(maker.made.size(), 13u);
    ASSERT_EQ(p.textures.size(), 13u);
    EXPECT_EQ(p.colour, (settings::Rgb{224, 53, 111}));
    EXPECT_FALSE(p.failed);
    std::set<std::vector<std::uint32_t>> distinct;
    for (const Made& m : maker.made) {
        EXPECT_EQ(m.width, 304);
        EXPECT_EQ(m.height, 184);
        ASSERT_EQ(m.bgra.size(), 304u * 184u);
        for (const std::uint32_t px : m.bgra) ASSERT_EQ(px >> 24, 0xFFu) << "opaque";
        distinct.insert(m.bgra);
    }
    EXPECT_EQ(distinct.size(), 13u) << "every style looks different";
    // Black bar is black; the colour block is the brand colour.
    EXPECT_TRUE(near(mean(maker.made[1].bgra), {0, 0, 0}, 8));
    EXPECT_TRUE(near(mean(maker.made[5].bgra), {224, 53, 111}, 24));

    for (std::size_t i = 0; i < 13; ++i)
        EXPECT_TRUE(testing_support::save_png({304, 184, maker.made[i].bgra}, PIXELSHROUD_UI_PNG_DIR "/previews",
                                              std::to_string(i) + "-" + std::string(ui::previews::style_display_names[i])));
}

TEST(Previews, RebuiltOnlyWhenTheBrandColourChanges) {
    Maker maker;
    Previews p;
    p.make_texture = maker.fn();
    ui::previews::refresh(p, {224, 53, 111});
    ui::previews::refresh(p, {224, 53, 111});
    EXPECT_EQ(maker.made.size(), 13u) << "same colour: the textures are kept";
    ui::previews::refresh(p, {20, 200, 40});
    ASSERT_EQ(maker.made.size(), 26u);
    EXPECT_EQ(p.colour, (settings::Rgb{20, 200, 40}));
    EXPECT_EQ(p.textures[0].id, reinterpret_cast<ImTextureID>(14)) << "the new textures replaced the old";
    EXPECT_EQ(maker.alive(), 13u) << "the old ones are released";
    EXPECT_TRUE(near(mean(maker.made[13 + 5].bgra), {20, 200, 40}, 24)) << "the colour block follows the colour";
}

TEST(Previews, ACanvasThatCannotBeMadeIsLoggedAndNeverRetried) {
    testing_support::log_dir();
    Maker maker;
    Previews p;
    p.make_texture = maker.fn();
    ui::previews::refresh(p, {224, 53, 111});
    const auto old = p.textures;

    int calls = 0;
    const auto failing = [&](std::int32_t w, std::int32_t h) -> core::Result<canvas::Canvas> {
        // Canvases one and two are real and the third fails, so the build breaks off part way: 13
        // textures from the first build plus two new ones make 15.
        if (++calls == 3) return std::unexpected(core::Error("out of memory").context("CreateDIBSection"));
        return canvas::Canvas::create(w, h);
    };
    ui::previews::refresh(p, {1, 2, 3}, failing);
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(maker.made.size(), 15u) << "two pictures were painted before the failure";
    EXPECT_EQ(maker.alive(), 13u) << "and their textures were released";
    ASSERT_EQ(p.textures.size(), 13u);
    EXPECT_EQ(p.textures[0].id, old[0].id) << "the last good textures stay";
    EXPECT_EQ(p.colour, (settings::Rgb{224, 53, 111}));
    EXPECT_TRUE(testing_support::logged("Couldn't draw the style previews"));

    // A new colour would normally start a build; the count staying at 3 shows that the failed
    // state stops it before a canvas is asked for.
    ui::previews::refresh(p, {9, 9, 9}, failing);
    EXPECT_EQ(calls, 3) << "no build is tried again";
}

// The grid at the top of a 560-point window.
struct Grid {
    const Previews* previews;
    canvas::Style* style;
    void operator()() const { ui::previews::style_grid(*previews, *style); }
};

TEST(StyleGrid, AClickOnATilePicksItsStyle) {
    pages_test::Pages h(560, 800);
    Previews p;
    // The picks include both ends of the 13 tiles. Each round starts from Black, so tile 1 is the
    // selected one before the click.
    for (const int pick : {0, 4, 7, 12}) {
        canvas::Style style = canvas::Style::Black;
        const Grid grid{&p, &style};
        h.run(grid);
        for (std::size_t i = 0; i < 13; ++i) {
            const auto* n = h.find("Style: " + std::string(ui::previews::style_display_names[i]));
            ASSERT_NE(n, nullptr) << i;
            EXPECT_EQ(n->selected, i == 1) << i;
        }
        const std::string label = "Style: " + std::string(ui::previews::style_display_names[std::size_t(pick)]);
        ASSERT_TRUE(h.click_on(label, grid));
        EXPECT_EQ(style, static_cast<canvas::Style>(pick)) << label;
        // One more pass, since find reports the tiles as they were drawn, and a tile drawn before
        // the click took effect would still show the old choice.
        h.run(grid);
        EXPECT_EQ(h.find(label)->selected, true);
    }
}

TEST(StyleGrid, ShowsTheThumbnailsOrPlaceholders) {
    pages_test::Pages h(560, 800);
    Maker maker;
    maker.harness = &h;
    Previews p;
    canvas::Style style = canvas::Style::Pixelate;
    h.run(Grid{&p, &style});
    const auto* tile = h.find("Style: Black bar");
    ASSERT_NE(tile, nullptr);
    // A point halfway across the tile and 50 below its top lies inside the picture. The same point
    // is read before and after the textures exist.
    const ImVec2 thumb((tile->min.x + tile->max.x) / 2, tile->min.y + 50);
    EXPECT_EQ(h.render().at(int(thumb.x), int(thumb.y)) & 0xFFFFFF, 0x2A2A36u) << "no textures: the placeholder";

    p.make_texture = maker.fn();
    ui::previews::refresh(p, {224, 53, 111});
    h.run(Grid{&p, &style});
    const auto bitmap = h.render();
    // The placeholder has 42 of red and 42 of green here, 84 together, so a sum under 16 also
    // proves that the thumbnail has taken its place.
    EXPECT_LT(bitmap.red(int(thumb.x), int(thumb.y)) + bitmap.green(int(thumb.x), int(thumb.y)), 16)
        << "the black bar's thumbnail";
    const auto* block = h.find("Style: Colour block");
    const auto b = bitmap.at(int((block->min.x + block->max.x) / 2), int(block->min.y + 50));
    EXPECT_TRUE(near({std::uint8_t(red(b)), std::uint8_t(green(b)), std::uint8_t(blue(b))}, {224, 53, 111}, 40));
    EXPECT_TRUE(testing_support::save_png(bitmap, PIXELSHROUD_UI_PNG_DIR, "style_grid"));
}

}  // namespace
