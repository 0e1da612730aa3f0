// The global shift of the screen content between two frames in six vertical strips, from
// one-dimensional intensity profiles, and the region test that tells whether a region moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "motion/pyramid.hpp"

namespace motion {

// Shifts follow previous(x, y) ~ current(x + dx, y + dy), display pixels.
struct Strip {
    std::uint32_t valid = 0;
    float dx = 0, dy = 0;
};

struct Shifts {
    std::vector<Strip> strips;  // six when measured, none when not
    float strip_width = 0;      // display pixels; 0 when not measured

    // The strip holding display x, clamped to the first and last; nothing when not measured.
    std::optional<std::size_t> strip_of(float x) const;
    // The shift of the strip holding display x, when that strip is valid.
    std::optional<Point> shift_at(float x) const;
};

struct RegionDiff {
    std::uint32_t status = 0;  // 0 not measured, 1 measured, 2 sizes differ
    float moved = 0;           // mean absolute difference with the shift
    float still = 0;           // and without it
};

Shifts strip_shift(const Pyramid& previous, const Pyramid& current, const Shifts& predicted);

// Whether a display box moved by (dx, dy) display pixels between the two level-0 images.
RegionDiff region_diffs(const Pyramid& previous, const Pyramid& current, const Box& box, float dx, float dy);

// The building blocks of strip_shift, on level rectangles x0 <= x < x1, y0 <= y < y1.

std::vector<float> row_profile(const Level& level, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1);
std::vector<float> col_profile(const Level& level, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1);

struct Profiles {
    std::vector<float> previous;
    std::vector<float> current;
};

// Row profiles (columns false) for a vertical shift when the horizontal one is e, or column
// profiles (columns true) for a horizontal shift when the vertical one is e.
std::optional<Profiles> aligned_profiles(const Level& previous, const Level& current, std::int32_t x0, std::int32_t x1,
                                         std::int32_t y0, std::int32_t y1, std::int32_t e, bool columns);

// Mean absolute difference of p[i] and q[i + s] over their overlap; nothing when the overlap is
// shorter than half of p.
std::optional<float> profile_cost(std::span<const float> p, std::span<const float> q, std::int32_t s);

// The best integer 1-D shift in -50 ... 50, optionally drawn towards a predicted shift.
std::optional<std::int32_t> aligned_shift(const Level& previous, const Level& current, std::int32_t x0,
                                          std::int32_t x1, std::int32_t y0, std::int32_t y1, std::int32_t e,
                                          bool columns, bool predict, std::int32_t predicted);

// The band of rows [b0, b1) of a strip's columns from the first to the last changed row; nothing
// when no row changed.
struct Band {
    std::int32_t b0 = 0, b1 = 0;
};
std::optional<Band> changed_rows(const Level& previous, const Level& current, std::int32_t x0, std::int32_t x1);

// Mean absolute difference of a strip's rows [r0, r1) at shift (dx, dy), counting only points
// that land inside the band [b0, b1) and inside the level.
std::optional<float> strip_cost(const Level& previous, const Level& current, std::int32_t x0, std::int32_t x1,
                                const Band& band, std::int32_t r0, std::int32_t r1, std::int32_t dx, std::int32_t dy);

// Sub-pixel refinement of an integer shift s on a level-0 rectangle, by a parabola through the
// profile costs around the best of s - 2 ... s + 2.
std::optional<float> refine_shift(const Level& previous, const Level& current, std::int32_t x0, std::int32_t x1,
                                  std::int32_t y0, std::int32_t y1, std::int32_t e, std::int32_t s, bool columns);

}  // namespace motion
