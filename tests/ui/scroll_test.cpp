// The page scroll area: a position kept per page and the fades where content is hidden.
#include <gtest/gtest.h>

#include "ui/app.hpp"
#include "ui/app_fixture.hpp"

namespace {

using testing_support::AppFixture;

// The page stand-in is one lit block, 400 points tall per display.
void tall_page(AppFixture& f) {
    auto stats = f.shared->stats.lock();
    for (int i = 0; i < 5; ++i) {
        engine::MonitorStats s;
        s.key = "m" + std::to_string(i);
        stats->push_back(std::move(s));
    }
}

int grey(const testing_support::Bitmap& b, int x, int y) { return b.green(x, y); }

constexpr int top = 48 + 4;  // the page region's top edge
constexpr int bottom = 860;

TEST(PageScroll, APageShorterThanTheAreaHasNoFades) {
    AppFixture f;
    f.pass();
    f.pass();
    const testing_support::Bitmap b = f.harness.render();
    EXPECT_EQ(grey(b, 200, top), 200);  // the page's block starts at the top, not faded
    EXPECT_EQ(b.at(200, bottom - 2) & 0xFFFFFF, 0x111117u);
}

TEST(PageScroll, HiddenContentFadesAtItsEdgeAndEachPageKeepsItsPosition) {
    AppFixture f;
    tall_page(f);
    f.app->set_page(ui::Page::Look);
    f.harness.move({280, 400});
    f.pass();
    f.pass();  // the page's height is known from its first pass on
    testing_support::Bitmap b = f.harness.render();
    EXPECT_EQ(grey(b, 200, top), 200);                   // at the top: no top band
    EXPECT_LT(grey(b, 200, bottom - 1), grey(b, 200, bottom - 30));  // content below: a bottom band
    EXPECT_EQ(grey(b, 200, bottom - 30), 200);

    f.harness.wheel(-1);
    f.pass();
    f.pass();
    b = f.harness.render();
    const int faded = grey(b, 200, top);
    EXPECT_GE(faded, 200 - (200 - 0x11) / 2 - 2);  // at most half way to the window fill
    EXPECT_LE(faded, 200 - (200 - 0x11) / 2 + 2);  // and, scrolled more than 20 points, all of it
    EXPECT_EQ(grey(b, 200, top + 25), 200);

    f.app->set_page(ui::Page::Home);  // Home has its own position, at the top
    f.pass();
    f.pass();
    EXPECT_EQ(grey(f.harness.render(), 200, top), 200);
    f.app->set_page(ui::Page::Look);  // and Look is where it was left
    f.pass();
    f.pass();
    EXPECT_EQ(grey(f.harness.render(), 200, top), faded);
}

}  // namespace
