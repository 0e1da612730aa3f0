// Frame painting: pairing regions with shapes, the order of the layers in normal and reverse
// mode, and painting only the changed rectangles giving the same pixels as a full repaint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "canvas/borders.hpp"
#include "canvas/canvas.hpp"
#include "canvas/canvas_fixture.hpp"
#include "canvas/cover.hpp"
#include "canvas/glyph_fixture.hpp"
#include "canvas/label_effects.hpp"
#include "canvas/label_layout.hpp"
#include "support/png.hpp"
#include "canvas/shaped.hpp"

namespace {

using canvas::Border;
using canvas::Canvas;
using canvas::Look;
using canvas::Region;
using canvas::Style;

constexpr int W = 160;
constexpr int H = 120;

Canvas make() {
    Canvas c = testing_support::make(W, H);
    testing_support::use_blocks(c);
    return c;
}

std::vector<std::uint8_t> textured_frame(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> f(std::size_t{W} * H * 4);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(rng());
    return f;
}

std::vector<std::uint32_t> pixels(const Canvas& c) { return {c.pixels().begin(), c.pixels().end()}; }

bool is_key(const Canvas& c, int x, int y) { return c.view().row(y)[x] == canvas::key; }

shape::Shaped ellipse_of(Region r) {
    shape::Shaped s;
    s.region = r;
    s.cx = (r.left + r.right) / 2.0f;
    s.cy = (r.top + r.bottom) / 2.0f;
    s.rx = (r.right - r.left) / 2.0f;
    s.ry = (r.bottom - r.top) / 2.0f;
    return s;
}

// A turned bar with a half-plane cut through its middle, as eye bars have.
shape::Shaped bar_of(Region r) {
    shape::Shaped s = ellipse_of(r);
    s.is_box = true;
    s.ry = 6.0f;
    s.angle = 0.2f;
    s.cut = {1, 0.0f, -1.0f, -s.cy + 3.0f};
    return s;
}

Look look_of(Style style, Border border, bool reverse) {
    static const std::vector<std::string> texts{"CENSORED", "HIDDEN"};
    Look look;
    look.style = style;
    look.border = border;
    look.border_width = 4;
    look.border_color = {250, 40, 90};
    look.pixel_size = 12;
    look.text = texts[0];
    look.texts = texts;
    look.ring_text = "PRIVATE";
    look.ring_style = 0;
    look.ms = 1234;
    look.reverse = reverse;
    return look;
}

TEST(FramePainting, PairsEachRegionWithTheFirstUnusedShapeOfItsRectangle) {
    const Region a{10, 10, 50, 40, true};
    const Region b{60, 10, 90, 40, false};
    struct Case {
        const char* name;
        std::vector<Region> regions;
        std::vector<shape::Shaped> shaped;
        std::vector<int> expected;  // index into shaped per region, -1 for none
    };
    Region a_unlabelled = a;
    a_unlabelled.labelled = false;
    const std::vector<Case> cases{
        {"same rectangle twice, one shape", {a, a}, {ellipse_of(a)}, {0, -1}},
        {"labelled flag is not compared", {a}, {ellipse_of(a_unlabelled)}, {0}},
        {"shapes in order for repeated rectangles", {a, a}, {ellipse_of(a), bar_of(a)}, {0, 1}},
        {"unmatched shape is ignored", {b}, {ellipse_of(a)}, {-1}},
        {"order of shapes does not matter", {a, b}, {ellipse_of(b), ellipse_of(a)}, {1, 0}},
        {"no regions", {}, {ellipse_of(a)}, {}},
    };
    for (const Case& c : cases) {
        std::vector<canvas::Pair> pairs{{b, nullptr}};  // replaced, not appended to
        canvas::pair_regions(c.regions, c.shaped, pairs);
        ASSERT_EQ(pairs.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].region, c.regions[i]) << c.name;
            const shape::Shaped* want = c.expected[i] < 0 ? nullptr : &c.shaped[c.expected[i]];
            EXPECT_EQ(pairs[i].shape, want) << c.name << " region " << i;
        }
    }
}

TEST(FramePainting, EmptyRegionListsPaintNothingOrTheWholeCanvas) {
    const auto frame = textured_frame(1);
    Canvas normal = make();
    normal.paint_all({}, {}, frame, look_of(Style::Pixelate, Border::Solid, false));
    for (const std::uint32_t p : normal.pixels()) ASSERT_EQ(p, canvas::key);

    // Reverse with no openings is the style over the whole canvas, without ring marks.
    Canvas reverse = make();
    reverse.paint_all({}, {}, frame, look_of(Style::Pixelate, Border::Solid, true));
    Canvas plain = make();
    plain.paint({0, 0, W, H}, frame, look_of(Style::Pixelate, Border::Solid, true));
    EXPECT_EQ(pixels(reverse), pixels(plain));
}

