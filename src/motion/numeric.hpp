// Float-to-integer conversions that never overflow or meet a not-a-number, the placing and
// bilinear sampling of template offsets, and the cell grid of the texture counts.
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

// std::round without the library call: halves away from zero, exact for every double.
inline double round_half_away(double v) {
    if (!(std::fabs(v) < 4503599627370496.0)) return v;  // 2^52 and beyond are whole already
    const auto t = static_cast<double>(static_cast<std::int64_t>(v));
    const double frac = v - t;  // exact
    if (frac >= 0.5) return t + 1;
    if (frac <= -0.5) return t - 1;
    return t;
}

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
            min_x_ = s.dx < min_x_ ? s.dx : min_x_;
            max_x_ = s.dx > max_x_ ? s.dx : max_x_;
            min_y_ = s.dy < min_y_ ? s.dy : min_y_;
            max_y_ = s.dy > max_y_ ? s.dy : max_y_;
        }
        const float range_x = max_x_ - min_x_, range_y = max_y_ - min_y_;
        range_x_ = range_x > 0.001f ? range_x : 0.001f;
        range_y_ = range_y > 0.001f ? range_y : 0.001f;
    }

    int side() const { return t_; }
    int cells() const { return t_ * t_; }

    int cell(const Sample& s) const {
        return axis(s.dy, min_y_, range_y_) * t_ + axis(s.dx, min_x_, range_x_);
    }

  private:
    // trunc((d - lo) / max(range, 0.001) * t), negative quotients giving 0, at most t - 1.
    int axis(float d, float lo, float range) const {
        const float q = (d - lo) / range * static_cast<float>(t_);
        if (!(q > 0)) return 0;
        if (q >= static_cast<float>(t_ - 1)) return t_ - 1;
        return static_cast<int>(q);
    }

    int t_ = 2;
    float min_x_ = 0, max_x_ = 0, min_y_ = 0, max_y_ = 0;
    float range_x_ = 0.001f, range_y_ = 0.001f;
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

// Bilinear sampling of one level at a power-of-two scale, where multiplying by the reciprocal
// gives exactly the quotient: the same values as bilinear(), without its call and checks.
class Sampler {
  public:
    Sampler(const Level& level, float s)
        : pixels_(level.empty() ? nullptr : level.pixels.data()),
          width_(level.width),
          height_(level.height),
          inverse_(1.0f / s),
          limit_x_(static_cast<float>(level.width)),
          limit_y_(static_cast<float>(level.height)) {}

    bool at(float x, float y, float& out) const {
        const float fx = x * inverse_ - 0.5f;
        const float fy = y * inverse_ - 0.5f;
        if (pixels_ == nullptr || !(fx >= 0) || !(fy >= 0) || !(fx < limit_x_) || !(fy < limit_y_)) return false;
        const auto ix = static_cast<std::size_t>(static_cast<std::int32_t>(fx));
        const auto iy = static_cast<std::size_t>(static_cast<std::int32_t>(fy));
        if (ix + 1 >= width_ || iy + 1 >= height_) return false;
        const float ax = fx - static_cast<float>(ix);
        const float ay = fy - static_cast<float>(iy);
        const std::uint8_t* p = pixels_ + iy * width_ + ix;
        const float p00 = p[0], p10 = p[1], p01 = p[width_], p11 = p[width_ + 1];
        out = (1 - ay) * ((1 - ax) * p00 + ax * p10) + ay * ((1 - ax) * p01 + ax * p11);
        return true;
    }

  private:
    const std::uint8_t* pixels_;
    std::size_t width_, height_;
    float inverse_;
    float limit_x_, limit_y_;
};

}  // namespace motion::detail
