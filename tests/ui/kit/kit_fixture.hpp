// A headless context with the kit's fonts and theme installed, as the window creator does.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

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

// One font atlas per density for the whole test program: the kit's fonts take a while to
// rasterise, and install_fonts leaves an atlas alone that already holds them.
inline ImFontAtlas* shared_atlas(float ppp) {
    static std::map<float, std::unique_ptr<ImFontAtlas>> atlases;
    auto& atlas = atlases[ppp];
    if (!atlas) atlas = std::make_unique<ImFontAtlas>();
    return atlas.get();
}

enum class Atlas { shared, own };

class KitHarness : public testing_support::ImguiHarness {
public:
    explicit KitHarness(testing_support::ImguiHarness::Options o = kit_test::options(),
                        Atlas atlas = Atlas::shared)
        : ImguiHarness(with_atlas(o, atlas), [] {
              ui::kit::install_fonts();
              ui::kit::install_theme();
          }) {}

private:
    static testing_support::ImguiHarness::Options with_atlas(testing_support::ImguiHarness::Options o,
                                                             Atlas atlas) {
        if (atlas == Atlas::shared) o.atlas = shared_atlas(o.pixels_per_point);
        return o;
    }
};

// Lit pixels: channels brighter than the kit's background by more than `threshold`.
inline bool lit(const testing_support::Bitmap& b, int x, int y, int threshold = 60) {
    return b.red(x, y) + b.green(x, y) + b.blue(x, y) - (0x11 + 0x11 + 0x17) > threshold;
}

// The leftmost and rightmost columns holding lit pixels; right is -1 when none is lit.
inline std::pair<int, int> lit_span(const testing_support::Bitmap& b) {
    int left = b.width, right = -1;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (lit(b, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

}  // namespace kit_test
