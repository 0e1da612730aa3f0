// Small geometry and counting helpers shared by the tracker's source files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "motion/pyramid.hpp"
#include "tracker/tracker.hpp"

namespace tracker::detail {

inline Point centre_of(const Box& b) { return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}; }
inline float width_of(const Box& b) { return b.x1 - b.x0; }
inline float height_of(const Box& b) { return b.y1 - b.y0; }

inline Box moved(const Box& b, Point d) { return {b.x0 + d.x, b.y0 + d.y, b.x1 + d.x, b.y1 + d.y}; }

inline Box around(Point c, float hw, float hh) { return {c.x - hw, c.y - hh, c.x + hw, c.y + hh}; }

// The box the followers and region tests look at: at least 72 x 72 display pixels, so that a
// small part still has some picture around it.
inline Box centred_box(const Box& b) {
    return around(centre_of(b), std::max(width_of(b) / 2, 36.0f), std::max(height_of(b) / 2, 36.0f));
}

inline Box union_of(const Box& a, const Box& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

inline bool finite(const Box& b) {
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

inline bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

inline Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point scaled(Point a, float k) { return {a.x * k, a.y * k}; }
inline float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline float length(Point a) { return std::hypot(a.x, a.y); }
inline float angle_of(Point a) { return std::atan2(a.y, a.x); }

// (u, v) turned by `angle`.
inline Point rotated(Point p, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

inline void bump(std::uint32_t& counter) {
    if (counter != never) ++counter;
}

inline std::uint32_t bumped(std::uint32_t counter) { return counter == never ? never : counter + 1; }

inline Point to_point(vision::face::Point p) { return {p.x, p.y}; }
inline vision::face::Point to_face_point(Point p) { return {p.x, p.y}; }

// Toward zero, saturating at 32 bits; not-a-number gives 0.
inline std::int32_t trunc_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// Nearest, halves away from zero, saturating; not-a-number gives 0.
inline std::int32_t round_i32(double v) { return trunc_i32(std::round(v)); }

inline bool is_face(Part part) { return part == Part::FaceFemale || part == Part::FaceMale || part == Part::Face; }

inline Box box_of(const vision::parts::Detection& d) { return {d.x, d.y, d.x + d.w, d.y + d.h}; }

inline float seconds(Duration d) { return std::chrono::duration<float>(d).count(); }

// How many multiples of `hold` a visible track is held once its shorter rules let it go.
inline std::uint32_t hold_factor(std::uint32_t hits) { return hits >= 15 ? 3 : hits >= 5 ? 2 : 1; }

}  // namespace tracker::detail
