// The weighted sums of one iteration of the robust fit: the template's samples laid out as
// columns, and the normal matrix and right-hand side summed over them at a pose. Not for use
// outside the fit.
#pragma once

#include <cstddef>
#include <vector>

#include "motion/pyramid.hpp"

namespace motion::detail {

// One level's samples as columns, padded to a multiple of eight with samples that never count.
// The Jacobian rows (dx gx + dy gy, dx gy - dy gx, gx, gy, 1) depend on the template alone,
// since the fit is inverse compositional, so they are worked out once per level.
struct Columns {
    std::size_t n = 0;
    double extent = 1;  // the largest |dx| or |dy|, at least 1
    std::vector<float> dx, dy, value;
    std::vector<double> j0, j1, gx, gy;

    void fill(const std::vector<Sample>& samples);
};

// Weighted sums of one iteration: the upper triangle of the 5 x 5 normal matrix, row by row,
// and the right-hand side, in 64-bit floating point.
struct Normal {
    double h[15] = {};
    double r[5] = {};
    std::size_t used = 0;
};

// Where a sample lies now: display position x = ox + a dx - b dy, y = oy + b dx + a dy.
struct Pose {
    float ox, oy, a, b;
};

struct Weights {
    float bias, tol, inverse_tol;
};

// The sums at a pose on level `level` of scale s, on the kernels' path: the samples' positions,
// bilinear values and biweights in single precision, the sums in double precision.
Normal accumulate(const Level& level, float s, const Columns& c, const Pose& pose, const Weights& k);

// Whether the vector forms may read `level`: 32-bit pixel indices, and the first 2 x 2 pixels
// present (lanes that fall outside read those).
bool wide_readable(const Level& level);

// The AVX2 form of the four-sample SSE2 sums, eight samples at a time, for a level that
// wide_readable() accepts. Every sample's weight and difference are the SSE2 path's; the double
// sums run in four lanes instead of two, so they differ from that path's by rounding alone.
Normal accumulate_avx2(const Level& level, float s, const Columns& c, const Pose& pose, const Weights& k);

}  // namespace motion::detail
