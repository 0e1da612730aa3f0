// Global shift in six vertical strips from the band of changed rows in each, by alternating 1-D
// profile searches on level 1 refined on level 0; and the region test of a given shift.
#include "motion/shift.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "motion/numeric.hpp"

namespace motion {

namespace {

// Finds how far each vertical strip of the picture moved between two pyramids, and measures how
// well a given shift explains the change in a box. strip_shift goes from coarse to fine:
// changed_rows bounds the search, aligned_shift solves one axis at a time, strip_cost checks the
// pair in two dimensions and refine_shift sharpens it on level 0. A strip that fails a step stays
// at valid 0 while the others go on. Units change on the way: a level 1 pixel is 8 display pixels,
// a level 0 pixel 4, and Shifts holds display pixels. Nothing is kept between calls.
constexpr std::size_t strip_count = 6;
// Counted in pixels of the level searched. strip_shift searches on level 1, so 50 reaches 400
// display pixels each way.
constexpr std::int32_t shift_range = 50;

bool same_size(const Level& a, const Level& b) { return a.width == b.width && a.height == b.height; }

std::int32_t iwidth(const Level& l) { return static_cast<std::int32_t>(l.width); }
std::int32_t iheight(const Level& l) { return static_cast<std::int32_t>(l.height); }

// A rectangle clamped to the level, so that no building block reads outside it.
struct Span {
    // clamp_rect keeps 0 <= x0 <= x1 <= width and 0 <= y0 <= y1 <= height, so differences are
    // never negative and can serve as sizes. Mind the order: both x ends come before the y ends.
    std::int32_t x0, x1, y0, y1;
};

// An empty level yields an empty rectangle at the origin. A reversed range collapses instead of
// going negative: on a width of 100, x0 = 120 and x1 = 90 clamp to 100 and 90, then x1 is raised
// to 100.
Span clamp_rect(const Level& level, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
    const std::int32_t w = level.empty() ? 0 : iwidth(level);
    const std::int32_t h = level.empty() ? 0 : iheight(level);
    Span s{std::clamp(x0, 0, w), std::clamp(x1, 0, w), std::clamp(y0, 0, h), std::clamp(y1, 0, h)};
    s.x1 = std::max(s.x1, s.x0);
    s.y1 = std::max(s.y1, s.y0);
    return s;
}

// Does no range check, so callers must test the coordinates first. The int result lets two gray
// values be subtracted without wrapping.
int px(const Level& l, std::int64_t x, std::int64_t y) {
    return l.pixels[static_cast<std::size_t>(y) * l.width + static_cast<std::size_t>(x)];
}

}  // namespace

// The comparison is written so that a NaN width is refused too. With strips 160 wide, x = -5 gives
// index -1 and is held at 0, and x = 1000 gives 6 and is held at 5. Holding at the end also covers
// the last strip, which can be wider than strip_width.
std::optional<std::size_t> Shifts::strip_of(float x) const {
    if (!(strip_width > 0) || strips.empty()) return std::nullopt;
    const double index = std::floor(static_cast<double>(x) / strip_width);
    const auto last = static_cast<std::int64_t>(strips.size() - 1);
    return static_cast<std::size_t>(detail::clamp_to(index, 0, last));
}

std::optional<Point> Shifts::shift_at(float x) const {
    const auto i = strip_of(x);
    if (!i || strips[*i].valid == 0) return std::nullopt;
    return Point{strips[*i].dx, strips[*i].dy};
}

// Takes the mean gray value of each row, with entry 0 belonging to the clamped top row. A
// rectangle without columns gives zeros, because the divisor is at least 1.
std::vector<float> row_profile(const Level& level, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                               std::int32_t y1) {
    const Span r = clamp_rect(level, x0, x1, y0, y1);
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(r.y1 - r.y0));
    const float count = static_cast<float>(std::max(r.x1 - r.x0, 1));
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const std::uint8_t* row = level.pixels.data() + static_cast<std::size_t>(y) * level.width;
        std::uint32_t sum = 0;
        for (std::int32_t x = r.x0; x < r.x1; ++x) sum += row[x];
        out.push_back(static_cast<float>(sum) / count);
    }
    return out;
}

// Takes the mean of each column, but adds up row by row so that memory is read in storage order.
std::vector<float> col_profile(const Level& level, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                               std::int32_t y1) {
    const Span r = clamp_rect(level, x0, x1, y0, y1);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(r.x1 - r.x0), 0);
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const std::uint8_t* row = level.pixels.data() + static_cast<std::size_t>(y) * level.width;
        for (std::int32_t x = r.x0; x < r.x1; ++x) sums[static_cast<std::size_t>(x - r.x0)] += row[x];
    }
    const float count = static_cast<float>(std::max(r.y1 - r.y0, 1));
    std::vector<float> out(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<float>(sums[i]) / count;
    return out;
}

