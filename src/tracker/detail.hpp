// Small geometry and counting helpers, and the thresholds and memories shared by the tracker's
// source files.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "motion/align.hpp"
#include "motion/pyramid.hpp"
#include "tracker/tracker.hpp"

namespace tracker::detail {

// Frames the time line and the shift ring keep, and so how far back a scan can be carried.
inline constexpr std::size_t ring_size = 256;

// How long removed part tracks and lost faces are remembered, and how many of each.
inline constexpr std::chrono::seconds memory_time{3};
inline constexpr std::size_t memory_cap = 32;

// Alignment qualities. A firm result is trusted on its own and may cut a new look; an accepted
// one still carries a picture the tracker already follows; some structure means the picture is
// still there, even where the alignment could not place it.
inline constexpr float firm_quality = 0.9f;
inline constexpr float accepted_agreement = 0.35f;
inline constexpr float accepted_structure = 0.4f;
inline constexpr float some_structure = 0.2f;

inline bool firm(const motion::Aligned& a) { return a.agreement >= firm_quality && a.structure >= firm_quality; }
inline bool firm(const std::optional<motion::Aligned>& a) { return a && firm(*a); }

inline bool accepted(const motion::Quality& q) {
    return q.agreement >= accepted_agreement && q.structure >= accepted_structure;
}
inline bool accepted(const motion::Aligned& a) { return accepted(motion::Quality{a.agreement, a.structure}); }
inline bool accepted(const std::optional<motion::Aligned>& a) { return a && accepted(*a); }

inline bool structured(const std::optional<motion::Aligned>& a) { return a && a->structure >= some_structure; }

// A region moved by a shift when its difference with the shift is below this share of its
// difference without it; it stood still in the reverse case.
inline constexpr float region_win = 0.7f;

// Drops the entries of a memory older than memory_time; one exactly that old stays.
template <class Entry>
void forget_old(std::vector<Entry>& memory, Instant now) {
    std::erase_if(memory, [&](const Entry& e) { return now - e.time > memory_time; });
}

// Keeps the newest memory_cap entries of a memory kept oldest first.
template <class Entry>
void trim(std::vector<Entry>& memory) {
    if (memory.size() > memory_cap) {
        memory.erase(memory.begin(), memory.end() - static_cast<std::ptrdiff_t>(memory_cap));
    }
}

inline Point centre_of(const Box& b) { return {(b.left + b.right) / 2, (b.top + b.bottom) / 2}; }
inline float width_of(const Box& b) { return b.right - b.left; }
inline float height_of(const Box& b) { return b.bottom - b.top; }

inline Box moved(const Box& b, Point d) { return {b.left + d.x, b.top + d.y, b.right + d.x, b.bottom + d.y}; }

inline Box around(Point c, float hw, float hh) { return {c.x - hw, c.y - hh, c.x + hw, c.y + hh}; }

// The box the followers and region tests look at: at least 72 x 72 display pixels, so that a
// small part still has some picture around it.
inline Box centred_box(const Box& b) {
    return around(centre_of(b), std::max(width_of(b) / 2, 36.0f), std::max(height_of(b) / 2, 36.0f));
}

inline Box union_of(const Box& a, const Box& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

inline bool finite(const Box& b) {
    return std::isfinite(b.left) && std::isfinite(b.top) && std::isfinite(b.right) && std::isfinite(b.bottom);
}

inline bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

inline Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point scaled(Point a, float k) { return {a.x * k, a.y * k}; }
inline float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline float length(Point a) { return std::hypot(a.x, a.y); }
inline float angle_of(Point a) { return std::atan2(a.y, a.x); }

// Half of each: the smoothing of velocity samples.
inline Point mean(Point a, Point b) { return add(scaled(a, 0.5f), scaled(b, 0.5f)); }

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

// The full cycles of the scan passes that could have seen a part track since it was last seen:
// upright and turned, whichever is fewer.
inline std::uint32_t missed_cycles(const Track& t, std::uint32_t upright_period, std::uint32_t turned_period) {
    return std::min(t.upright_misses / std::max(upright_period, 1u), t.turned_misses / std::max(turned_period, 1u));
}

// A face the mesh follows whose alignment still holds: while visible it needs no scan to stay.
inline bool mesh_holds(const FaceTrack& f) {
    return f.meshed && !f.gone && f.failures == 0 && f.look && (f.armed || f.loose_time + f.step <= 1.0f);
}

// Whether a face of `other` scale is alike in size to one of `scale`.
inline bool alike_in_size(float scale, float other) {
    const float ratio = other / std::max(scale, 1.0f);
    return ratio >= 0.7f && ratio <= 1.4f;
}

// A face timer that saturates at one second.
inline float aged(float timer, float dt) { return std::min(timer + dt, 1.0f); }

// A face track's face box and layout.
inline Box face_box(const FaceTrack& f) { return tracker::face_box(f.pose, f.eyes, f.mouth); }
inline vision::face::Layout layout_of(const FaceTrack& f) { return tracker::layout_of(f.pose, f.eyes, f.mouth); }

}  // namespace tracker::detail
