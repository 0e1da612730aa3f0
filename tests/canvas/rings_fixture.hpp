// What the ring tests share: a coverage rule for plain regions and upright ellipses (the
// shape library's rule is not linked into the canvas tests), and canvas helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <utility>

#include "canvas/canvas.hpp"
#include "canvas/shaped.hpp"

namespace testing_support {

// A pair covers the pixels of its region whose centres lie in its ellipse, if it has one.
inline void cover_openings(std::span<const canvas::Pair> pairs, std::int32_t y, std::int32_t x0,
                           std::span<bool> out) {
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::int32_t x = x0 + static_cast<std::int32_t>(k);
        bool hit = false;
        for (const canvas::Pair& p : pairs) {
            if (x < p.region.x0 || x >= p.region.x1 || y < p.region.y0 || y >= p.region.y1) continue;
            if (p.shape == nullptr || p.shape->is_box) {
                hit = true;
                continue;
            }
            const float dx = (static_cast<float>(x) + 0.5f - p.shape->cx) / p.shape->rx;
            const float dy = (static_cast<float>(y) + 0.5f - p.shape->cy) / p.shape->ry;
            hit = hit || dx * dx + dy * dy <= 1.0f;
        }
        out[k] = hit;
    }
}

inline canvas::Canvas make_canvas(int w, int h) {
    auto c = canvas::Canvas::create(w, h);
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
}

// An upright ellipse filling `region`.
inline shape::Shaped ellipse_in(canvas::Region region, float angle = 0.0f) {
    shape::Shaped s;
    s.region = region;
    const float x0 = static_cast<float>(region.x0), x1 = static_cast<float>(region.x1);
    const float y0 = static_cast<float>(region.y0), y1 = static_cast<float>(region.y1);
    s.cx = (x0 + x1) / 2.0f;
    s.cy = (y0 + y1) / 2.0f;
    s.rx = (x1 - x0) / 2.0f;
    s.ry = (y1 - y0) / 2.0f;
    s.angle = angle;
    return s;
}

}  // namespace testing_support
