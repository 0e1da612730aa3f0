// The block follower: a sampled mean-absolute-difference search of a box from the previous frame
// in the current one, on level 1 and then level 0, with a verdict on whether the box changed.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "motion/align.hpp"
#include "motion/numeric.hpp"

namespace motion {

namespace {

// Sum of absolute differences of two runs of n bytes; written plainly so that it vectorises.
std::int64_t row_difference(const std::uint8_t* a, const std::uint8_t* b, std::int64_t n) {
    // A byte adds at most 255, so 32 bits suffice for runs of over 16 million. The caller uses
    // this form only at step 1, where a run is under 80 bytes.
    std::uint32_t sum = 0;
    for (std::int64_t x = 0; x < n; ++x) {
        sum += static_cast<std::uint32_t>(std::abs(static_cast<int>(a[x]) - static_cast<int>(b[x])));
    }
    return sum;
}

// The same over every g-th byte of the runs.
std::int64_t row_difference(const std::uint8_t* a, const std::uint8_t* b, std::int64_t n, std::int64_t g) {
    std::int64_t sum = 0;
    // Starting at 0 and stepping by g visits n / g bytes rounded up, which is the count per row
    // that search() divides by.
    for (std::int64_t x = 0; x < n; x += g) sum += std::abs(static_cast<int>(a[x]) - static_cast<int>(b[x]));
    return sum;
}

// The step grows with the longer side so that the work per offset stays bounded: sides up to 79
// use every pixel, 80 gives step 2 and 200 gives step 5, or 40 samples. The longer side has fewer
// than 80 samples at any size.
std::int64_t grid_step(const LevelRect& r) {
    return std::max<std::int64_t>(std::max<std::int64_t>(r.x1 - r.x0, r.y1 - r.y0) / 40, 1);
}

}  // namespace

// Tries each whole-pixel offset within radius of (sx, sy) and keeps the one with the lowest
// weighted cost. The result is empty when the input is unusable or when no offset keeps the
// rectangle inside the current level.
std::optional<Searched> search(const Level& previous, const Level& current, const LevelRect& rect, std::int32_t sx,
                               std::int32_t sy, std::int32_t radius) {
    if (previous.empty() || current.empty() || radius < 0) return std::nullopt;
    // The rectangle belongs to the previous level; one reaching past it cannot be sampled.
    if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 <= rect.x0 || rect.y1 <= rect.y0 ||
        static_cast<std::size_t>(rect.x1) > previous.width || static_cast<std::size_t>(rect.y1) > previous.height) {
        return std::nullopt;
    }
    const std::int64_t w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    const std::int64_t area = w * h;
    const std::int64_t g = grid_step(rect);
    const auto cw = static_cast<std::int64_t>(current.width), ch = static_cast<std::int64_t>(current.height);
    // Offsets that move the rectangle outside the current level are skipped, so the loops run
    // only over those that keep it inside, however large the radius.
    const std::int64_t oy_lo = std::max<std::int64_t>(std::int64_t{sy} - radius, -rect.y0);
    // With a level 100 high and y1 = 90, offsets stop at 10 even for a radius of 20. The sums are
    // 64-bit, so a radius near the 32-bit limit cannot overflow them.
    const std::int64_t oy_hi = std::min<std::int64_t>(std::int64_t{sy} + radius, ch - rect.y1);
    const std::int64_t ox_lo = std::max<std::int64_t>(std::int64_t{sx} - radius, -rect.x0);
    const std::int64_t ox_hi = std::min<std::int64_t>(std::int64_t{sx} + radius, cw - rect.x1);
    const auto pw = static_cast<std::int64_t>(previous.width);

    std::int64_t terms = 0;
    // Counted with the same loops as the sampling, so the mean stays right when the step does not
    // divide the sides.
    for (std::int64_t y = rect.y0; y < rect.y1; y += g) {
        for (std::int64_t x = rect.x0; x < rect.x1; x += g) ++terms;
    }
    Searched best;
    // This value stays if the starting offset lies outside the range, so the start then reads as a
    // very bad match.
    best.start_cost = std::numeric_limits<float>::max();
    bool have = false;
    float best_weighted = 0;
    for (std::int64_t oy = oy_lo; oy <= oy_hi; ++oy) {
        for (std::int64_t ox = ox_lo; ox <= ox_hi; ++ox) {
            std::int64_t sum = 0;
            for (std::int64_t y = rect.y0; y < rect.y1; y += g) {
                const std::uint8_t* p = previous.pixels.data() + (y * pw + rect.x0);
                const std::uint8_t* c = current.pixels.data() + ((y + oy) * cw + rect.x0 + ox);
                sum += g == 1 ? row_difference(p, c, w) : row_difference(p, c, w, g);
            }
            // The mean difference is scaled to the full area, so costs at different steps compare:
            // a sum of 1200 over 400 samples in 1600 pixels gives 3 * 1600 = 4800. A limit of 12 *
            // area therefore means a mean difference of 12 gray levels.
            const float cost = static_cast<float>(sum) / static_cast<float>(std::max<std::int64_t>(terms, 1)) *
                               static_cast<float>(area);
            if (ox == sx && oy == sy) best.start_cost = cost;
            // Each pixel of distance from the start adds 0.2 percent, so 5 pixels away multiplies
            // the cost by 1.01. Among near-equal matches, as in flat areas, this favours the
            // smaller move.
            const float weighted =
                cost * (1.0f + 0.002f * static_cast<float>(std::abs(ox - sx) + std::abs(oy - sy)));
            if (!have || weighted < best_weighted) {
                have = true;
                best_weighted = weighted;
                best.ox = static_cast<std::int32_t>(ox);
                best.oy = static_cast<std::int32_t>(oy);
            }
        }
    }
    if (!have) return std::nullopt;
    // This cost includes the distance penalty while start_cost does not. At the start the penalty
    // is nil, so cost is at most start_cost whenever the start was tried.
    best.cost = best_weighted;
    return best;
}