TEST(FramePainting, NormalModeKeepsTheShapesFormAndGivesShapedRegionsNoBorder) {
    const auto frame = textured_frame(2);
    const Region r{40, 30, 120, 90, false};
    const std::vector<shape::Shaped> shaped{ellipse_of(r)};

    Canvas c = make();
    c.paint_all(std::vector<Region>{r}, shaped, frame, look_of(Style::Black, Border::None, false));
    EXPECT_TRUE(is_key(c, 41, 31)) << "corner of the rectangle outside the ellipse";
    EXPECT_FALSE(is_key(c, 80, 60)) << "centre";

    // Another region covering that corner keeps it painted.
    const std::vector<Region> both{r, {38, 28, 50, 40, false}};
    Canvas d = make();
    d.paint_all(both, shaped, frame, look_of(Style::Black, Border::None, false));
    EXPECT_FALSE(is_key(d, 41, 31));

    // A solid border: around the plain box, never diagonally off the ellipse's rectangle.
    Canvas shaped_border = make();
    shaped_border.paint_all(std::vector<Region>{r}, shaped, frame,
                            look_of(Style::Black, Border::Solid, false));
    EXPECT_TRUE(is_key(shaped_border, r.left - 2, r.top - 2));
    EXPECT_FALSE(is_key(shaped_border, 80, r.top - 2)) << "the outline above the ellipse's top";
    Canvas plain_border = make();
    plain_border.paint_all(std::vector<Region>{r}, {}, frame,
                           look_of(Style::Black, Border::Solid, false));
    EXPECT_FALSE(is_key(plain_border, r.left - 2, r.top - 2));
}

TEST(FramePainting, ReverseModeCutsEveryShapeOpenEvenInsideAnotherRegion) {
    const auto frame = textured_frame(3);
    const Region box{20, 20, 70, 70, false};
    const Region round{50, 40, 130, 100, false};
    const std::vector<shape::Shaped> shaped{ellipse_of(round)};
    Look look = look_of(Style::Pixelate, Border::None, true);
    look.ring_style = canvas::no_ring;

    Canvas c = make();
    c.paint_all(std::vector<Region>{box, round}, shaped, frame, look);
    EXPECT_TRUE(is_key(c, 25, 25)) << "inside the box";
    EXPECT_TRUE(is_key(c, 90, 70)) << "inside the ellipse";
    EXPECT_TRUE(is_key(c, 65, 65)) << "inside both";
    EXPECT_FALSE(is_key(c, 128, 98)) << "the ellipse's rectangle outside the ellipse";
    EXPECT_FALSE(is_key(c, 5, 5)) << "outside every region";

    // With ring style 2 reverse mode is the style, the openings and the outlines only.
    look.border = Border::Solid;
    Canvas reverse = make();
    reverse.paint_all(std::vector<Region>{box, round}, shaped, frame, look);
    Canvas steps = make();
    steps.paint({0, 0, W, H}, frame, look);
    const std::vector<canvas::Pair> pairs{{box, nullptr}, {round, &shaped[0]}};
    for (const auto& p : pairs) steps.key_cover(pairs, p.region, true);
    for (const auto& p : pairs) steps.outline(pairs, p.region, look);
    EXPECT_EQ(pixels(reverse), pixels(steps));

    // Rings add to that, outside the openings.
    look.ring_style = 0;
    Canvas ringed = make();
    ringed.paint_all(std::vector<Region>{box, round}, shaped, frame, look);
    EXPECT_NE(pixels(ringed), pixels(steps));
    EXPECT_TRUE(is_key(ringed, 65, 65));
}