// Both profiles must cover the same content for their difference to mean anything, so the range
// across the profile is cut to what exists in both images once it is displaced by e. Fewer than 2
// columns or rows left gives nothing.
std::optional<Profiles> aligned_profiles(const Level& previous, const Level& current, std::int32_t x0, std::int32_t x1,
                                         std::int32_t y0, std::int32_t y1, std::int32_t e, bool columns) {
    if (previous.empty() || !same_size(previous, current)) return std::nullopt;
    const Span r = clamp_rect(previous, x0, x1, y0, y1);
    const std::int64_t w = iwidth(previous);
    if (!columns) {
        // Columns may leave the strip but not the level. With x0 = 0, x1 = 20, a width of 120 and
        // e = -5, columns 5 to 19 of previous are paired with 0 to 14 of current.
        const std::int64_t c0 = std::max<std::int64_t>(r.x0, -std::int64_t{e});
        const std::int64_t c1 = std::min<std::int64_t>(r.x1, w - e);
        if (c1 - c0 < 2) return std::nullopt;
        const auto a = static_cast<std::int32_t>(c0), b = static_cast<std::int32_t>(c1);
        return Profiles{row_profile(previous, a, b, r.y0, r.y1), row_profile(current, a + e, b + e, r.y0, r.y1)};
    }
    // Here both row ranges must stay inside the given rectangle, not just inside the level. With
    // rows 10 to 50 and e = 6, rows 10 to 43 of previous are paired with 16 to 49 of current.
    const std::int64_t r0 = std::max<std::int64_t>(r.y0, std::int64_t{r.y0} - e);
    const std::int64_t r1 = std::min<std::int64_t>(r.y1, std::int64_t{r.y1} - e);
    if (r1 - r0 < 2) return std::nullopt;
    const auto a = static_cast<std::int32_t>(r0), b = static_cast<std::int32_t>(r1);
    return Profiles{col_profile(previous, r.x0, r.x1, a, b), col_profile(current, r.x0, r.x1, a + e, b + e)};
}

// The half-overlap rule stops a large shift from winning on a few matching entries. With 40
// entries, s = 10 compares 30 of them, while s = -25 would leave 15 and is refused. It also
// narrows the search: a strip 20 columns wide can show horizontal shifts of at most 10.
std::optional<float> profile_cost(std::span<const float> p, std::span<const float> q, std::int32_t s) {
    const auto n = static_cast<std::int64_t>(p.size());
    const std::int64_t lo = std::max<std::int64_t>(-std::int64_t{s}, 0);
    const std::int64_t hi = std::min<std::int64_t>({n, n - s, static_cast<std::int64_t>(q.size()) - s});
    const std::int64_t overlap = hi - lo;
    if (overlap <= 0 || 2 * overlap < n) return std::nullopt;
    // Eight running sums, so that the loop vectorises; added up in a fixed order at the end.
    constexpr std::size_t lanes = 8;
    float sums[lanes] = {};
    const float* a = p.data() + lo;
    const float* b = q.data() + lo + s;
    const auto count = static_cast<std::size_t>(overlap);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (std::size_t j = 0; j < lanes; ++j) sums[j] += std::fabs(a[i + j] - b[i + j]);
    }
    // i starts here at a multiple of 8, so the leftovers go to sums 0 to 6 at most.
    for (; i < count; ++i) sums[i % lanes] += std::fabs(a[i] - b[i]);
    double total = 0;
    for (float v : sums) total += v;
    return static_cast<float>(total / static_cast<double>(overlap));
}