// Finds the coarse offset on level 1, settles the cases where position means nothing, then refines
// on level 0. The last field of the result is 0 for unchanged, 1 for changed and 2 for undecided.
Followed follow(const Pyramid& previous, const Pyramid& current, const Box& box, float radius) {
    const Followed unknown{0, {}, 2};
    if (previous.empty() || current.empty() || previous.levels[0].width != current.levels[0].width ||
        previous.levels[0].height != current.levels[0].height) {
        return unknown;
    }
    const Level& p1 = previous.levels[1];
    const Level& c1 = current.levels[1];
    const auto rect1 =
        to_level(box, 8.0f, static_cast<std::int32_t>(p1.width), static_cast<std::int32_t>(p1.height));
    if (!rect1) return unknown;
    // The radius is rounded up to level pixels: 20 display pixels give 3. Not-a-number becomes 1,
    // and an infinite radius ends at the 32-bit maximum.
    const std::int32_t r1 =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(detail::ceil_coord(static_cast<double>(radius) / 8), 1,
                                                           std::numeric_limits<std::int32_t>::max()));
    const auto coarse = search(p1, c1, *rect1, 0, 0, r1);
    if (!coarse) return unknown;
    const float area = static_cast<float>(static_cast<std::int64_t>(rect1->x1 - rect1->x0) * (rect1->y1 - rect1->y0));
    const float best = coarse->cost;
    const float start = coarse->start_cost;

    // Texture is the mean difference between horizontal neighbours inside the box. The inner loop
    // stops one column early so that x + 1 stays within it.
    const std::int64_t g = grid_step(*rect1);
    std::int64_t sum = 0, terms = 0;
    for (std::int64_t y = rect1->y0; y < rect1->y1; y += g) {
        for (std::int64_t x = rect1->x0; x < rect1->x1 - 1; x += g) {
            sum += std::abs(static_cast<int>(p1.at(static_cast<std::size_t>(x), static_cast<std::size_t>(y))) -
                            static_cast<int>(p1.at(static_cast<std::size_t>(x + 1), static_cast<std::size_t>(y))));
            ++terms;
        }
    }
    const double texture = terms == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(terms);
    // A box this flat matches almost anywhere, so no offset is reported and only the cost of
    // staying put decides. A mean difference up to 1 is unchanged, above 12 is changed, and 6, for
    // instance, is undecided.
    if (texture < 3) {
        const std::uint8_t change = start <= area ? 0 : start > 12 * area ? 1 : 2;
        return {0, {}, change};
    }
    // Moving gains less than 5 percent over a poor start, so the content counts as changed, not
    // moved.
    if (best > 0.95f * start && start > 12 * area) return {0, {}, 1};

    const Level& p0 = previous.levels[0];
    const auto rect0 =
        to_level(box, 4.0f, static_cast<std::int32_t>(p0.width), static_cast<std::int32_t>(p0.height));
    if (!rect0) return unknown;
    // One level 1 pixel spans two level 0 pixels, so the coarse offset is doubled. The radius of 2
    // then covers what the coarse grid could not resolve.
    const auto fine = search(p0, current.levels[0], *rect0, 2 * coarse->ox, 2 * coarse->oy, 2);
    if (!fine) return unknown;
    const std::uint8_t change = best > 12 * area ? 1 : 0;
    // Level 0 pixels are 4 display pixels wide: a coarse offset of 3 starts the fine search at 6,
    // and a result of 7 is returned as 28. The verdict still rests on the coarse cost.
    return {1, {4.0f * static_cast<float>(fine->ox), 4.0f * static_cast<float>(fine->oy)}, change};
}

}  // namespace motion