TEST(FramePainting, LabelsNeedTheTextAndStayInsideTheShapes) {
    const auto frame = textured_frame(4);
    const Region r{20, 20, 140, 100, true};
    const std::vector<shape::Shaped> shaped{ellipse_of(r)};
    Region unlabelled = r;
    unlabelled.labelled = false;
    Look look = look_of(Style::Pixelate, Border::None, false);

    Canvas with_label = make();
    with_label.paint_all(std::vector<Region>{r}, shaped, frame, look);
    Canvas no_label = make();
    no_label.paint_all(std::vector<Region>{unlabelled}, shaped, frame, look);
    EXPECT_NE(pixels(with_label), pixels(no_label));

    look.text = {};
    Canvas no_text = make();
    no_text.paint_all(std::vector<Region>{r}, shaped, frame, look);
    EXPECT_EQ(pixels(no_text), pixels(no_label));

    // Whatever the label drew, the corners outside the ellipse are the key again.
    look = look_of(Style::Pixelate, Border::None, false);
    for (const auto effect : {canvas::TextEffect::Plain, canvas::TextEffect::Ticker,
                              canvas::TextEffect::Watermark}) {
        look.text_effect = effect;
        Canvas c = make();
        c.paint_all(std::vector<Region>{r}, shaped, frame, look);
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                const float dx = (x + 0.5f - shaped[0].cx) / shaped[0].rx;
                const float dy = (y + 0.5f - shaped[0].cy) / shaped[0].ry;
                if (dx * dx + dy * dy > 1.1f) {
                    ASSERT_TRUE(is_key(c, x, y)) << static_cast<int>(effect) << " at " << x << "," << y;
                }
            }
        }
    }
}

// An eye bar (a turned box) or a mouth bar (a turned ellipse) the way faces give them: the
// region is the bounding rectangle, and the cut trims the side towards the other feature.
shape::Shaped face_bar(float cx, float cy, float hx, float hy, float angle, bool eye) {
    shape::Shaped s;
    s.cx = cx;
    s.cy = cy;
    s.angle = angle;
    s.is_box = eye;
    const float co = std::cos(angle);
    const float si = std::sin(angle);
    float bx = 0.0f;
    float by = 0.0f;
    if (eye) {
        s.rx = hx;
        s.ry = hy;
        bx = std::fabs(hx * co) + std::fabs(hy * si);
        by = std::fabs(hx * si) + std::fabs(hy * co);
    } else {
        s.rx = hx * std::numbers::sqrt2_v<float>;
        s.ry = hy * std::numbers::sqrt2_v<float>;
        bx = std::hypot(s.rx * co, s.ry * si);
        by = std::hypot(s.rx * si, s.ry * co);
    }
    s.region = {static_cast<int>(cx - bx), static_cast<int>(cy - by),
                static_cast<int>(std::ceil(cx + bx)), static_cast<int>(std::ceil(cy + by)), true};
    // The centre's position along "across", which points from the eyes towards the mouth.
    const float across = -cx * si + cy * co;
    if (eye) {
        s.cut = {1, -si, co, across + 0.4f * hy};
    } else {
        s.cut = {1, si, -co, -(across - 0.4f * hy)};
    }
    return s;
}

// A label over a shaped region is trimmed to the shape, but the outline band around the shape
// (which lies partly inside the region's rectangle) must come out the same as without a label.
TEST(FramePainting, LabelsLeaveTheOutlineAroundTheirShapeWhole) {
    const auto frame = textured_frame(8);
    struct ShapeCase {
        const char* name;
        shape::Shaped shape;
    };
    const ShapeCase shapes[] = {
        {"ellipse", ellipse_of({10, 10, 90, 90, true})},
        {"eye_bar", face_bar(80.0f, 45.0f, 45.0f, 11.0f, 0.3f, true)},
        {"mouth_bar", face_bar(80.0f, 70.0f, 32.0f, 10.0f, -0.25f, false)},
    };
    // With None there is no band to keep, only the label's overflow to key.
    const Border borders[] = {Border::None, Border::Solid, Border::Hazard, Border::TornPaper,
                              Border::Rainbow, Border::GlitchFrame};
    for (const ShapeCase& sc : shapes) {
        for (const Border border : borders) {
            const std::string name =
                std::string(sc.name) + " with border " +
                std::string(canvas::border_names[static_cast<int>(border)]);
            Look look = look_of(Style::Black, border, false);
            look.border_width = 3;
            // The Ticker's strip runs across the whole region or bar, well past the shape.
            look.text_effect = canvas::TextEffect::Ticker;
            const std::vector<shape::Shaped> shaped{sc.shape};
            Region labelled = sc.shape.region;
            labelled.labelled = true;
            Region plain = labelled;
            plain.labelled = false;
            const std::vector<canvas::Pair> pairs{{labelled, &shaped[0]}};

            Canvas with = make();
            with.paint_all(std::vector<Region>{labelled}, shaped, frame, look);
            Canvas without = make();
            without.paint_all(std::vector<Region>{plain}, shaped, frame, look);
            // The label on its own, to be sure it reaches outside the shape.
            Canvas alone = make();
            if (sc.shape.cut.present()) {
                canvas::bar_label(alone, look, pairs[0], {});
            } else {
                canvas::box_label(alone, look, labelled, canvas::label_box(pairs, 0));
            }

            int outline = 0;       // painted uncovered pixels without a label
            int outline_in = 0;    // ... of them inside the region's rectangle
            int differing = 0;     // uncovered pixels that the label changed
            int overflow = 0;      // uncovered pixels the label alone paints
            int label = 0;         // covered pixels the label changed
            bool covered[W];
            for (int y = 0; y < H; ++y) {
                shape::covered_row(pairs, y, 0, covered);
                for (int x = 0; x < W; ++x) {
                    const std::uint32_t a = with.view().row(y)[x];
                    const std::uint32_t b = without.view().row(y)[x];
                    if (covered[x]) {
                        label += a != b;
                        continue;
                    }
                    overflow += alone.view().row(y)[x] != canvas::key;
                    differing += a != b;
                    if (b == canvas::key) continue;
                    ++outline;
                    outline_in += x >= labelled.left && x < labelled.right && y >= labelled.top &&
                                  y < labelled.bottom;
                }
            }
            EXPECT_GT(overflow, 0) << name;
            EXPECT_GT(label, 0) << name;
            if (border != Border::None) {
                EXPECT_GT(outline_in, 0) << name;
            }
            EXPECT_EQ(differing, 0) << name << ": " << outline << " outline pixels, " << outline_in
                                    << " of them inside the rectangle";
            if (border == Border::Solid) {
                const std::string file = std::string("label_outline_") + sc.name;
                testing_support::save_png(with, file);
                testing_support::save_png(without, file + "_unlabelled");
            }
        }
    }
}

