// Keying, filling around openings and turned fills, a row at a time.
#include "canvas/shape_fill.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "canvas/cover.hpp"

namespace shape {

namespace {

// Nearest integer (halves away from zero), saturated to 32 bits; NaN reads as 0.
std::int32_t round_sat(float v) {
    if (std::isnan(v)) return 0;
    const float r = std::round(v);
    if (r <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (r >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(r);
}

// A float bound turned into a pixel index limited to lo..hi; NaN gives `nan_to`.
std::int64_t bound(float v, std::int64_t lo, std::int64_t hi, std::int64_t nan_to) {
    if (std::isnan(v)) return nan_to;
    if (v <= static_cast<float>(lo)) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return std::clamp(static_cast<std::int64_t>(v), lo, hi);
}

// Writes `pixel` to the pixels of [x0, x1) x [y0, y1) (already inside the view) whose
// coverage by `pairs` equals `covered`.
void fill_where(canvas::PixelView view, std::span<const canvas::Pair> pairs,
                canvas::Region box, bool covered, std::uint32_t pixel) {
    if (box.empty()) return;
    const auto n = static_cast<std::size_t>(box.right - box.left);
    const auto mask = std::make_unique<bool[]>(n);
    const std::span<bool> row_mask(mask.get(), n);
    for (std::int32_t y = box.top; y < box.bottom; ++y) {
        covered_row(pairs, y, box.left, row_mask);
        std::uint32_t* row = view.row(y) + box.left;
        for (std::size_t k = 0; k < n; ++k) {
            if (row_mask[k] == covered) row[k] = pixel;
        }
    }
}

}  // namespace

void key_cover(canvas::PixelView view, std::span<const canvas::Pair> pairs,
               canvas::Region region, bool inside) {
    fill_where(view, pairs, canvas::clamp_to(region, view.width, view.height), inside,
               canvas::key);
}

void fill_outside(canvas::PixelView view, std::span<const canvas::Pair> pairs, core::RectF rect,
                  std::uint32_t pixel) {
    const canvas::Region box{round_sat(rect.left), round_sat(rect.top), round_sat(rect.right),
                             round_sat(rect.bottom), false};
    fill_where(view, pairs, canvas::clamp_to(box, view.width, view.height), false, pixel);
}

void fill_turned(canvas::PixelView view, canvas::Region clip, float cx, float cy, float hx,
                 float hy, float angle, std::uint32_t pixel) {
    const std::int64_t left = std::max<std::int64_t>(clip.left, 0);
    const std::int64_t right = std::min<std::int64_t>(clip.right, view.width);
    const std::int64_t top_limit = std::max<std::int64_t>(clip.top, 0);
    const std::int64_t bottom_limit = std::min<std::int64_t>(clip.bottom, view.height);
    if (left >= right || top_limit >= bottom_limit) return;
    // A negative (or NaN) half extent admits no pixel centre; the bounds below would swap.
    if (!(hx >= 0.0f && hy >= 0.0f)) return;

    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float e = hy * std::fabs(c) + hx * std::fabs(s);
    const std::int64_t top =
        std::max(bound(std::floor(cy - e), top_limit, bottom_limit, bottom_limit), top_limit);
    const std::int64_t bottom =
        std::min(bound(std::ceil(cy + e), top_limit, bottom_limit, top_limit), bottom_limit);
    constexpr float tiny = 0.000001f;
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (std::int64_t y = top; y < bottom; ++y) {
        const float dy = static_cast<float>(y) + 0.5f - cy;
        float lo = -inf;
        float hi = inf;
        // |u| <= hx, with u = dx cos + dy sin.
        if (std::fabs(c) < tiny) {
            if (!(hx >= std::fabs(s * dy))) continue;
        } else {
            const float p = (-hx - s * dy) / c;
            const float q = (hx - s * dy) / c;
            lo = std::max(lo, std::min(p, q));
            hi = std::min(hi, std::max(p, q));
        }
        // |v| <= hy, with v = -dx sin + dy cos.
        if (std::fabs(s) < tiny) {
            if (!(hy >= std::fabs(c * dy))) continue;
        } else {
            const float p = (-hy - c * dy) / -s;
            const float q = (hy - c * dy) / -s;
            lo = std::max(lo, std::min(p, q));
            hi = std::min(hi, std::max(p, q));
        }
        const std::int64_t x0 =
            std::max(bound(std::ceil(lo + cx - 0.5f), left, right, right), left);
        const std::int64_t x1 =
            std::min(bound(std::floor(hi + cx - 0.5f) + 1.0f, left, right, left), right);
        if (x0 >= x1) continue;
        std::uint32_t* row = view.row(static_cast<std::int32_t>(y));
        std::fill(row + x0, row + x1, pixel);
    }
}

}  // namespace shape
