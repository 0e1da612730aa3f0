// The inner work of the capped search: the template's samples placed on a level under a pose,
// and the capped difference sums of whole rows of offsets at once. Not for use outside the
// alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "motion/numeric.hpp"
#include "motion/pyramid.hpp"

namespace motion::detail {

// The difference that a sample outside the level costs, and the most any difference counts.
inline constexpr int cap = 24;
// How many capped differences a byte holds (10 x 24 = 240), so that the vector sums add them
// in byte lanes before widening.
inline constexpr std::size_t per_byte = 10;

// The samples' nearest level pixels under a pose, ready for repeated offset scans.
struct Placed {
    std::vector<std::int64_t> qx, qy;
    std::vector<std::int64_t> offset;  // qy * width + qx, for offsets at which all lie inside
    std::vector<std::int32_t> whole;   // values as integers, when every value is one in 0 ... 255
    std::vector<float> value;
    struct alignas(16) Splat {
        std::uint8_t bytes[16];
    };
    std::vector<Splat> splat;  // each whole value in all 16 bytes, for the offset runs
    bool integral = true;
    bool finite = true;
    std::int64_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    double residual_x = 0, residual_y = 0;
};

// Display coordinates to level coordinates at level scale s: v / s - 0.5, multiplying by the
// reciprocal where s is a power of two, whose reciprocal multiplies exactly like the division.
struct LevelScale {
    float s;
    bool exact;
    double inverse;

    explicit LevelScale(float scale);
    double operator()(double v) const { return (exact ? v * inverse : v / s) - 0.5; }
};

// The samples (at least one) under `pose` on a level of scale s and `width` pixels a row.
Placed place(std::span<const Sample> samples, Point centre, float s, const Sim& pose, std::int64_t width);

// The capped sums at offsets ox0 ... ox0 + count - 1 of the rows oy0 ... oy0 + rows - 1, at
// each of which every sample lies inside the level, into sums[row * count + column]. Needs
// whole sample values (p.integral).
void capped_rows(const Placed& p, const Level& level, std::int64_t ox0, std::int64_t oy0, std::size_t rows,
                 std::size_t count, std::vector<std::int32_t>& sums);

// The AVX2 forms, for the two functions above alone. place_avx2 places the samples from the
// first in groups of four, exactly as the plain loop does, and returns how many it placed (it
// stops before a group that holds an endless or undefined position). capped_rows_avx2 gives
// the SSE2 path's sums and returns false, doing nothing, where its wider reads would pass the
// level's end.
std::size_t place_avx2(std::span<const Sample> samples, const Placer& placer, const LevelScale& to_level,
                       std::int64_t width, Placed& p);
bool capped_rows_avx2(const Placed& p, const Level& level, std::int64_t ox0, std::int64_t oy0, std::size_t rows,
                      std::size_t count, std::int32_t* sums);

}  // namespace motion::detail