// The overlay's way of using the canvas: set last frame's changed rectangles back to the key,
// paint, and remember this frame's regions grown by the border's reach (the whole canvas
// after reverse mode).
struct DirtyPainter {
    Canvas canvas = make();
    std::vector<Region> changed;

    void frame(const std::vector<Region>& regions, const std::vector<shape::Shaped>& shaped,
               const std::vector<std::uint8_t>& pixels, const Look& look) {
        if (look.reverse) {
            canvas.paint_all(regions, shaped, pixels, look);
            changed = {{0, 0, W, H, false}};
            return;
        }
        for (const Region& r : changed) canvas.fill(r, canvas::key);
        canvas.paint_all(regions, shaped, pixels, look);
        changed.clear();
        const std::int32_t reach = canvas::border_reach(look.border, look.border_width);
        for (const Region& r : regions) changed.push_back(canvas::grow(r, reach, W, H));
    }
};

// The same frames each painted over a canvas that is all key.
struct FullPainter {
    Canvas canvas = make();

    void frame(const std::vector<Region>& regions, const std::vector<shape::Shaped>& shaped,
               const std::vector<std::uint8_t>& pixels, const Look& look) {
        canvas.fill({0, 0, W, H, false}, canvas::key);
        canvas.paint_all(regions, shaped, pixels, look);
    }
};

struct Step {
    std::vector<Region> regions;
    std::vector<shape::Shaped> shaped;
    bool reverse = false;
};

// Regions that move, grow, overlap, touch and cross the canvas edges, change shape, vanish
// and come back; a switch into reverse mode and back out of it.
std::vector<Step> script() {
    std::vector<Step> steps;
    for (int i = 0; i < 9; ++i) {
        const int dx = i * 7;
        Step s;
        const Region moving{10 + dx, 15, 60 + dx, 55, true};
        const Region round{90 - dx / 2, 50, 150 - dx / 2, 110, true};
        const Region bar{30, 70 + i, 110, 95 + i, true};
        const Region edge{-20 + i * 3, -10, 25 + i * 3, 30, i % 2 == 0};
        const Region bottom_right{130, 100, 175, 140, false};
        s.regions = {moving, round, bar, edge, bottom_right};
        if (i == 4) s.regions.clear();
        if (i == 6) s.regions = {moving};
        s.shaped = {ellipse_of(round), bar_of(bar)};
        if (i % 3 == 2) s.shaped.push_back(ellipse_of(moving));
        s.reverse = i == 5;
        steps.push_back(s);
    }
    return steps;
}

