// What the ring tests share: making a canvas and an ellipse that fills a region.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "canvas/canvas.hpp"
#include "canvas/shaped.hpp"

namespace testing_support {

inline canvas::Canvas make_canvas(int w, int h) {
    auto c = canvas::Canvas::create(w, h);
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
}

// An upright ellipse filling `region`.
inline shape::Shaped ellipse_in(canvas::Region region, float angle = 0.0f) {
    shape::Shaped s;
    s.region = region;
    const float x0 = static_cast<float>(region.left), x1 = static_cast<float>(region.right);
    const float y0 = static_cast<float>(region.top), y1 = static_cast<float>(region.bottom);
    s.cx = (x0 + x1) / 2.0f;
    s.cy = (y0 + y1) / 2.0f;
    s.rx = (x1 - x0) / 2.0f;
    s.ry = (y1 - y0) / 2.0f;
    s.angle = angle;
    return s;
}

}  // namespace testing_support
