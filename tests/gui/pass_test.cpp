// Pass driving on a headless toolkit context: a pass runs the frame function between NewFrame
// and Render, and what the frame function marks (hit areas, accessibility notes, repaint
// requests) reaches the shell for that pass only.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include <imgui.h>

#include "gui/pass.hpp"
#include "support/imgui_harness.hpp"

namespace {

using namespace std::chrono_literals;
using gui::Clock;

// Fixed start of the tests' time. Passes and schedule queries take the time as an argument, so the
// deadlines below are exact and nothing sleeps.
const Clock::time_point t0{};

// The note must directly follow the button, because it picks up the id and rectangle of the item
// drawn last. The enabled flag reaches only the note; the button is drawn the same either way.
void window_with_button(bool enabled) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Button("Close to the tray");
    gui::access::note(gui::access::Role::button, "Close to the tray", gui::access::State::plain(enabled));
    ImGui::End();
}

TEST(Shell, PassCarriesTheFrameFunctionsMarks) {
    testing_support::ImguiHarness context({.width = 400, .height = 300});
    gui::Shell shell;
    ImGuiID button = 0;
    ImDrawData* drawn = shell.pass(t0, [&] {
        window_with_button(false);
        // A second Begin with the same name appends to that window, so GetID hashes the label
        // under the same id stack and gives the id the button had.
        ImGui::Begin("page");
        button = ImGui::GetID("Close to the tray");
        ImGui::End();
        gui::hit_area({0, 0, 400, 48}, gui::Hit::caption);
        gui::repaint_after(750ms);
    });
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(drawn->Valid);
    EXPECT_GT(drawn->TotalVtxCount, 0);
    EXPECT_EQ(shell.passes(), 1u);

    const auto tree = shell.record().published();
    // Asserted rather than expected, since front() on an empty tree would be undefined.
    ASSERT_EQ(tree->size(), 1u);
    EXPECT_NE(button, 0u);
    EXPECT_EQ(tree->front().id, button);  // scoped by the toolkit's id of the item
    EXPECT_EQ(tree->front().label, "Close to the tray");
    EXPECT_FALSE(tree->front().state.enabled);
    EXPECT_GT(tree->front().rect.right, tree->front().rect.left);  // where the button was drawn
    EXPECT_GT(tree->front().rect.bottom, tree->front().rect.top);

    EXPECT_EQ(shell.hits().test(100, 20, false), gui::Hit::caption);
    // The pass at t0 asked for 750 ms; 100 ms later, 650 ms remain.
    EXPECT_EQ(shell.schedule().wait_ms(t0 + 100ms), 650u);

    // The next pass starts afresh: no marks unless the frame function makes them again.
    shell.pass(t0 + 750ms, [] {});
    EXPECT_TRUE(shell.record().published()->empty());
    EXPECT_EQ(shell.hits().test(100, 20, false), gui::Hit::client);
    // This pass ran at the deadline itself and so used it up; nothing is left to wait for.
    EXPECT_EQ(shell.schedule().wait(t0 + 750ms), std::nullopt);
}

TEST(Shell, AnimationAsksForTheNextPassAFrameLater) {
    testing_support::ImguiHarness context({.width = 400, .height = 300});
    gui::Shell shell;
    shell.pass(t0, [] { gui::animating(); });
    // One microsecond short of the interval is still too early, so the boundary is exact.
    EXPECT_FALSE(shell.schedule().due(t0 + gui::frame_interval - 1us));
    EXPECT_TRUE(shell.schedule().due(t0 + gui::frame_interval));
    // The wait is in whole milliseconds, rounded up: a frame interval between 16 and 17 ms gives
    // 17.
    EXPECT_EQ(shell.schedule().wait_ms(t0), 17u);
    shell.pass(t0 + gui::frame_interval, [] {});
    EXPECT_EQ(shell.schedule().wait(t0 + gui::frame_interval), std::nullopt);
}

TEST(Shell, MarksOutsideAPassGoNowhere) {
    testing_support::ImguiHarness context({.width = 400, .height = 300});
    gui::Shell shell;
    gui::hit_area({0, 0, 400, 48}, gui::Hit::caption);
    gui::repaint_after(0ms);
    gui::animating();
    // The toolkit's frame is driven directly here, without shell.pass, so the note has a valid
    // item but no shell to record it.
    ImGui::NewFrame();
    ImGui::Button("stray");
    gui::access::note(gui::access::Role::button, "stray", {});
    ImGui::Render();
    EXPECT_EQ(shell.hits().test(100, 20, false), gui::Hit::client);
    EXPECT_FALSE(shell.schedule().due(t0));
    EXPECT_TRUE(shell.record().published()->empty());
}

TEST(ScaleToPixels, DrawsPointsAtTheirPixels) {
    // At two pixels per point, the 100 x 80 point display covers 200 x 160 pixels, and the
    // rectangle from 10 to 20 points covers pixels 20 to 40.
    testing_support::ImguiHarness context({.width = 100, .height = 80, .pixels_per_point = 2.0f});
    gui::Shell shell;
    ImDrawData* draw = shell.pass(t0, [] {
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(10, 10), ImVec2(20, 20), IM_COL32(236, 52, 110, 255));
    });
    ASSERT_EQ(draw->FramebufferScale.x, 2.0f);
    gui::scale_to_pixels(*draw);
    EXPECT_EQ(draw->FramebufferScale.x, 1.0f);
    EXPECT_EQ(draw->DisplaySize.x, 200.0f);
    EXPECT_EQ(draw->DisplaySize.y, 160.0f);
    ASSERT_GT(draw->CmdListsCount, 0);
    // Clip rectangles must scale with the vertices, or drawing would be cut off at pixel 100.
    EXPECT_EQ(draw->CmdLists[0]->CmdBuffer[0].ClipRect.z, 200.0f);
    const auto bitmap = testing_support::rasterise(*draw, 200, 160, 0xFF111117);
    // The bitmap holds alpha, red, green, blue from the top byte down: 236, 52, 110 is EC, 34, 6E.
    EXPECT_EQ(bitmap.at(30, 30), 0xFFEC346Eu);  // the rectangle's middle, 20..40 in pixels
    EXPECT_EQ(bitmap.at(15, 15), 0xFF111117u);  // inside it in points, outside in pixels
    EXPECT_EQ(bitmap.at(45, 30), 0xFF111117u);
    // Once scaled, a second call changes nothing.
    gui::scale_to_pixels(*draw);
    // The first call left the scale at 1, so the size stays 200 instead of doubling to 400.
    EXPECT_EQ(draw->DisplaySize.x, 200.0f);
}

// Zero, negative, NaN and infinite scales must leave the draw data in points, as multiplying by
// them would collapse, mirror or ruin the coordinates.
TEST(ScaleToPixels, LeavesAnUnusableScale) {
    testing_support::ImguiHarness context({.width = 100, .height = 80});
    gui::Shell shell;
    for (float bad : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        ImDrawData* draw = shell.pass(t0, [] {
            ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(10, 10), ImVec2(20, 20), IM_COL32_WHITE);
        });
        // Set after the pass, so the toolkit lays out and renders with its normal scale and only
        // scale_to_pixels meets the bad one.
        draw->FramebufferScale = ImVec2(bad, bad);
        gui::scale_to_pixels(*draw);
        EXPECT_EQ(draw->DisplaySize.x, 100.0f) << bad;
        // The rectangle's first corner still sits at 10, which shows that the vertices were left
        // alone as well as the display size.
        EXPECT_EQ(draw->CmdLists[0]->VtxBuffer[0].pos.x, 10.0f) << bad;
    }
}

}  // namespace
