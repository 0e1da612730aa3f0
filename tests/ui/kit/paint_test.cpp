// The painting helpers: the rounded outline's points, the gradient mesh and its pixels, the
// slide animation's timing, easing and snap rule, and the icons' strokes.
#include <gtest/gtest.h>

#include <cmath>

#include <imgui.h>

#include "kit_fixture.hpp"
#include "ui/kit/paint.hpp"

namespace {

using namespace ui::kit;
using kit_test::KitHarness;

// Checks the painting helpers as plain numbers, as vertices and as rendered pixels. Outline points
// from rounded() are mostly what gradient() is given, and what it or icon() adds is counted as the
// growth of the draw list's vertex buffer around the call, because the list may already hold other
// shapes. This has to happen inside the callback of a pass, where the window's draw list is
// current. The animation tests set the delta time before a pass and depend on state kept under one
// id between passes, so the order and number of passes on a harness matter.
void expect_point(ImVec2 p, float x, float y, const char* what) {
    EXPECT_NEAR(p.x, x, 1e-4) << what;
    EXPECT_NEAR(p.y, y, 1e-4) << what;
}

TEST(KitPaint, RoundedOutlineOfAPill) {
    const auto p = rounded(ImVec2(10, 20), ImVec2(54, 46), 13);
    // Four corners of nine points each, clockwise from the top right, so corner n starts at index
    // 9 * n. The rectangle is 44 by 26 and the radius is half its height, which puts the arc
    // centres at x = 54 - 13 = 41 and x = 10 + 13 = 23, both at y = 33.
    ASSERT_EQ(p.size(), 36u);
    expect_point(p[0], 41, 20, "start: top of the top-right corner");
    expect_point(p[8], 54, 33, "end of the top-right corner");
    expect_point(p[9], 54, 33, "start of the bottom-right corner coincides");
    expect_point(p[17], 41, 46, "bottom of the bottom-right corner");
    expect_point(p[26], 10, 33, "left end");
    expect_point(p[35], 23, 20, "end: top of the top-left corner");
    // Every point lies on one of the two half circles.
    for (std::size_t i = 0; i < p.size(); ++i) {
        // 32 is the middle between 10 and 54, so points from there on belong to the right half
        // circle and the others to the left one.
        const float cx = p[i].x >= 32 ? 41.0f : 23.0f;
        EXPECT_NEAR(std::hypot(p[i].x - cx, p[i].y - 33), 13, 1e-3) << i;
    }
}

TEST(KitPaint, RoundedOutlineWithoutRadius) {
    struct Case {
        const char* name;
        float radius;
    };
    for (const Case c : {Case{"zero", 0}, Case{"negative", -4}, Case{"NaN", NAN}}) {
        const auto p = rounded(ImVec2(0, 0), ImVec2(30, 20), c.radius);
        ASSERT_EQ(p.size(), 36u) << c.name;
        const ImVec2 corners[4] = {{30, 0}, {30, 20}, {0, 20}, {0, 0}};
        // Without a radius the nine points of a corner fall together, and i / 9 picks the corner:
        // points 0 to 8 sit at (30, 0), 9 to 17 at (30, 20). The count stays 36, so the size of
        // the mesh does not depend on the radius.
        for (std::size_t i = 0; i < 36; ++i) expect_point(p[i], corners[i / 9].x, corners[i / 9].y, c.name);
    }
    // A radius larger than the rectangle allows is held to half its height.
    const auto big = rounded(ImVec2(0, 0), ImVec2(100, 10), 40);
    // The height of 10 allows a radius of 5, so the outline starts at 100 - 5 = 95.
    expect_point(big[0], 95, 0, "limited radius");
}

TEST(KitPaint, EmptyAndInvertedRectanglesStayFinite) {
    struct Case {
        const char* name;
        ImVec2 min, max;
    };
    const Case cases[] = {{"zero size", {10, 10}, {10, 10}},
                          {"zero width", {10, 10}, {10, 40}},
                          {"inverted", {20, 20}, {10, 10}}};
    KitHarness h;
    for (const Case& c : cases) {
        const auto p = rounded(c.min, c.max, 8);
        ASSERT_EQ(p.size(), 36u) << c.name;
        // No room for a radius: the points sit on the rectangle's corners.
        const ImVec2 corners[4] = {{c.max.x, c.min.y}, {c.max.x, c.max.y}, {c.min.x, c.max.y}, {c.min.x, c.min.y}};
        for (std::size_t i = 0; i < 36; ++i) expect_point(p[i], corners[i / 9].x, corners[i / 9].y, c.name);
        int vertices = 0, icon_vertices = 0;
        // Points that fall together make edges of length zero, which have no direction to
        // normalise. A division by that length would put NaN or infinity into the vertex
        // positions.
        bool finite = true;
        h.pass([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int v0 = dl->VtxBuffer.Size;
            gradient(dl, p, 100, 1);
            vertices = dl->VtxBuffer.Size - v0;
            for (int i = v0; i < dl->VtxBuffer.Size; ++i)
                finite = finite && std::isfinite(dl->VtxBuffer[i].pos.x) && std::isfinite(dl->VtxBuffer[i].pos.y);
            const int v1 = dl->VtxBuffer.Size;
            for (int k = 0; k < 8; ++k) icon(dl, static_cast<Icon>(k), c.min, c.max, palette::white, 2);
            icon_vertices = dl->VtxBuffer.Size - v1;
        });
        // One centre vertex plus an inner and an outer ring of 36. An empty rectangle still gets
        // the full mesh.
        EXPECT_EQ(vertices, 73) << c.name;
        EXPECT_TRUE(finite) << c.name;
        if (c.max.x <= c.min.x) {
            EXPECT_EQ(icon_vertices, 0) << c.name << ": no width, no icon";
        }
    }
}

// What a single gradient() call added to the draw list: the counts, and a copy of its vertices in
// the order centre, inner ring, outer ring.
struct Mesh {
    int vertices = 0;
    int indices = 0;
    std::vector<ImDrawVert> verts;
};

// Runs one pass on the harness that does nothing but draw the gradient, so no other shape of the
// test gets between the two readings of the buffer sizes.
Mesh mesh_of(KitHarness& h, const std::vector<ImVec2>& points, float angle, float alpha) {
    Mesh m;
    h.pass([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int v0 = dl->VtxBuffer.Size;
        const int i0 = dl->IdxBuffer.Size;
        gradient(dl, points, angle, alpha);
        m.vertices = dl->VtxBuffer.Size - v0;
        m.indices = dl->IdxBuffer.Size - i0;
        // Copied while the pass is running, because the draw list is reset for the next frame and
        // its buffer would then hold other vertices.
        m.verts.assign(dl->VtxBuffer.Data + v0, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
    });
    return m;
}

TEST(KitPaint, GradientMeshShapeAndFeatheredEdge) {
    for (const float ppp : {0.5f, 1.0f, 2.0f, 4.0f}) {
        KitHarness h(kit_test::options(200, 100, ppp));
        const auto outline = rounded(ImVec2(20, 20), ImVec2(64, 46), 13);
        const Mesh m = mesh_of(h, outline, 100, 1);
        ASSERT_EQ(m.vertices, 2 * 36 + 1) << ppp;
        // Each outline point accounts for three triangles: one from the centre to the inner ring
        // and two for the strip between the rings. That makes 3 * 36 = 108 triangles, or 324
        // indices.
        EXPECT_EQ(m.indices, 3 * 3 * 36) << ppp;
        // Vertex 0 is the middle of the rectangle: (20 + 64) / 2 = 42 and (20 + 46) / 2 = 33.
        const ImVec2 c = m.verts[0].pos;
        EXPECT_NEAR(c.x, 42, 1e-3);
        EXPECT_NEAR(c.y, 33, 1e-3);
        for (int i = 0; i < 36; ++i) {
            // Inner and outer vertex of the same outline point lie 36 apart in the buffer.
            const ImDrawVert& in = m.verts[1 + i];
            const ImDrawVert& out = m.verts[37 + i];
            EXPECT_EQ(in.col >> IM_COL32_A_SHIFT, 255u);
            EXPECT_EQ(out.col & IM_COL32_A_MASK, 0u) << "the outer ring is transparent";
            // The soft edge is 1 / ppp points wide: 2 points at a scale of 0.5 and 0.25 points at
            // 4. In pixels it keeps the same width.
            EXPECT_NEAR(std::hypot(out.pos.x - in.pos.x, out.pos.y - in.pos.y), 1 / ppp, 1e-4)
                << "one physical pixel at " << ppp;
        }
    }
}

TEST(KitPaint, GradientDrawsNothingForTooFewOrBadPoints) {
    KitHarness h;
    // Two points enclose no area, so no mesh is added.
    EXPECT_EQ(mesh_of(h, {ImVec2(0, 0), ImVec2(10, 10)}, 100, 1).vertices, 0);
    EXPECT_EQ(mesh_of(h, {}, 100, 1).vertices, 0);
    // One bad point is enough to drop the whole mesh, and in the next check a bad angle does the
    // same.
    EXPECT_EQ(mesh_of(h, {ImVec2(0, 0), ImVec2(NAN, 10), ImVec2(5, 5)}, 100, 1).vertices, 0);
    EXPECT_EQ(mesh_of(h, rounded(ImVec2(0, 0), ImVec2(10, 10), 3), NAN, 1).vertices, 0);
    // Alpha 0 still adds the mesh, fully transparent.
    const Mesh clear = mesh_of(h, rounded(ImVec2(0, 0), ImVec2(10, 10), 3), 100, 0);
    EXPECT_EQ(clear.vertices, 73);
    for (const ImDrawVert& v : clear.verts) EXPECT_EQ(v.col & IM_COL32_A_MASK, 0u);
    // Points whose projections are all equal take the start colour everywhere.
    const Mesh level = mesh_of(h, {ImVec2(10, 0), ImVec2(10, 20), ImVec2(10, 40)}, 90, 1);
    // At 90 degrees the colour depends on x, and all three points have x = 10, so the range to
    // divide by is zero. Vertex 0 is the centre and 1 to 3 are the inner ring; the outer ring is
    // left out because its alpha is 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(level.verts[static_cast<std::size_t>(i)].col, palette::accent_start);
}

TEST(KitPaint, GradientEndColoursOnScreen) {
    struct Case {
        float angle;
        ImVec2 start, end;  // where the start and the end colour show
    };
    // 90° runs left to right, 0° bottom to top, 180° top to bottom.
    // The first and last pixel rows inside the 160 × 60 rectangle.
    const Case cases[] = {{90, {20, 50}, {179, 50}}, {0, {100, 79}, {100, 20}}, {180, {100, 20}, {100, 79}}};
    for (const Case& c : cases) {
        KitHarness h(kit_test::options(200, 100));
        h.pass([&] {
            gradient(ImGui::GetWindowDrawList(), rounded(ImVec2(20, 20), ImVec2(180, 80), 0), c.angle, 1);
        });
        const auto b = h.render();
        const int sx = static_cast<int>(c.start.x), sy = static_cast<int>(c.start.y);
        const int ex = static_cast<int>(c.end.x), ey = static_cast<int>(c.end.y);
        // A pixel's centre lies half a pixel inside the edge. Over the 60 pixel height that is 0.5
        // / 60 of the way, which moves red by 112 * 0.5 / 60, about 0.9, so a tolerance of 2
        // covers it.
        EXPECT_NEAR(b.red(sx, sy), 0xEC, 2) << c.angle;
        EXPECT_NEAR(b.green(sx, sy), 0x34, 2) << c.angle;
        EXPECT_NEAR(b.blue(sx, sy), 0x6E, 2) << c.angle;
        EXPECT_NEAR(b.red(ex, ey), 0x7C, 2) << c.angle;
        EXPECT_NEAR(b.green(ex, ey), 0x3A, 2) << c.angle;
        EXPECT_NEAR(b.blue(ex, ey), 0xD6, 2) << c.angle;
        EXPECT_EQ(b.red(10, 10), 0x11) << "outside stays background";
    }
    // At alpha 0.5 over the background the colour is half way.
    KitHarness h(kit_test::options(200, 100));
    h.pass([&] { gradient(ImGui::GetWindowDrawList(), rounded(ImVec2(20, 20), ImVec2(180, 80), 0), 90, 0.5f); });
    // At the left end the start colour's red is mixed evenly with the background: (236 + 17) / 2,
    // about 126.
    EXPECT_NEAR(h.render().red(20, 50), (0xEC + 0x11) / 2, 2);
}

// Passes of one control drawn with the slide; returns the position of each pass.
std::vector<float> slide_passes(KitHarness& h, const std::vector<std::pair<float, bool>>& steps) {
    std::vector<float> out;
    for (const auto& [dt, on] : steps) {
        // Set before the pass, since the slide advances by the delta time of the pass that draws
        // it.
        h.set_delta_time(dt);
        // The same id in each pass makes this one control with a history. `on = on` copies the
        // structured binding, which a lambda could not capture by name before C++20.
        h.pass([&, on = on] { out.push_back(slide(ImGui::GetID("switch"), on)); });
    }
    return out;
}

// The expected easing curve, fast at first and slow at the end: a quarter of the time already
// covers 1 - 0.75 cubed = 0.578 of the way.
float cubic_out(float x) { return 1 - (1 - x) * (1 - x) * (1 - x); }

TEST(KitPaint, SlideEasesOverTheAnimationTimeWhileDrawnEveryPass) {
    KitHarness h;
    // Each pass of 0.05 s is a quarter of the animation, so a slide lasts 0.2 s. The pass in which
    // the state changes already counts its own time: turned off, the second pass stands at 1 -
    // 0.578 = 0.422, and the fourth step arrives at 0.
    const auto v = slide_passes(h, {{0.05f, true}, {0.05f, false}, {0.05f, false}, {0.05f, false},
                                     {0.05f, false}, {0.05f, false}, {0.05f, true}, {0.05f, true}});
    EXPECT_EQ(v[0], 1.0f) << "the first pass shows the end position";
    EXPECT_NEAR(v[1], 1 - cubic_out(0.25f), 1e-5);
    EXPECT_NEAR(v[2], 1 - cubic_out(0.5f), 1e-5);
    EXPECT_NEAR(v[3], 1 - cubic_out(0.75f), 1e-5);
    EXPECT_NEAR(v[4], 0, 1e-5);
    EXPECT_NEAR(v[5], 0, 1e-5);
    EXPECT_NEAR(v[6], cubic_out(0.25f), 1e-5);
    EXPECT_NEAR(v[7], cubic_out(0.5f), 1e-5);
}

TEST(KitPaint, SlideJumpsWhenThePassBeforeDidNotDrawItOrWasLongAgo) {
    {
        KitHarness h;
        // This first pass leaves a record of the control in its off position, from which a slide
        // could start.
        slide_passes(h, {{0.05f, false}});
        // A pass without the control, then it is drawn on: it jumps.
        h.pass([] {});
        // Had the pass before drawn the control, this one would give about 0.578 instead of 1.
        EXPECT_EQ(slide_passes(h, {{0.05f, true}})[0], 1.0f);
        // Turned off while drawn every pass, it slides again.
        EXPECT_LT(slide_passes(h, {{0.05f, false}})[0], 1.0f);
    }
    {
        KitHarness h;
        slide_passes(h, {{0.05f, false}});
        // A second without any pass (nothing moved), then a click: the record is too old.
        const auto v = slide_passes(h, {{1.0f, true}, {0.05f, false}});
        EXPECT_EQ(v[0], 1.0f);
        // The jump leaves a fresh record behind, so the next change slides from it as usual.
        EXPECT_NEAR(v[1], 1 - cubic_out(0.25f), 1e-5);
    }
    {
        KitHarness h;
        slide_passes(h, {{0.05f, false}});
        const auto v = slide_passes(h, {{0.99f, true}});
        // 0.99 s is 4.95 times the duration, so the progress has to be held to 1. Put into the
        // cubic as it is, it would give about 62.6.
        EXPECT_NEAR(v[0], 1.0f, 1e-6) << "0.99 s is still an animation, long finished";
    }
}

TEST(KitPaint, TwoStateAnimationWithoutDurationJumps) {
    KitHarness h;
    std::vector<float> v;
    // With a duration of 0 each change is complete in the pass that makes it, so the values follow
    // the states directly. The NaN duration below behaves the same way.
    for (const bool on : {true, false, true}) h.pass([&] { v.push_back(animate_bool(ImGui::GetID("a"), on, 0, Easing::linear)); });
    EXPECT_EQ(v, (std::vector<float>{1, 0, 1}));
    h.pass([&] { v.push_back(animate_bool(ImGui::GetID("a"), false, NAN, Easing::cubic_out)); });
    EXPECT_EQ(v.back(), 0);
}

// Rows of the icon's pixels at a column that are mostly covered.
int covered_rows(const testing_support::Bitmap& b, int x) {
    int n = 0;
    // The threshold of 136 lies half way between the background's red and white, so a row counts
    // when the white line covers more than about half of the pixel.
    for (int y = 0; y < b.height; ++y) n += b.red(x, y) > (0x11 + 255) / 2;
    return n;
}

TEST(KitPaint, IconStrokesScaleWithTheRectangle) {
    // 18 wide with stroke 2.2: lines 1.65 points wide; at 4 pixels a point, 6.6 pixels.
    KitHarness h(kit_test::options(24, 24, 4));
    h.pass([] { icon(ImGui::GetWindowDrawList(), Icon::minus, ImVec2(0, 0), ImVec2(18, 18), palette::white, 2.2f); });
    const auto b = h.render();
    const int rows = covered_rows(b, 36);
    EXPECT_GE(rows, 6);
    EXPECT_LE(rows, 7);
    EXPECT_EQ(covered_rows(b, 2), 0) << "the line starts at grid x 6";
}

TEST(KitPaint, IconsWithoutStrokeDrawNothingButTheAlertDot) {
    // Runs up to 8, the value used below as an unknown kind, so that one is also drawn without a
    // stroke.
    for (int kind = 0; kind < 9; ++kind) {
        KitHarness h(kit_test::options(48, 48));
        int vertices = 0;
        h.pass([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int v0 = dl->VtxBuffer.Size;
            icon(dl, static_cast<Icon>(kind), ImVec2(0, 0), ImVec2(48, 48), palette::white, 0);
            vertices = dl->VtxBuffer.Size - v0;
        });
        if (kind == static_cast<int>(Icon::alert)) {
            const auto b = h.render();
            // The icon is 48 wide on a grid of 24, so grid units are doubled: (12, 18) is pixel
            // (24, 36). The dot is still drawn although the stroke width is 0.
            EXPECT_GT(b.red(24, 36), 200) << "the dot at (12, 18)";
            EXPECT_LT(b.red(24, 20), 0x20) << "no line";
        } else {
            EXPECT_EQ(vertices, 0) << kind;
        }
    }
    // A transparent colour draws nothing, an unknown kind neither.
    KitHarness h;
    int vertices = 0;
    h.pass([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int v0 = dl->VtxBuffer.Size;
        icon(dl, Icon::close, ImVec2(0, 0), ImVec2(24, 24), IM_COL32(255, 255, 255, 0), 2);
        icon(dl, static_cast<Icon>(8), ImVec2(0, 0), ImVec2(24, 24), palette::white, 2);
        // Both calls lie between the two readings, so a difference of 0 means that neither added
        // anything.
        vertices = dl->VtxBuffer.Size - v0;
    });
    EXPECT_EQ(vertices, 0);
}

TEST(KitPaint, PowerIconLeavesItsGapAtTheTop) {
    // 96 points over the 24-unit grid make 4 pixels a unit, by which the grid positions below are
    // multiplied.
    KitHarness h(kit_test::options(96, 96));
    h.pass([] { icon(ImGui::GetWindowDrawList(), Icon::power, ImVec2(0, 0), ImVec2(96, 96), palette::white, 1.5f); });
    const auto b = h.render();
    // The arc: bottom (12, 20) and left (4, 12) are drawn; the top of the circle (12, 4) is in
    // the gap, crossed only by nothing (the stem runs from 3 to 11 in the middle).
    EXPECT_GT(b.red(48, 80), 150);
    EXPECT_GT(b.red(16, 48), 150);
    EXPECT_GT(b.red(48, 30), 150) << "the stem";
    // This pixel is about 7.8 grid units from the centre (12, 12), practically on the circle of
    // radius 8, so it would be lit if the arc were closed.
    EXPECT_LT(b.red(32, 21), 0x30) << "grid (8, 5.3) lies in the gap";
    // The right end of the arc: 8 * cos 45° = 5.657 to the right of and above the centre. The gap
    // therefore reaches 45 degrees to the right of straight up. The threshold is lower than for
    // the other points because the pixel lies at the very end of the line.
    EXPECT_GT(b.red(static_cast<int>(17.656855f * 4), static_cast<int>(6.343146f * 4)), 100) << "arc end";
}

}  // namespace
