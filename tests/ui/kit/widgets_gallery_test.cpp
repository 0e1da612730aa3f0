// The widgets' gallery: every kit control in its states drawn into PNGs in kit_png/ of the
// build tree, at one and two pixels per point, for a person to look at. Each picture is also
// checked for being drawn at all.
#include "ui/kit/gallery_pages.hpp"
#include "ui/kit/kit_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace {

using namespace ui::kit;
using kit_test::KitHarness;
using namespace kit_gallery;

// Draws the page a few passes (the toolkit lays new popups out in their first pass) with the
// pointer resting at `pointer`, and saves the last pass.
void draw(const std::string& name, ImVec2 size, ImVec2 pointer, const std::function<void()>& page) {
    for (const float ppp : {1.0f, 2.0f}) {
        KitHarness h(kit_test::options(size.x, size.y, ppp));
        h.move(pointer);
        for (int i = 0; i < 4; ++i)
            h.pass([&] {
                // A page margin of 24 on every side.
                ImGui::SetCursorScreenPos(ImVec2(24, 24));
                ImGui::BeginChild("margin", ImVec2(size.x - 48, size.y - 48));
                page();
                ImGui::EndChild();
            });
        const auto b = h.render();
        int lit = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) lit += kit_test::lit(b, x, y);
        EXPECT_GT(lit, b.width * b.height / 50) << name << " is nearly empty";
        const std::string file = name + (ppp == 1.0f ? "" : "@2x");
        EXPECT_TRUE(testing_support::save_png(b, PIXELSHROUD_KIT_PNG_DIR, file)) << file;
    }
}

TEST(WidgetGallery, WritesEveryWidget) {
    draw("widgets_buttons", ImVec2(640, 470), ImVec2(100, 100), buttons_page);
    draw("widgets_buttons_hover_chip", ImVec2(640, 470), ImVec2(185, 190), buttons_page);
    draw("widgets_buttons_hover_segment", ImVec2(640, 470), ImVec2(500, 262), buttons_page);
    draw("widgets_rows", ImVec2(560, 720), ImVec2(300, 80), rows_page);
    draw("widgets_notices", ImVec2(560, 300), ImVec2(20, 40), notices_page);
    draw("widgets_dialog", ImVec2(560, 720), ImVec2(5, 5), dialog_page);
}

}  // namespace
