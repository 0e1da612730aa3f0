// Row coverage: plain regions set whole runs, upright ellipses one run found from the chord,
// everything else a test per pixel.
#include "canvas/cover.hpp"

#include <algorithm>
#include <cmath>

namespace shape {

namespace {

// A float position turned into an index in lo..hi; NaN goes to `nan_to`.
std::int64_t index_in(float v, std::int64_t lo, std::int64_t hi, std::int64_t nan_to) {
    // NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it.
    if (std::isnan(v)) return nan_to;
    // The limits are compared as floats before the cast, since casting a float outside the
    // integer's range is undefined. The final clamp covers limits that float cannot represent
    // exactly.
    if (v <= static_cast<float>(lo)) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return std::clamp(static_cast<std::int64_t>(v), lo, hi);
}

bool admits_at(const Shaped& shape, std::int64_t x, std::int32_t y) {
    return admits(shape, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
}

}  // namespace

bool admits(const Shaped& shape, float px, float py) {
    // The cut is tested in canvas coordinates, before the turn, so the shape's angle does not move
    // it. Points exactly on the line are kept.
    if (shape.cut.present() && shape.cut.nx * px + shape.cut.ny * py > shape.cut.offset) {
        return false;
    }
    const float qx = px - shape.cx;
    const float qy = py - shape.cy;
    const float c = std::cos(shape.angle);
    const float s = std::sin(shape.angle);
    // Turns the offset back by the angle into the shape's own axes. At a quarter turn (c = 0, s =
    // 1) the offset (0, 3) becomes u = 3, v = 0, so it is measured against `rx`.
    const float u = qx * c + qy * s;
    const float v = -qx * s + qy * c;
    if (shape.is_box) return std::fabs(u) <= shape.rx && std::fabs(v) <= shape.ry;
    const float rx = std::max(shape.rx, 1.0f);
    const float ry = std::max(shape.ry, 1.0f);
    const float a = u / rx;
    const float b = v / ry;
    return a * a + b * b <= 1.0f;
}

void covered_row(std::span<const canvas::Pair> pairs, std::int32_t y, std::int32_t x0,
                 std::span<bool> out) {
    std::fill(out.begin(), out.end(), false);
    // Added in 64 bits, so a start near the 32-bit limit cannot overflow.
    const std::int64_t x_end = std::int64_t{x0} + static_cast<std::int64_t>(out.size());
    for (const canvas::Pair& pair : pairs) {
        const canvas::Region& r = pair.region;
        if (y < r.top || y >= r.bottom) continue;
        const std::int64_t a = std::max<std::int64_t>(r.left, x0);
        const std::int64_t b = std::min<std::int64_t>(r.right, x_end);
        if (a >= b) continue;
        auto set = [&](std::int64_t from, std::int64_t to) {
            std::fill(out.begin() + (from - x0), out.begin() + (to - x0), true);
        };
        if (pair.shape == nullptr) {
            set(a, b);
            continue;
        }
        const Shaped& shape = *pair.shape;
        // These shapes need not be centred on `cx` in each row, so the chord shortcut below does
        // not hold for them.
        if (shape.cut.present() || shape.is_box || shape.angle != 0.0f) {
            for (std::int64_t x = a; x < b; ++x) {
                if (admits_at(shape, x, y)) out[static_cast<std::size_t>(x - x0)] = true;
            }
            continue;
        }
        // Upright ellipse: the chord gives the run to within a pixel; the ends are then
        // settled with the exact test so that the run matches the per-pixel rule.
        const float rx = std::max(shape.rx, 1.0f);
        const float ry = std::max(shape.ry, 1.0f);
        // Worked example: centre (10, 10), both radii 5, row 6. Then dy = -3.5, t = -0.7 and the
        // chord is about 3.57, which gives pixels 6 to 13.
        const float dy = static_cast<float>(y) + 0.5f - shape.cy;
        const float t = dy / ry;
        const float chord = rx * std::sqrt(std::max(0.0f, 1.0f - t * t));
        // The limits differ on purpose: `first` may reach b and `last` may fall to a - 1, so a run
        // outside the region, or a NaN position, comes out empty instead of sticking to an edge
        // pixel.
        std::int64_t first = index_in(std::ceil(shape.cx - chord - 0.5f), a, b, b);
        std::int64_t last = index_in(std::floor(shape.cx + chord - 0.5f), a - 1, b - 1, a - 1);
        while (first <= last && !admits_at(shape, first, y)) ++first;
        while (last >= first && !admits_at(shape, last, y)) --last;
        // Rounding can lose a very short run. Admitted pixels lie together around `cx`, so the
        // pixel nearest to it within the region decides whether the row has any; the run then
        // grows from there.
        if (first > last) {
            const std::int64_t seed = index_in(std::round(shape.cx - 0.5f), a, b - 1, a);
            if (!admits_at(shape, seed, y)) continue;
            first = last = seed;
        }
        while (first > a && admits_at(shape, first - 1, y)) --first;
        while (last + 1 < b && admits_at(shape, last + 1, y)) ++last;
        set(first, last + 1);
    }
}

}  // namespace shape