TEST(FramePainting, ChangedRectanglesAndReverseModeEqualAFullRepaint) {
    const auto frame = textured_frame(5);
    const std::vector<Step> steps = script();
    const Style styles[] = {Style::Pixelate, Style::Black,     Style::Static,    Style::Hazard,
                            Style::BrandBlock, Style::Scanlines, Style::Glitch,  Style::SignalLoss,
                            Style::Crt,      Style::Thermal,   Style::Frosted,   Style::Posterize,
                            Style::Ascii};
    const Border borders[] = {Border::None, Border::Solid, Border::Hazard, Border::TornPaper,
                              Border::Rainbow, Border::GlitchFrame};
    int combination = 0;
    for (const Style style : styles) {
        for (const Border border : borders) {
            // Every style meets every border; the text and ring effects take turns.
            ++combination;
            DirtyPainter dirty;
            FullPainter full;
            for (std::size_t i = 0; i < steps.size(); ++i) {
                Look look = look_of(style, border, steps[i].reverse);
                look.ms = static_cast<std::uint32_t>(1000 + 137 * i);
                look.text_effect = static_cast<canvas::TextEffect>(combination % 5);
                look.ring_effect = static_cast<canvas::RingEffect>(combination % 4);
                look.ring_style = static_cast<std::uint8_t>(combination % 3);
                dirty.frame(steps[i].regions, steps[i].shaped, frame, look);
                full.frame(steps[i].regions, steps[i].shaped, frame, look);
                ASSERT_EQ(pixels(dirty.canvas), pixels(full.canvas))
                    << "style " << static_cast<int>(style) << " border " << static_cast<int>(border)
                    << " frame " << i;
            }
        }
    }
}

TEST(FramePainting, BadInputPaintsInsideTheCanvasOnly) {
    const auto frame = textured_frame(6);
    const std::vector<std::uint8_t> short_frame(100, 7);
    const std::vector<Region> regions{{-50, -50, 400, 300, true},
                                      {30, 30, 10, 10, true},
                                      {W - 1, H - 1, W + 5000, H + 5000, true},
                                      {-2147483647, 0, 2147483647, 5, true}};
    std::vector<shape::Shaped> shaped{ellipse_of(regions[0]), ellipse_of(regions[2])};
    shaped[1].rx = 0.0f;
    shaped[1].ry = 0.0f;
    for (const bool reverse : {false, true}) {
        for (const auto* f : {&frame, &short_frame}) {
            Look look = look_of(Style::Frosted, Border::GlitchFrame, reverse);
            Canvas c = make();
            c.paint_all(regions, shaped, *f, look);
            if (f == &short_frame && !reverse) {
                // A frame of the wrong size paints the frame-reading style black.
                Canvas black = make();
                black.paint_all(std::vector<Region>{{40, 40, 60, 60, false}}, {}, *f, look);
                EXPECT_EQ(black.view().row(50)[50], canvas::opaque_black);
            }
        }
    }
}

// A labelled shaped region that lies off the canvas on one side while its rows or columns
// still cross it clamps to nothing there: it paints nothing and the frame goes on.
TEST(FramePainting, ALabelledShapeClampedToNothingPaintsNothing) {
    constexpr int w = 311, h = 31;
    struct Case {
        const char* name;
        Region region;
    };
    const Case cases[] = {
        {"left of the canvas, rows on it", {-78, 28, -34, 82, true}},
        {"right of the canvas, rows on it", {w + 4, 2, w + 40, 20, true}},
        {"above the canvas, columns on it", {20, -60, 90, -1, true}},
        {"below the canvas, columns on it", {20, h, 90, h + 30, true}},
    };
    std::vector<std::uint8_t> frame(std::size_t{w} * h * 4, 200);
    for (const Case& c : cases) {
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cut ? ", a cut bar" : ", an ellipse"));
            Canvas canvas = testing_support::make(w, h);
            testing_support::use_blocks(canvas);
            const std::vector<shape::Shaped> shaped{cut ? bar_of(c.region) : ellipse_of(c.region)};
            canvas.paint_all(std::vector<Region>{c.region}, shaped, frame, look_of(Style::Black, Border::Solid, false));
            for (const std::uint32_t p : canvas.pixels()) ASSERT_EQ(p, canvas::key);
        }
    }
}

TEST(FramePainting, PicturesOfNormalAndReverseFrames) {
    const auto frame = textured_frame(7);
    const Step s = script()[2];
    for (const bool reverse : {false, true}) {
        Look look = look_of(Style::Pixelate, Border::Hazard, reverse);
        Canvas c = make();
        c.paint_all(s.regions, s.shaped, frame, look);
        bool painted = false;
        for (const std::uint32_t p : c.pixels()) painted = painted || p != canvas::key;
        EXPECT_TRUE(painted);
        testing_support::save_png(c, reverse ? "frame_reverse" : "frame_normal");
    }
}

}  // namespace