// Searches one axis while the other is held at e. Costs are scaled up with distance from zero and,
// if asked, from the prediction, so near-equal matches settle on the likelier shift. Cost 5 at s =
// 40 becomes 5.4 and loses to 5.2 at s = 0; with 40 predicted, the latter becomes 6.03 and loses.
std::optional<std::int32_t> aligned_shift(const Level& previous, const Level& current, std::int32_t x0,
                                          std::int32_t x1, std::int32_t y0, std::int32_t y1, std::int32_t e,
                                          bool columns, bool predict, std::int32_t predicted) {
    const auto profiles = aligned_profiles(previous, current, x0, x1, y0, y1, e, columns);
    if (!profiles) return std::nullopt;
    const auto& p = profiles->previous;
    double mean = 0;
    for (float v : p) mean += v;
    mean /= static_cast<double>(std::max<std::size_t>(p.size(), 1));
    // The mean absolute deviation, in gray levels. An empty profile gives 0 here and so counts as
    // flat.
    double deviation = 0;
    for (float v : p) deviation += std::fabs(v - mean);
    deviation /= static_cast<double>(std::max<std::size_t>(p.size(), 1));
    // Flat content cannot show a shift; it is taken as still.
    if (deviation < 1.0) return 0;

    std::optional<std::int32_t> best;
    float best_cost = 0;
    for (std::int32_t s = -shift_range; s <= shift_range; ++s) {
        const auto cost = profile_cost(p, profiles->current, s);
        if (!cost) continue;
        float weight = 1.0f + 0.002f * static_cast<float>(std::abs(s));
        if (predict) weight += 0.004f * static_cast<float>(std::abs(std::int64_t{s} - predicted));
        const float weighted = *cost * weight;
        // The strict comparison keeps the lowest s when weighted costs are equal.
        if (!best || weighted < best_cost) {
            best = s;
            best_cost = weighted;
        }
    }
    return best;
}

// Scans inwards from both ends, so unchanged rows between two changed ones stay in the band.
std::optional<Band> changed_rows(const Level& previous, const Level& current, std::int32_t x0, std::int32_t x1) {
    if (previous.empty() || !same_size(previous, current)) return std::nullopt;
    const Span r = clamp_rect(previous, x0, x1, 0, iheight(previous));
    const auto changed = [&](std::int32_t y) {
        const std::uint8_t* a = previous.pixels.data() + static_cast<std::size_t>(y) * previous.width;
        const std::uint8_t* b = current.pixels.data() + static_cast<std::size_t>(y) * current.width;
        std::int64_t sum = 0;
        for (std::int32_t x = r.x0; x < r.x1; ++x) sum += std::abs(static_cast<int>(a[x]) - static_cast<int>(b[x]));
        // A row counts as changed from a mean difference of 2 gray levels, tested without
        // division: 20 columns need a sum of 40.
        return sum >= 2 * static_cast<std::int64_t>(r.x1 - r.x0);
    };
    std::int32_t top = r.y0;
    while (top < r.y1 && !changed(top)) ++top;
    if (top == r.y1) return std::nullopt;
    std::int32_t bottom = r.y1 - 1;
    while (bottom > top && !changed(bottom)) --bottom;
    return Band{top, bottom + 1};
}

