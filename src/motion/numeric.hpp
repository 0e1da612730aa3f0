// Conversions of floats to integers that never overflow or meet a not-a-number, and the cell grid
// that templates and quality share for their texture counts.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "motion/pyramid.hpp"

namespace motion::detail {

// Toward zero into [lo, hi]; not-a-number gives 0.
inline std::int64_t clamp_to(double v, std::int64_t lo, std::int64_t hi) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(v);
}

inline std::int32_t trunc_i32(double v) {
    return static_cast<std::int32_t>(
        clamp_to(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Nearest integer, halves away from zero, saturating at 32 bits; not-a-number gives 0.
inline std::int32_t round_i32(double v) { return trunc_i32(std::round(v)); }

// Wide enough for any level coordinate plus any search offset, far from overflowing when added.
inline constexpr std::int64_t coord_limit = std::int64_t{1} << 40;

inline std::int64_t floor_coord(double v) { return clamp_to(std::floor(v), -coord_limit, coord_limit); }
inline std::int64_t ceil_coord(double v) { return clamp_to(std::ceil(v), -coord_limit, coord_limit); }

inline bool finite(const Sim& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.scale) && std::isfinite(p.angle);
}

// A t x t grid over the bounding range of sample offsets, t growing with the sample count.
class CellGrid {
  public:
    explicit CellGrid(std::span<const Sample> samples) {
        const std::size_t n = samples.size();
        t_ = n < 64 ? 2 : n < 400 ? 3 : 4;
        if (n == 0) return;
        min_x_ = max_x_ = samples[0].dx;
        min_y_ = max_y_ = samples[0].dy;
        for (const Sample& s : samples) {
            min_x_ = std::fmin(min_x_, s.dx);
            max_x_ = std::fmax(max_x_, s.dx);
            min_y_ = std::fmin(min_y_, s.dy);
            max_y_ = std::fmax(max_y_, s.dy);
        }
    }

    int side() const { return t_; }
    int cells() const { return t_ * t_; }

    int cell(const Sample& s) const { return axis(s.dy, min_y_, max_y_) * t_ + axis(s.dx, min_x_, max_x_); }

  private:
    int axis(float d, float lo, float hi) const {
        const float q = (d - lo) / std::fmax(hi - lo, 0.001f) * static_cast<float>(t_);
        if (!(q > 0)) return 0;
        return static_cast<int>(std::fmin(std::trunc(q), static_cast<float>(t_ - 1)));
    }

    int t_ = 2;
    float min_x_ = 0, max_x_ = 0, min_y_ = 0, max_y_ = 0;
};

// Where a template offset lies under a pose, display pixels.
struct Placer {
    double ox, oy, a, b;  // origin, and scale * (cos, sin)

    Placer(Point centre, const Sim& pose)
        : ox(static_cast<double>(centre.x) + pose.x),
          oy(static_cast<double>(centre.y) + pose.y),
          a(pose.scale * std::cos(static_cast<double>(pose.angle))),
          b(pose.scale * std::sin(static_cast<double>(pose.angle))) {}

    double x(const Sample& s) const { return ox + a * s.dx - b * s.dy; }
    double y(const Sample& s) const { return oy + b * s.dx + a * s.dy; }
};

}  // namespace motion::detail
