// Gray two-level pyramids of the quarter-size frame, the templates cut from them, and the two
// small coordinate helpers (box to level rectangle, bilinear sample) that motion estimation uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry.hpp"

namespace motion {

// A box in display pixels: top left (left, top), bottom right (right, bottom).
using Box = core::RectF;
using Point = core::PointF;

// One gray image, rows packed. A level whose buffer does not hold width x height bytes is
// treated as empty everywhere, so a mismatched level is never read past its end.
struct Level {
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0;
    std::size_t height = 0;

    bool empty() const { return width == 0 || height == 0 || pixels.size() < width * height; }
    std::uint8_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
};

// Level k spans 4 * 2^k display pixels per level pixel.
inline constexpr float level_scale(std::size_t k) { return k == 0 ? 4.0f : 8.0f; }

// One template sample: offset from the template centre and gradient, both in display pixels,
// and the gray value.
struct Sample {
    float dx = 0, dy = 0;
    float gx = 0, gy = 0;
    float value = 0;
};

struct Template {
    std::array<std::vector<Sample>, 2> samples;  // [0] level 0 (fine), [1] level 1 (coarse)
    Point centre;                                // centre of the requested box, display pixels
    float spread = 0;                            // standard deviation of the fine values
    std::uint32_t textured = 0;                  // textured cells of the fine samples
};

// A template's pose: offset (dx, dy) lies at centre + (x, y) + scale * R(angle) * (dx, dy).
struct Sim {
    float x = 0, y = 0;
    float scale = 1;
    float angle = 0;

    friend bool operator==(const Sim&, const Sim&) = default;
};

inline constexpr Sim identity_sim{0, 0, 1, 0};

struct Pyramid {
    std::array<Level, 2> levels;  // [0] a quarter of the frame, [1] an eighth

    bool empty() const { return levels[0].empty(); }

    // Refills both levels from the quarter-size copy of a frame of frame_width x frame_height
    // display pixels (blue, green, red, alpha bytes), reusing the buffers. A copy shorter than
    // (frame_width / 4) x (frame_height / 4) pixels leaves an empty pyramid.
    void build(std::span<const std::uint8_t> quarter, std::size_t frame_width, std::size_t frame_height);

    // Samples of a display box at both levels; nothing when the pyramid is empty or fewer than
    // 16 fine samples fall inside.
    std::optional<Template> cut_template(const Box& box) const;
};

// A rectangle of level pixels, ends exclusive.
struct LevelRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    friend bool operator==(const LevelRect&, const LevelRect&) = default;
};

// The level rectangle of a display box at level scale s, clamped to the level; nothing when it
// is narrower or lower than 3 level pixels.
std::optional<LevelRect> to_level(const Box& box, float s, std::int32_t width, std::int32_t height);

// The level's gray value at display point (x, y), interpolated; nothing outside the area
// between the outermost pixel centres (the last column and row excluded).
std::optional<float> bilinear(const Level& level, float s, float x, float y);

}  // namespace motion
