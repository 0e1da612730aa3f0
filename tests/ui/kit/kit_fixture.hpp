// A headless context with the kit's fonts and theme installed, as the window creator does.
#pragma once

#include <imgui.h>

#include "support/imgui_harness.hpp"
#include "ui/kit/look.hpp"

namespace kit_test {

inline testing_support::ImguiHarness::Options options(float width = 640, float height = 480,
                                                      float ppp = 1.0f) {
    testing_support::ImguiHarness::Options o;
    o.width = width;
    o.height = height;
    o.pixels_per_point = ppp;
    return o;
}

class KitHarness : public testing_support::ImguiHarness {
public:
    explicit KitHarness(testing_support::ImguiHarness::Options o = kit_test::options())
        : ImguiHarness(o, [] {
              ui::kit::install_fonts();
              ui::kit::install_theme();
          }) {}
};

// Lit pixels: channels brighter than the kit's background by more than `threshold`.
inline bool lit(const testing_support::Bitmap& b, int x, int y, int threshold = 60) {
    return b.red(x, y) + b.green(x, y) + b.blue(x, y) - (0x11 + 0x11 + 0x17) > threshold;
}

}  // namespace kit_test
