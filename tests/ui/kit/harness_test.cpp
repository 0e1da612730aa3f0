// The headless harness itself: what the rasteriser draws for known shapes and text, and that
// scripted input reaches the toolkit.
#include <gtest/gtest.h>

#include <imgui.h>

#include "support/imgui_harness.hpp"

namespace {

using testing_support::Bitmap;
using testing_support::ImguiHarness;

// Checks the headless harness against pixels and events that can be worked out by hand. The
// drawing tests give pass() a callback that adds shapes to the window's draw list, then call
// render() and read single pixels from the bitmap. Shapes are placed in points and the bitmap is
// read in pixels, so coordinates are multiplied by pixels_per_point wherever it is not 1. The
// input test sets up pointer, text and key events first and then runs a pass, since the callback
// sees them only while a pass is running.
struct Channels {
    int r, g, b;
};

Channels channels(const Bitmap& b, int x, int y) { return {b.red(x, y), b.green(x, y), b.blue(x, y)}; }

// Compares channel by channel without stopping, so a failure shows which of the three is off and
// `what` tells which pixel was read. A tolerance of 0 asks for exact equality.
void expect_near(const Channels& got, const Channels& want, int tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

TEST(ImguiHarness, FilledRectangleCoversExactlyItsPixelsAtEveryScale) {
    for (const float ppp : {0.5f, 1.0f, 2.0f, 4.0f}) {
        ImguiHarness h({.width = 64, .height = 48, .pixels_per_point = ppp, .clear = 0xFF000000});
        h.pass([] {
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(8, 4), ImVec2(24, 20),
                                                      IM_COL32(200, 100, 50, 255));
        });
        const Bitmap b = h.render();
        // The size is asserted, not just expected: the pixel positions below are computed from the
        // scale and may lie outside a bitmap of another size.
        ASSERT_EQ(b.width, static_cast<int>(64 * ppp));
        ASSERT_EQ(b.height, static_cast<int>(48 * ppp));
        // The scales are powers of two, so these products are whole numbers and the casts drop
        // nothing. At 0.5 the rectangle from (8, 4) to (24, 20) becomes pixels 4 to 11 across and
        // 2 to 9 down; the right and bottom edges are exclusive, hence the - 1 for the last pixel
        // inside.
        const int in_x = static_cast<int>(8 * ppp), in_y = static_cast<int>(4 * ppp);
        const int out_x = static_cast<int>(24 * ppp), out_y = static_cast<int>(20 * ppp);
        expect_near(channels(b, in_x, in_y), {200, 100, 50}, 0, "first pixel inside");
        expect_near(channels(b, out_x - 1, out_y - 1), {200, 100, 50}, 0, "last pixel inside");
        expect_near(channels(b, out_x, out_y - 1), {0, 0, 0}, 0, "right of the rectangle");
        expect_near(channels(b, in_x, out_y), {0, 0, 0}, 0, "below the rectangle");
        // The column to the left exists only when the rectangle does not start at column 0. The
        // smallest in_x here is 8 * 0.5 = 4.
        if (in_x > 0) expect_near(channels(b, in_x - 1, in_y), {0, 0, 0}, 0, "left of it");
    }
}

TEST(ImguiHarness, TranslucentFillBlendsOnceOverSharedEdges) {
    ImguiHarness h({.width = 32, .height = 32, .clear = 0xFF000000});
    h.pass([] {
        // The quad's two triangles share its diagonal, which runs through pixel centres.
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(16, 16),
                                                  IM_COL32(255, 255, 255, 128));
    });
    const Bitmap b = h.render();
    // White at alpha 128 over black gives 128 when blended once. A diagonal pixel drawn by both
    // triangles would come out near 192, and one drawn by neither would stay 0.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b.red(i, i), 128) << "diagonal pixel " << i;
    // One pixel from each side of the diagonal, so both triangles are known to be filled with the
    // same value.
    EXPECT_EQ(b.red(3, 9), 128);
    EXPECT_EQ(b.red(9, 3), 128);
}

