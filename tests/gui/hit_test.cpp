// The borderless window's hit areas: which area answers at a pixel, at any scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "gui/hit.hpp"

namespace {

using gui::Area;
using gui::Hit;

// A 560 x 860 point window with the settings window's chrome: a 48-point title bar whose two
// buttons stay with the toolkit, then the resize handles over everything.
gui::HitMap chrome(float width = 560, float height = 860) {
    gui::HitMap map;
    map.add({0, 0, width, 48}, Hit::caption);
    map.add({width - 96, 8, width - 56, 40}, Hit::client);
    map.add({width - 52, 8, width - 12, 40}, Hit::client);
    for (const auto& h : gui::resize_handles(width, height, 14, 6)) map.add(h.area, h.hit);
    return map;
}

struct Probe {
    const char* name;
    float x, y;  // points
    Hit hit;
};

class HitChrome : public testing::TestWithParam<Probe> {};

TEST_P(HitChrome, AnswersTheTopmostArea) {
    EXPECT_EQ(chrome().test(GetParam().x, GetParam().y, false), GetParam().hit);
}

INSTANTIATE_TEST_SUITE_P(
    Chrome, HitChrome,
    testing::Values(Probe{"title", 200, 20, Hit::caption}, Probe{"minimise", 480, 20, Hit::client},
                    Probe{"close", 520, 30, Hit::client}, Probe{"page", 280, 400, Hit::client},
                    Probe{"nw", 2, 2, Hit::resize_nw}, Probe{"ne", 550, 13, Hit::resize_ne},
                    Probe{"sw", 1, 850, Hit::resize_sw}, Probe{"se", 559, 859, Hit::resize_se},
                    Probe{"n_over_caption", 200, 5, Hit::resize_n},
                    Probe{"below_n", 200, 6, Hit::caption}, Probe{"s", 300, 855, Hit::resize_s},
                    Probe{"w", 3, 400, Hit::resize_w}, Probe{"e", 556, 400, Hit::resize_e},
                    Probe{"outside", 600, 900, Hit::client}, Probe{"negative", -1, -1, Hit::client}),
    [](const testing::TestParamInfo<Probe>& info) { return std::string(info.param.name); });

TEST(HitMap, MaximisedWindowHasNoResizeAreas) {
    const auto map = chrome();
    EXPECT_EQ(map.test(200, 2, true), Hit::caption);
    EXPECT_EQ(map.test(2, 2, true), Hit::caption);
    EXPECT_EQ(map.test(3, 400, true), Hit::client);
}

TEST(HitMap, ClearDropsThePreviousPass) {
    auto map = chrome();
    map.clear();
    EXPECT_EQ(map.test(200, 20, false), Hit::client);
}

TEST(HitMap, DegenerateSizesCoverNothing) {
    // A window squeezed to nothing (or given a negative size) must not claim the pixels
    // around it: its handles' rectangles turn inside out and contain no point.
    for (float size : {0.0f, -40.0f}) {
        const auto map = chrome(size, size);
        for (float x : {-20.0f, -3.0f, 0.0f, 3.0f, 20.0f})
            for (float y : {-20.0f, -3.0f, 0.0f, 3.0f, 20.0f})
                EXPECT_EQ(map.test(x, y, false), Hit::client) << size << " at " << x << "," << y;
    }
    gui::HitMap map;
    map.add({10, 10, 10, 50}, Hit::caption);
    map.add({std::nanf(""), 0, 100, 100}, Hit::caption);
    EXPECT_EQ(map.test(10, 20, false), Hit::client);
    EXPECT_EQ(map.test(50, 50, false), Hit::client);
}

TEST(PixelsPerPoint, OutsideItsRangeIsClamped) {
    EXPECT_EQ(gui::clamp_pixels_per_point(0.0f), 0.5f);
    EXPECT_EQ(gui::clamp_pixels_per_point(-2.0f), 0.5f);
    EXPECT_EQ(gui::clamp_pixels_per_point(9.0f), 4.0f);
    EXPECT_EQ(gui::clamp_pixels_per_point(1.5f), 1.5f);
    EXPECT_EQ(gui::clamp_pixels_per_point(std::numeric_limits<float>::infinity()), 4.0f);
    EXPECT_EQ(gui::clamp_pixels_per_point(std::nanf("")), 1.0f);
}

}  // namespace
