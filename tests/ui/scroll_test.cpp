// The page scroll area: a position kept per id and the fades where content is hidden; and
// through the settings window, a position kept per page.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>
#include <string>

#include "support/imgui_harness.hpp"
#include "ui/app.hpp"
#include "ui/app_fixture.hpp"
#include "ui/kit/look.hpp"
#include "ui/page_recorder.hpp"
#include "ui/scroll.hpp"

namespace {

using testing_support::AppFixture;
using testing_support::ImguiHarness;

constexpr int lit = 200;   // the block's grey
constexpr int fill = 0x11;  // the window fill's green
constexpr int height = 300;

// A scroll area over the whole window whose content is one lit block `tall` points high.
struct Area {
    Area() : harness(options(), [] {
        ui::kit::install_fonts();
        ui::kit::install_theme();
    }) {}

    void pass(const char* id, float tall) {
        harness.pass([&] {
            ui::scroll_area(ImGui::GetID(id), [&] {
                const ImVec2 at = ImGui::GetCursorScreenPos();
                const float width = ImGui::GetContentRegionAvail().x;
                ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + tall),
                                                          IM_COL32(lit, lit, lit, 255));
                ImGui::Dummy(ImVec2(width, tall));
            });
        });
    }
    // Two passes: the area knows the content's height from its first pass on.
    int grey_at(const char* id, float tall, int y) {
        pass(id, tall);
        pass(id, tall);
        return harness.render().green(100, y);
    }

    static ImguiHarness::Options options() {
        ImguiHarness::Options o;
        o.width = 400;
        o.height = height;
        o.atlas = testing_support::app_atlas();
        return o;
    }
    ImguiHarness harness;
};

TEST(PageScroll, ContentShorterThanTheAreaHasNoFades) {
    Area a;
    EXPECT_EQ(a.grey_at("short", 100, 0), lit);  // the block starts at the top, not faded
    EXPECT_EQ(a.harness.render().green(100, height - 2), fill);
}

TEST(PageScroll, HiddenContentFadesAtItsEdgeAndEachIdKeepsItsPosition) {
    Area a;
    a.harness.move({100, 150});
    EXPECT_EQ(a.grey_at("long", 1000, 0), lit);  // at the top: no top band
    const testing_support::Bitmap b = a.harness.render();
    EXPECT_LT(b.green(100, height - 1), b.green(100, height - 30));  // content below: a bottom band
    EXPECT_EQ(b.green(100, height - 30), lit);

    a.harness.wheel(-1);
    const int faded = a.grey_at("long", 1000, 0);
    EXPECT_GE(faded, lit - (lit - fill) / 2 - 2);  // at most half way to the window fill
    EXPECT_LE(faded, lit - (lit - fill) / 2 + 2);  // and, scrolled more than 20 points, all of it
    EXPECT_EQ(a.harness.render().green(100, 25), lit);

    EXPECT_EQ(a.grey_at("other", 1000, 0), lit);   // another id has its own position, at the top
    EXPECT_EQ(a.grey_at("long", 1000, 0), faded);  // and the first is where it was left
}

TEST(PageScroll, TheHandleIsOpaqueWhileHoveredOrDragged) {
    // The bar floats 9 in from the right edge, 6 wide; its handle lies 2 in from the bar's
    // sides, from the top down to a third of the area.
    const ImVec2 on_handle(388, 45);
    struct Case {
        const char* name;
        bool drag;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"hovered: the hovered widget fill at full strength", false, 0x3A3A48},
        {"dragged: the pressed widget fill at full strength", true, 0xEC346E},
    };
    for (const Case& c : cases) {
        Area a;
        a.harness.move(on_handle);
        a.pass("long", 1000);
        a.pass("long", 1000);
        if (c.drag) {
            a.harness.press();
            a.pass("long", 1000);
            a.harness.move(ImVec2(on_handle.x, on_handle.y + 3));
            a.pass("long", 1000);
        }
        a.pass("long", 1000);
        const testing_support::Bitmap b = a.harness.render();
        const int x = static_cast<int>(on_handle.x), y = static_cast<int>(on_handle.y) + (c.drag ? 3 : 0);
        EXPECT_NEAR(b.red(x, y), static_cast<int>(c.colour >> 16), 2) << c.name;
        EXPECT_NEAR(b.green(x, y), static_cast<int>((c.colour >> 8) & 0xFF), 2) << c.name;
        EXPECT_NEAR(b.blue(x, y), static_cast<int>(c.colour & 0xFF), 2) << c.name;
    }
}

TEST(PageScroll, EachPageOfTheWindowKeepsItsOwnPosition) {
    AppFixture::Options o;
    o.height = 400;  // shorter than the How it looks page
    AppFixture f(o);
    pages_test::Recorder rec;
    // Where the control named `label` was drawn; -1 when it was not.
    const auto top_of = [&](ui::Page page, const std::string& label) {
        f.app->set_page(page);
        f.pass();
        pages_test::recorded_pass(f, rec);
        const pages_test::Seen* node = rec.find(label);
        return node ? node->min.y : -1.0f;
    };
    const std::string probe = "Style: Pixelate";  // the style grid's first tile
    const float top = top_of(ui::Page::Look, probe);
    ASSERT_GT(top, 0);
    const float censor_top = top_of(ui::Page::Censor, "Back");
    f.harness.move({280, 300});
    top_of(ui::Page::Look, probe);  // the wheel goes to the area the pointer was over last pass
    f.harness.wheel(-1);
    const float scrolled = top_of(ui::Page::Look, probe);
    EXPECT_GT(scrolled, 0) << probe;
    EXPECT_LT(scrolled, top - 20) << "the wheel scrolls the page";
    EXPECT_EQ(top_of(ui::Page::Censor, "Back"), censor_top) << "another page has its own position";
    EXPECT_EQ(top_of(ui::Page::Look, probe), scrolled) << "and the first is where it was left";
}

}  // namespace
