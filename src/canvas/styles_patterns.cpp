// The styles that paint generated patterns instead of the frame (Static's noise and Hazard's
// stripes), and the colour wheel the Rainbow border and the outlines take their hues from.
#include "canvas/styles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "canvas/styles_detail.hpp"

namespace canvas {

using namespace detail;

void detail::paint_static(PixelView v, Region r, u32 ms) {
    const u32 t = (ms / 16) * kt;
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = v.row(y);
        const u32 vy = static_cast<u32>(y) * ky ^ t;
        for (std::int32_t x = r.left; x < r.right; ++x) {
            u32 h = vy ^ (static_cast<u32>(x) * kx);
            h ^= h >> 15;
            h *= 0x2c1b3c6du;
            h ^= h >> 12;
            const u32 gray = (h % 200) + 40;
            row[x] = 0xFF000000u | gray << 16 | gray << 8 | gray;
        }
    }
}

void detail::paint_hazard(PixelView v, Region r) {
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = v.row(y);
        u32 phase = static_cast<u32>(r.left + y) % 28;
        for (std::int32_t x = r.left; x < r.right; ++x) {
            row[x] = phase < 14 ? 0xFF000000u : 0xFFFFCC00u;
            if (++phase == 28) phase = 0;
        }
    }
}

settings::Rgb hue_rgb(float hue) {
    // A hue that is not a number shows as red rather than reaching an undefined conversion.
    float hp = std::isfinite(hue) ? std::fmod(hue, 360.0f) : 0.0f;
    if (hp < 0.0f) hp += 360.0f;
    const float q = hp / 60.0f;
    const int sector = std::clamp(static_cast<int>(q), 0, 5);
    const float x = 1.0f - std::fabs(std::fmod(q, 2.0f) - 1.0f);
    float r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = 1, g = x, b = 0; break;
        case 1: r = x, g = 1, b = 0; break;
        case 2: r = 0, g = 1, b = x; break;
        case 3: r = 0, g = x, b = 1; break;
        case 4: r = x, g = 0, b = 1; break;
        default: r = 1, g = 0, b = x; break;
    }
    auto level = [](float c) {
        return static_cast<std::uint8_t>(10 + static_cast<int>(std::clamp(c * 245.0f, 0.0f, 255.0f)));
    };
    return {level(r), level(g), level(b)};
}

}  // namespace canvas