TEST(ImguiHarness, VertexColoursInterpolateAcrossAGradient) {
    ImguiHarness h({.width = 110, .height = 20, .clear = 0xFF000000});
    h.pass([] {
        ImGui::GetWindowDrawList()->AddRectFilledMultiColor(
            ImVec2(5, 0), ImVec2(105, 20), IM_COL32(255, 0, 0, 255), IM_COL32(0, 0, 255, 255),
            IM_COL32(0, 0, 255, 255), IM_COL32(255, 0, 0, 255));
    });
    const Bitmap b = h.render();
    // Colours are taken at pixel centres. Pixel 5 has its centre at 5.5, which is 0.5 of the 100
    // points along, so red is about 255 * 0.995 = 254 and blue about 1; pixel 104 mirrors it.
    expect_near(channels(b, 5, 10), {254, 0, 1}, 2, "left end");
    expect_near(channels(b, 104, 10), {1, 0, 254}, 2, "right end");
    expect_near(channels(b, 55, 10), {125, 0, 130}, 3, "middle");
}

TEST(ImguiHarness, TextSamplesTheFontAtlas) {
    ImguiHarness h({.width = 120, .height = 30, .clear = 0xFF000000});
    h.pass([] {
        ImGui::GetWindowDrawList()->AddText(ImVec2(4, 4), IM_COL32(0, 255, 0, 255), "HI");
    });
    const Bitmap b = h.render();
    // The default font is 13 high: the letters light pixels inside their cell and nowhere else.
    const ImVec2 size = ImGui::CalcTextSize("HI");
    int lit_inside = 0, lit_outside = 0;
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            // Pixel positions are compared directly with sizes in points, which holds only at one
            // pixel per point.
            const bool inside = x >= 4 && x < 4 + size.x && y >= 4 && y < 4 + size.y;
            const bool lit = b.green(x, y) > 128;
            // The text colour has no red and the background is black, so glyph coverage may change
            // green alone.
            EXPECT_EQ(b.red(x, y), 0);
            (inside ? lit_inside : lit_outside) += lit ? 1 : 0;
        }
    }
    EXPECT_GT(lit_inside, 20);
    EXPECT_EQ(lit_outside, 0);
    // The vertical stroke of "H" is lit over most of the glyph's height at one column.
    int stroke = 0;
    // The best of six columns is taken, so the check does not depend on the exact column in which
    // the font places the stroke.
    for (int x = 4; x < 10; ++x) {
        int column = 0;
        for (int y = 4; y < 4 + static_cast<int>(size.y); ++y) column += b.green(x, y) > 128;
        stroke = std::max(stroke, column);
    }
    EXPECT_GE(stroke, 6);
}

TEST(ImguiHarness, ScriptedInputReachesTheToolkit) {
    ImguiHarness h;
    int clicks = 0;
    bool hovered = false;
    std::string typed;
    int escapes = 0;
    // Every pass runs this same callback. The counters and the typed text add up over the passes,
    // while `hovered` holds just the answer of the latest one.
    const auto frame = [&] {
        ImGui::SetCursorPos(ImVec2(10, 10));
        if (ImGui::Button("press me", ImVec2(100, 30))) ++clicks;
        hovered = ImGui::IsItemHovered();
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ++escapes;
        // ImGui empties the character queue every frame, so the characters have to be collected in
        // the pass that receives them. The cast to char is enough for ASCII.
        for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) typed += static_cast<char>(c);
    };
    h.move(ImVec2(300, 300));
    h.pass(frame);
    EXPECT_FALSE(hovered);
    h.click(ImVec2(50, 20), frame);
    EXPECT_TRUE(hovered);
    EXPECT_EQ(clicks, 1);
    h.text("ab");
    h.key(ImGuiKey_Escape, true);
    h.pass(frame);
    // The key is let go after one pass because IsKeyPressed also reports repeats of a key held
    // past the repeat delay, which would raise the count above 1.
    h.key(ImGuiKey_Escape, false);
    h.pass(frame);
    EXPECT_EQ(typed, "ab");
    EXPECT_EQ(escapes, 1);
}

TEST(ImguiHarness, WritesAPng) {
    ImguiHarness h({.width = 40, .height = 20});
    h.pass([] { ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(20, 10), 8, IM_COL32(236, 52, 110, 255)); });
    EXPECT_TRUE(testing_support::save_png(h.render(), PIXELSHROUD_KIT_PNG_DIR, "harness_circle"));
    // A default-constructed bitmap is refused, and the caller learns of it through the return
    // value.
    EXPECT_FALSE(testing_support::save_png(Bitmap{}, PIXELSHROUD_KIT_PNG_DIR, "empty"));
}

}  // namespace
