// Every pixel is the average of 4 × 4 samples, so the rounded corners and the bar's tilted
// edges come out smooth at any size. All arithmetic is in 32-bit floats.
#include "shell/icon.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace icon {

namespace {

constexpr float sin_tilt = 0.1391731f;   // 8 degrees, right end higher
constexpr float cos_tilt = 0.99026805f;
constexpr std::uint8_t cell_levels[4] = {22, 46, 30, 38};

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

std::vector<std::uint8_t> rgba(std::uint32_t size) {
    const std::size_t n = size;
    std::vector<std::uint8_t> out(n * n * 4, 0);
    const float s = static_cast<float>(size);
    const float unit = s / 64.0f;      // one unit of the 64-unit design grid
    const float radius = 14.0f * unit;
    const float centre = 32.0f * unit;
    for (std::size_t y = 0; y < n; ++y) {
        for (std::size_t x = 0; x < n; ++x) {
            float coverage = 0.0f;
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (int j = 0; j < 4; ++j) {
                for (int k = 0; k < 4; ++k) {
                    const float sx = static_cast<float>(x) + (static_cast<float>(k) + 0.5f) / 4.0f;
                    const float sy = static_cast<float>(y) + (static_cast<float>(j) + 0.5f) / 4.0f;
                    // Distance from the inner square whose corners are the corner circles' centres.
                    const float dx = std::max({radius - sx, sx - (s - radius), 0.0f});
                    const float dy = std::max({radius - sy, sy - (s - radius), 0.0f});
                    if (dx * dx + dy * dy > radius * radius) continue;
                    coverage += 1.0f / 16.0f;
                    const float bx = ((sx - centre) * cos_tilt - (sy - centre) * sin_tilt + centre) / unit;
                    const float by = ((sx - centre) * sin_tilt + (sy - centre) * cos_tilt + centre) / unit;
                    if (bx >= 8.0f && bx < 56.0f && by >= 24.0f && by < 40.0f) {
                        const int column = static_cast<int>(std::floor((bx - 8.0f) / 8.0f));
                        const int row = static_cast<int>(std::floor((by - 24.0f) / 8.0f));
                        const float level = cell_levels[(column + row) % 4];
                        sum[0] += level;
                        sum[1] += level;
                        sum[2] += level + 4.0f;
                    } else {
                        const float t = sy / s;
                        sum[0] += 236.0f - 112.0f * t;
                        sum[1] += 52.0f + 6.0f * t;
                        sum[2] += 110.0f + 104.0f * t;
                    }
                }
            }
            if (coverage == 0.0f) continue;
            const float samples = 16.0f * coverage;
            std::uint8_t* px = &out[(y * n + x) * 4];
            for (int c = 0; c < 3; ++c) px[c] = to_byte(sum[c] / samples);
            px[3] = to_byte(255.0f * coverage);
        }
    }
    return out;
}

}  // namespace icon
