// Small builders for shape tests: an upright ellipse and whether one pixel is covered.
#pragma once

#include <span>

#include "canvas/cover.hpp"

namespace testing_support {

inline shape::Shaped ellipse(float cx, float cy, float rx, float ry) {
    shape::Shaped s;
    s.cx = cx;
    s.cy = cy;
    s.rx = rx;
    s.ry = ry;
    return s;
}

inline bool covered(std::span<const canvas::Pair> pairs, int x, int y) {
    bool v = false;
    shape::covered_row(pairs, y, x, {&v, 1});
    return v;
}

}  // namespace testing_support