// Looks at every second row and column, a quarter of the points. Points that land outside the band
// or level are left out of the sum and the count alike, so the result stays a mean over what could
// be compared.
std::optional<float> strip_cost(const Level& previous, const Level& current, std::int32_t x0, std::int32_t x1,
                                const Band& band, std::int32_t r0, std::int32_t r1, std::int32_t dx, std::int32_t dy) {
    if (previous.empty() || !same_size(previous, current)) return std::nullopt;
    const Span r = clamp_rect(previous, x0, x1, r0, r1);
    const std::int64_t w = iwidth(previous);
    const std::int64_t b0 = std::max(band.b0, 0), b1 = std::min(band.b1, iheight(previous));
    std::int64_t sum = 0, count = 0;
    for (std::int64_t y = r.y0; y < r.y1; y += 2) {
        const std::int64_t ty = y + dy;
        if (ty < b0 || ty >= b1) continue;
        for (std::int64_t x = r.x0; x < r.x1; x += 2) {
            const std::int64_t tx = x + dx;
            if (tx < 0 || tx >= w) continue;
            sum += std::abs(px(previous, x, y) - px(current, tx, ty));
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
}

// e and s are in pixels of the level passed in, so a shift found on level 1 must be doubled first.
std::optional<float> refine_shift(const Level& previous, const Level& current, std::int32_t x0, std::int32_t x1,
                                  std::int32_t y0, std::int32_t y1, std::int32_t e, std::int32_t s, bool columns) {
    const auto profiles = aligned_profiles(previous, current, x0, x1, y0, y1, e, columns);
    if (!profiles) return std::nullopt;
    const auto cost = [&](std::int64_t shift) -> std::optional<float> {
        // Shifts are 64-bit here because s - 3 and s + 3 can be asked for; one that does not fit
        // 32 bits counts as not comparable.
        if (shift < std::numeric_limits<std::int32_t>::min() || shift > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return profile_cost(profiles->previous, profiles->current, static_cast<std::int32_t>(shift));
    };
    std::optional<std::int64_t> best;
    float best_cost = 0;
    for (std::int64_t c = std::int64_t{s} - 2; c <= std::int64_t{s} + 2; ++c) {
        const auto v = cost(c);
        if (v && (!best || *v < best_cost)) {
            best = c;
            best_cost = *v;
        }
    }
    // No shift near s can be compared at all: nothing to report rather than a made-up shift.
    if (!best) return std::nullopt;
    const auto a = cost(*best - 1);
    const auto c = cost(*best + 1);
    const auto whole = static_cast<float>(*best);
    // A missing neighbour leaves the parabola without a side: the integer shift stands.
    if (!a || !c) return whole;
    // With costs 4, 1 and 2 around best = 10, curve is 4 and the result 10 + 2 / 8 = 10.25,
    // towards the cheaper side. A curve near or below zero has no usable minimum. The clamp
    // matters when best lies at the end of the five candidates and its outer neighbour is cheaper
    // still.
    const float curve = *a + *c - 2 * best_cost;
    if (!(curve > 1e-6f)) return whole;
    return whole + std::clamp((*a - *c) / (2 * curve), -0.5f, 0.5f);
}

Shifts strip_shift(const Pyramid& previous, const Pyramid& current, const Shifts& predicted) {
    const Level& p1 = previous.levels[1];
    const Level& c1 = current.levels[1];
    // A width of at least 24 guarantees strips of 4 or more columns. Returning no strips tells
    // callers that nothing was measured.
    if (p1.empty() || !same_size(p1, c1) || p1.width < 24 || p1.height < 8) return {};
    const Level& p0 = previous.levels[0];
    const Level& c0 = current.levels[0];
    const std::int32_t w = iwidth(p1), h = iheight(p1);
    const std::int32_t q = w / static_cast<std::int32_t>(strip_count);
    const std::int32_t w0 = iwidth(p0), h0 = iheight(p0);

    Shifts out;
    out.strips.resize(strip_count);
    out.strip_width = static_cast<float>(q * 8);
    for (std::size_t i = 0; i < strip_count; ++i) {
        const auto x0 = static_cast<std::int32_t>(i) * q;
        // The last strip takes the remainder: a width of 163 gives five strips of 27 columns and
        // one of 28.
        const std::int32_t x1 = i + 1 == strip_count ? w : x0 + q;
        Strip& strip = out.strips[i];

        bool predict = false;
        std::int32_t pdx = 0, pdy = 0;
        // The prediction is looked up by the strip's centre in display pixels, so it may have
        // another strip width. Its shift is then divided by 8 to match level 1.
        if (const auto at = predicted.strip_of(8.0f * static_cast<float>(x0 + x1) / 2)) {
            const Strip& entry = predicted.strips[*at];
            if (entry.valid != 0) {
                predict = true;
                pdx = detail::round_i32(entry.dx / 8.0);
                pdy = detail::round_i32(entry.dy / 8.0);
            }
        }

        const auto band = changed_rows(p1, c1, x0, x1);
        // The band must cover at least a third of the level's height, and its mean change must
        // reach 2 gray levels; smaller changes are not treated as a shift.
        if (!band || 3 * (band->b1 - band->b0) < h) continue;
        const auto still = strip_cost(p1, c1, x0, x1, *band, band->b0, band->b1, 0, 0);
        if (!still || *still < 2.0f) continue;

        // Each search needs the other axis, which is unknown at first. The vertical one starts
        // from a horizontal shift of 0, then each result feeds the next, and only the second pair
        // is kept.
        const auto dy1 = aligned_shift(p1, c1, x0, x1, band->b0, band->b1, 0, false, predict, pdy);
        if (!dy1) continue;
        const auto dx1 = aligned_shift(p1, c1, x0, x1, band->b0, band->b1, *dy1, true, predict, pdx);
        if (!dx1) continue;
        const auto dy2 = aligned_shift(p1, c1, x0, x1, band->b0, band->b1, *dx1, false, predict, pdy);
        if (!dy2) continue;
        const auto dx2 = aligned_shift(p1, c1, x0, x1, band->b0, band->b1, *dy2, true, predict, pdx);
        if (!dx2 || (*dx2 == 0 && *dy2 == 0)) continue;

        const auto moved = strip_cost(p1, c1, x0, x1, *band, band->b0, band->b1, *dx2, *dy2);
        // The shift must remove over 40 percent of the difference: with still at 10, moved must be
        // below 6.
        if (!moved || !(*moved < 0.6f * *still)) continue;

        // The shift must explain most parts of the band, not only one part that dominates.
        const std::int32_t k = std::max((band->b1 - band->b0) / 8, 1);
        int counting = 0, agreeing = 0;
        for (std::int32_t j = 0; j < 8; ++j) {
            const std::int32_t r0 = std::min(band->b0 + j * k, band->b1);
            const std::int32_t r1 = j == 7 ? band->b1 : std::min(band->b0 + (j + 1) * k, band->b1);
            const auto part_moved = strip_cost(p1, c1, x0, x1, *band, r0, r1, *dx2, *dy2);
            const auto part_still = strip_cost(p1, c1, x0, x1, *band, r0, r1, 0, 0);
            if (!part_moved || !part_still) continue;
            ++counting;
            if (*part_still >= 2.0f && *part_moved < 0.6f * *part_still) ++agreeing;
        }
        // Half of the counted parts is enough, such as 4 of 8. A part that hardly changed counts
        // but cannot agree.
        if (counting == 0 || 2 * agreeing < counting) continue;

        // Level 1 positions and shifts double on level 0. The limits keep the rectangle inside it.
        const std::int32_t fx0 = std::min(2 * x0, w0), fx1 = std::min(2 * x1, w0);
        const std::int32_t fy0 = std::min(2 * band->b0, h0), fy1 = std::min(2 * band->b1, h0);
        const auto horizontal = refine_shift(p0, c0, fx0, fx1, fy0, fy1, 2 * *dy2, 2 * *dx2, true);
        const auto vertical = refine_shift(p0, c0, fx0, fx1, fy0, fy1, 2 * *dx2, 2 * *dy2, false);
        if (!horizontal || !vertical) continue;
        strip.valid = 1;
        // Level 0 pixels become display pixels: 5.25 turns into 21.
        strip.dx = 4 * *horizontal;
        strip.dy = 4 * *vertical;
    }

    // A strip alone in its shift is more likely a video or an animation than scrolled content.
    std::array<bool, strip_count> measured{};
    for (std::size_t i = 0; i < strip_count; ++i) measured[i] = out.strips[i].valid != 0;
    // Tests only b for being measured; the caller tests a. The tolerance of 8 display pixels is
    // one level 1 pixel.
    const auto near = [&](std::size_t a, std::size_t b) {
        return measured[b] && std::fabs(out.strips[a].dx - out.strips[b].dx) <= 8 &&
               std::fabs(out.strips[a].dy - out.strips[b].dy) <= 8;
    };
    for (std::size_t i = 0; i < strip_count; ++i) {
        const bool agreed = measured[i] && ((i > 0 && near(i, i - 1)) || (i + 1 < strip_count && near(i, i + 1)));
        // A rejected strip keeps its dx and dy, so readers must look at valid first. With vertical
        // shifts of 40, 44 and 120 side by side and equal dx, the first two confirm each other and
        // the third is dropped unless its other neighbour agrees.
        out.strips[i].valid = agreed ? 1 : 0;
    }
    return out;
}

// Compares the box with and without the shift and leaves the verdict to the caller. The status
// must be read first, since both means are 0 unless it is 1.
RegionDiff region_diffs(const Pyramid& previous, const Pyramid& current, const Box& box, float dx, float dy) {
    const Level& p = previous.levels[0];
    const Level& c = current.levels[0];
    if (previous.empty() || !same_size(p, c)) return {2, 0, 0};
    const auto rect = to_level(box, 4.0f, iwidth(p), iheight(p));
    if (!rect) return {0, 0, 0};
    const std::int64_t ox = detail::round_i32(dx / 4.0);
    const std::int64_t oy = detail::round_i32(dy / 4.0);
    // The grid step grows with the longer side, which bounds the work to 79 samples per axis: a
    // side of 200 uses step 5 and 40 samples, a side of 79 still step 1.
    const std::int64_t g =
        std::max<std::int64_t>(std::max<std::int64_t>(rect->x1 - rect->x0, rect->y1 - rect->y0) / 40, 1);
    const std::int64_t w = iwidth(c), h = iheight(c);
    const auto mean_at = [&](std::int64_t sx, std::int64_t sy) -> std::optional<float> {
        std::int64_t sum = 0, count = 0;
        for (std::int64_t y = rect->y0; y < rect->y1; y += g) {
            if (y + sy < 0 || y + sy >= h) continue;
            for (std::int64_t x = rect->x0; x < rect->x1; x += g) {
                if (x + sx < 0 || x + sx >= w) continue;
                sum += std::abs(px(p, x, y) - px(c, x + sx, y + sy));
                ++count;
            }
        }
        if (count == 0) return std::nullopt;
        return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
    };
    const auto moved = mean_at(ox, oy);
    const auto still = mean_at(0, 0);
    // A shift that carries each sampled point off the level leaves nothing to average, so the box
    // is reported as not measured.
    if (!moved || !still) return {0, 0, 0};
    return {1, *moved, *still};
}

}  // namespace motion
