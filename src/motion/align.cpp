// Template alignment: the capped integer search, the robust similarity fit, the two quality
// values, and the coarse-to-fine alignment that ties them together.
#include "motion/align.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

#include "motion/capped.hpp"
#include "motion/numeric.hpp"

namespace motion {

using detail::cap;
using detail::Placed;

namespace {

// C++ division drops the fraction towards zero, so an inexact quotient of mixed signs is lowered
// by one: -7 / 2 gives -3, and the result is -4. `b` must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Rounds up by rounding the negated value down: 7 and 2 give -floor_div(-7, 2) = 4.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// Visits lo ... hi and, when `with_zero`, also 0, in ascending order.
template <class F>
void visit_with_zero(std::int64_t lo, std::int64_t hi, bool with_zero, F&& f) {
    // Zero comes first when the range is empty or starts above it, and last when the range ends
    // below it. A range that holds zero meets it in the loop, so it is never visited twice.
    if (with_zero && (lo > hi || lo > 0)) f(std::int64_t{0});
    for (std::int64_t k = lo; k <= hi; ++k) f(k);
    if (with_zero && lo <= hi && hi < 0) f(std::int64_t{0});
}

struct Sum {
    std::int64_t sum = 0;
    std::uint32_t inliers = 0;
};

// The result lies in 0 ... `cap`. The float branch compares before it converts, so a huge or
// undefined difference becomes `cap` rather than an invalid cast; a difference of 3.9 counts as 3.
int capped(std::uint8_t pixel, const Placed& p, std::size_t i) {
    if (p.integral) return std::min(std::abs(static_cast<int>(pixel) - p.whole[i]), cap);
    const float d = std::fabs(static_cast<float>(pixel) - p.value[i]);
    return d < static_cast<float>(cap) ? static_cast<int>(d) : cap;
}

// Testing the extremes stands for testing each sample, which lets callers read pixels without a
// bounds check per sample.
bool all_inside(const Placed& p, const Level& level, std::int64_t ox, std::int64_t oy) {
    return p.min_x + ox >= 0 && p.max_x + ox < static_cast<std::int64_t>(level.width) && p.min_y + oy >= 0 &&
           p.max_y + oy < static_cast<std::int64_t>(level.height);
}

// Sums the capped differences with the samples shifted by (ox, oy). A sample outside the level
// costs the full cap and is no inlier, so leaving the picture never makes an offset cheaper.
Sum capped_sum(const Placed& p, const Level& level, std::int64_t ox, std::int64_t oy) {
    Sum out;
    const std::size_t n = p.qx.size();
    if (all_inside(p, level, ox, oy) && p.integral) {
        const std::uint8_t* pixels = level.pixels.data();
        // May be negative on its own: width 100 with ox 3 and oy -2 gives -197. Only its sum with
        // a sample's offset has to fall inside the level, which the check above ensures.
        const std::int64_t origin = oy * static_cast<std::int64_t>(level.width) + ox;
        for (std::size_t i = 0; i < n; ++i) {
            const int d = std::min(std::abs(static_cast<int>(pixels[origin + p.offset[i]]) - p.whole[i]), cap);
            out.sum += d;
            out.inliers += d < cap ? 1u : 0u;
        }
        return out;
    }
    const auto width = static_cast<std::int64_t>(level.width);
    const auto height = static_cast<std::int64_t>(level.height);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t x = p.qx[i] + ox;
        const std::int64_t y = p.qy[i] + oy;
        int d = cap;
        if (x >= 0 && x < width && y >= 0 && y < height) {
            d = capped(level.pixels[static_cast<std::size_t>(y * width + x)], p, i);
        }
        out.sum += d;
        out.inliers += d < cap ? 1u : 0u;
    }
    return out;
}

// Makes far offsets slightly dearer, so equal non-zero sums go to the nearer one: (3, -4) weighs
// 1.014. A sum of 0 stays 0 at any distance.
float distance_weight(std::int64_t ox, std::int64_t oy) {
    return 1.0f + 0.002f * static_cast<float>(std::abs(ox) + std::abs(oy));
}

// Brings an angle into -pi up to, but not including, pi. `fmod` keeps the sign of its input, hence
// the extra turn for negatives: 1.5 pi becomes -0.5 pi, and -1.5 pi becomes 0.5 pi.
double wrap_angle(double d) {
    constexpr double pi = std::numbers::pi;
    double r = std::fmod(d + pi, 2 * pi);
    if (r < 0) r += 2 * pi;
    return r - pi;
}

}  // namespace

// Scores whole-pixel offsets on a grid of `step` and returns the one with the lowest weighted
// cost, plus the plain sums of its 3 x 3 neighbourhood for a sub-pixel estimate. Empty or
// non-finite input gives no result.
std::optional<Capped> capped_search(std::span<const Sample> samples, Point centre, const Level& level, float s,
                                    const Sim& pose, std::ptrdiff_t radius, std::ptrdiff_t step) {
    if (samples.empty() || level.empty()) return std::nullopt;
    if (!detail::finite(pose) || !std::isfinite(centre.x) || !std::isfinite(centre.y) || !(s > 0) ||
        !std::isfinite(s)) {
        return std::nullopt;
    }
    // `step` is a divisor below, so it must not be 0. A negative radius still scores (0, 0).
    step = std::max<std::ptrdiff_t>(step, 1);
    radius = std::max<std::ptrdiff_t>(radius, 0);
    const auto width = static_cast<std::int64_t>(level.width);
    const Placed p = detail::place(samples, centre, s, pose, width);
    // A sample with an endless or undefined offset has no place to be compared at.
    if (!p.finite) return std::nullopt;
    const auto height = static_cast<std::int64_t>(level.height);
    // Counted in steps, not pixels: radius 10 with step 4 reaches 2 steps, offsets -8 to 8.
    const std::int64_t reach = radius / step;

    // Offsets at which no sample lands inside the level cost the full cap for every sample and
    // lose to (0, 0) by their distance weight, so the scan skips them; (0, 0) is always scored.
    // This keeps a huge radius or a far-off pose from scanning endless empty offsets.
    const std::int64_t ky_lo = std::max(-reach, ceil_div(-p.max_y, step));
    // Rounding must go down, not towards zero. With height 100, `min_y` 105 and step 4, -6 / 4
    // gives -2, an offset of -8 and row 97; -1 would leave the topmost sample at row 101, outside.
    const std::int64_t ky_hi = std::min(reach, floor_div(height - 1 - p.min_y, step));
    const std::int64_t kx_lo = std::max(-reach, ceil_div(-p.max_x, step));
    const std::int64_t kx_hi = std::min(reach, floor_div(width - 1 - p.min_x, step));
    // The offsets at which the whole sample set lies inside: a run scored in one pass per sample.
    const std::int64_t in_x_lo = std::max(kx_lo, -p.min_x);
    const std::int64_t in_x_hi = std::min(kx_hi, width - 1 - p.max_x);
    // With step 1 a step count equals its pixel offset, so the inside bounds can be mixed with the
    // scan bounds.
    const bool runs = step == 1 && p.integral && in_x_lo <= in_x_hi;

    // With step 1, as runs have, the rows at which the whole sample set lies inside; their runs
    // are scored all at once and kept for the costs around the winner (only for searches of
    // ordinary size: a huge radius over a huge level scores row by row).
    const std::int64_t in_y_lo = std::max(ky_lo, -p.min_y);
    const std::int64_t in_y_hi = std::min(ky_hi, height - 1 - p.max_y);
    const std::size_t run_length = runs ? static_cast<std::size_t>(in_x_hi - in_x_lo + 1) : 0;
    const std::size_t run_rows = runs && in_y_lo <= in_y_hi ? static_cast<std::size_t>(in_y_hi - in_y_lo + 1) : 0;
    // At most 1,048,576 sums are kept: 1001 x 1001 offsets still fit. The product is taken in
    // double so that huge sizes cannot overflow it.
    const bool tabled = run_rows > 0 && static_cast<double>(run_rows) * static_cast<double>(run_length) <= 1 << 20;
    std::vector<std::int32_t> table, run_sums;
    if (tabled) detail::capped_rows(p, level, in_x_lo, in_y_lo, run_rows, run_length, table);
    // Valid only when `tabled` and for rows `in_y_lo` to `in_y_hi`; the first entry belongs to
    // `in_x_lo`, not to offset 0.
    const auto tabled_row = [&](std::int64_t oy) {
        return &table[static_cast<std::size_t>(oy - in_y_lo) * run_length];
    };

    float best_cost = std::numeric_limits<float>::infinity();
    std::int64_t best_x = 0, best_y = 0;
    bool have = false;
    const auto consider = [&](std::int64_t ox, std::int64_t oy, std::int64_t sum) {
        const float cost = distance_weight(ox, oy) * static_cast<float>(sum);
        // The strict comparison keeps the offset visited first among equal costs, so the ascending
        // order of the scan is part of the result.
        if (!have || cost < best_cost) {
            have = true;
            best_cost = cost;
            best_x = ox;
            best_y = oy;
        }
    };
    visit_with_zero(ky_lo, ky_hi, true, [&](std::int64_t ky) {
        const std::int64_t oy = ky * step;
        if (ky < ky_lo || ky > ky_hi) {  // the row of (0, 0) with nothing inside
            consider(0, 0, capped_sum(p, level, 0, 0).sum);
            return;
        }
        const std::int32_t* row_sums = nullptr;
        if (runs && oy >= in_y_lo && oy <= in_y_hi) {
            if (tabled) {
                row_sums = tabled_row(oy);
            } else {
                detail::capped_rows(p, level, in_x_lo, oy, 1, run_length, run_sums);
                row_sums = run_sums.data();
            }
        }
        // Only row 0 adds column 0, which scores (0, 0) even when the column range misses it.
        // Columns where some samples stick out fall back to the checked sum.
        visit_with_zero(kx_lo, kx_hi, ky == 0, [&](std::int64_t kx) {
            const std::int64_t ox = kx * step;
            if (row_sums != nullptr && ox >= in_x_lo && ox <= in_x_hi) {
                consider(ox, oy, row_sums[static_cast<std::size_t>(ox - in_x_lo)]);
            } else {
                consider(ox, oy, capped_sum(p, level, ox, oy).sum);
            }
        });
    });

    Capped out;
    out.ox = static_cast<std::ptrdiff_t>(best_x);
    out.oy = static_cast<std::ptrdiff_t>(best_y);
    // Inliers are wanted at the winner only, so the scan above counts differences alone.
    out.inliers = capped_sum(p, level, best_x, best_y).inliers;
    // These costs leave out the distance weight, which would tilt the curve fitted through them.
    // Neighbours may lie beyond the search radius or partly outside the level.
    for (int r = -1; r <= 1; ++r) {
        const std::int64_t oy = best_y + r;
        float* row_costs = &out.costs[static_cast<std::size_t>((r + 1) * 3)];
        if (tabled && oy >= in_y_lo && oy <= in_y_hi && best_x - 1 >= in_x_lo && best_x + 1 <= in_x_hi) {
            const std::int32_t* sums = tabled_row(oy) + (best_x - 1 - in_x_lo);
            for (int c = 0; c < 3; ++c) row_costs[c] = static_cast<float>(sums[c]);
            continue;
        }
        // With both end columns inside, the middle one is too.
        if (p.integral && all_inside(p, level, best_x - 1, oy) && all_inside(p, level, best_x + 1, oy)) {
            detail::capped_rows(p, level, best_x - 1, oy, 1, 3, run_sums);
            for (int c = 0; c < 3; ++c) row_costs[c] = static_cast<float>(run_sums[static_cast<std::size_t>(c)]);
            continue;
        }
        for (int c = -1; c <= 1; ++c) row_costs[c + 1] = static_cast<float>(capped_sum(p, level, best_x + c, oy).sum);
    }
    const auto n = static_cast<double>(samples.size());
    // Divided by the sample count so that a caller can add it straight to the offset, in pixels of
    // this level.
    out.residual = {static_cast<float>(p.residual_x / n), static_cast<float>(p.residual_y / n)};
    return out;
}

// Judges a pose in two ways: how many samples differ from the image by about the same amount, and
// in how many textured cells the pattern itself matches. With too few samples on the level it
// returns a default Quality.
Quality quality(std::span<const Sample> samples, Point centre, const Level& level, const Sim& pose, float spread) {
    const std::size_t n = samples.size();
    if (n == 0 || level.empty()) return {};
    const detail::Placer placer(centre, pose);
    const detail::Sampler sampler(level, level_scale(0));
    std::vector<float> image(n);
    std::vector<std::uint8_t> present(n, 0);
    std::vector<float> diffs;
    diffs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        float v;
        if (!sampler.at(static_cast<float>(placer.x(samples[i])), static_cast<float>(placer.y(samples[i])), v)) continue;
        image[i] = v;
        present[i] = 1;
        diffs.push_back(v - samples[i].value);
    }
    const std::size_t k = diffs.size();
    // At least 16 samples and 30 % of them must be on the level: 40 samples need 16, 100 need 30.
    if (k < 16 || 10 * k < 3 * n) return {};

    Quality q;
    const auto middle = diffs.begin() + static_cast<std::ptrdiff_t>(k / 2);
    // This reorders `diffs`, so its entries no longer line up with the samples; later steps use
    // `image` and `present` instead. An even count takes the upper of the two middle values.
    std::nth_element(diffs.begin(), middle, diffs.end(), [](float a, float b) { return a < b; });
    const float median = *middle;
    // A spread of 5 gives 8, 20 gives 16 and 50 gives 24. Measuring from the median lets an even
    // brightness change pass.
    const float band = std::fmax(8.0f, std::fmin(24.0f, 0.8f * spread));
    std::size_t close = 0;
    for (float d : diffs) close += std::fabs(d - median) < band ? 1 : 0;
    q.agreement = static_cast<float>(close) / static_cast<float>(k);

    // Too flat a template has no pattern to compare, so structure gets the same fixed value as
    // when no cell is textured.
    if (spread < 6) {
        q.structure = 0.3f;
        return q;
    }
    const detail::CellGrid grid(samples);
    struct Cell {
        double count = 0, t = 0, tt = 0, v = 0, vv = 0, tv = 0;
    };
    std::array<Cell, 16> cells{};
    for (std::size_t i = 0; i < n; ++i) {
        if (!present[i]) continue;
        Cell& c = cells[static_cast<std::size_t>(grid.cell(samples[i]))];
        const double t = samples[i].value, v = image[i];
        c.count += 1;
        c.t += t;
        c.tt += t * t;
        c.v += v;
        c.vv += v * v;
        c.tv += t * v;
    }
    int textured = 0, agreeing = 0;
    for (int i = 0; i < grid.cells(); ++i) {
        const Cell& c = cells[static_cast<std::size_t>(i)];
        // Cells with few visible samples, or a template variance below 36 (a deviation under 6),
        // have no say in structure.
        if (c.count < 6) continue;
        const double tss = c.tt - c.t * c.t / c.count;
        if (tss / c.count < 36) continue;
        ++textured;
        const double iss = c.vv - c.v * c.v / c.count;
        // A flat image patch under a textured template cell counts against the match; skipping
        // here also avoids dividing by zero.
        if (!(iss > 1e-6)) continue;
        // The correlation ignores brightness and contrast, so it compares the pattern alone.
        const double corr = (c.tv - c.t * c.v / c.count) / std::sqrt(tss * iss);
        if (corr >= 0.6) ++agreeing;
    }
    q.structure = textured == 0 ? 0.3f : static_cast<float>(agreeing) / static_cast<float>(textured);
    return q;
}

// Searches around the prior on one level, refines on the finest if that was the coarse one, then
// tries a full fit and, failing that, a translation fit. Each stage starts from the pose before
// it, and a rejected fit leaves the searched pose standing.
std::optional<Aligned> align(const Template& tmpl, const Pyramid& pyramid, const Sim& prior, float radius,
                             float reach, float frames) {
    if (pyramid.empty()) return std::nullopt;
    const std::size_t coarse = tmpl.samples[1].size() >= 16 ? 1 : 0;
    const float s = level_scale(coarse);
    // At least one pixel, so a zero radius still tries the neighbours.
    const std::int64_t r = std::max<std::int64_t>(detail::ceil_coord(static_cast<double>(radius) / s), 1);
    const auto& coarse_samples = tmpl.samples[coarse];
    const auto searched =
        capped_search(coarse_samples, tmpl.centre, pyramid.levels[coarse], s, prior, static_cast<std::ptrdiff_t>(r), 1);
    if (!searched) return std::nullopt;
    // Multiplying by `s` turns level pixels into the prior's units: offset 3 with residual 0.25 at
    // scale 8 moves 26. The search only shifts, so scale and angle stay the prior's.
    Sim current{prior.x + s * (static_cast<float>(searched->ox) + searched->residual.x),
                prior.y + s * (static_cast<float>(searched->oy) + searched->residual.y), prior.scale, prior.angle};

    if (coarse == 1) {
        if (const auto fine = capped_search(tmpl.samples[0], tmpl.centre, pyramid.levels[0], 4.0f, current, 2, 1)) {
            const auto& c = fine->costs;  // c[row * 3 + col]
            // Lowest point of the parabola through three costs: 10, 4, 6 give curve 8 and 4 / 16 =
            // 0.25, towards the cheaper side. A flat or downward curve gives 0. The clamp matters
            // because the weighted winner need not have the lowest plain cost.
            const auto vertex = [](float before, float middle, float after) {
                const float curve = before + after - 2 * middle;
                return curve > 1e-6f ? std::clamp((before - after) / (2 * curve), -0.5f, 0.5f) : 0.0f;
            };
            const float fx = vertex(c[3], c[4], c[5]);
            const float fy = vertex(c[1], c[4], c[7]);
            current.x += 4 * (static_cast<float>(fine->ox) + fine->residual.x + fx);
            current.y += 4 * (static_cast<float>(fine->oy) + fine->residual.y + fy);
        }
    }

    const float tol = std::fmax(16.0f, std::fmin(36.0f, 1.5f * tmpl.spread));
    Aligned out;
    out.sim = current;
    std::optional<Quality> measured;
    const auto quality_at = [&](const Sim& pose) {
        return quality(tmpl.samples[0], tmpl.centre, pyramid.levels[0], pose, tmpl.spread);
    };
    // With under 35 % inliers no fit is tried, and the searched pose is returned with its measured
    // quality.
    if (static_cast<double>(searched->inliers) >= 0.35 * static_cast<double>(coarse_samples.size())) {
        // A fit may move this far from the searched pose, not from the prior: a reach of 1 or less
        // allows 6, 3 allows 18, and 4 or more 24.
        const float drift = std::fmin(6 * std::fmax(reach, 1.0f), 24.0f);
        const auto within_drift = [&](const Sim& f) {
            return std::hypot(static_cast<double>(f.x) - current.x, static_cast<double>(f.y) - current.y) <= drift;
        };
        bool done = false;
        if (tmpl.samples[0].size() > 255) {
            if (const auto f = fit(tmpl, pyramid, current, coarse, tol, FitMode::full)) {
                const double allowed = std::fmax(frames, 1.0f);
                // Wrapping keeps a step across the half turn small: from 3.1 to -3.1 is about
                // 0.083, not 6.2.
                const double turn = std::fabs(wrap_angle(static_cast<double>(f->angle) - prior.angle));
                // The logarithm treats growing and shrinking alike: doubling and halving give the
                // same value.
                const double grow = std::fabs(std::log(static_cast<double>(f->scale) / prior.scale));
                // The limits widen with the frames elapsed. One frame allows a turn of 0.09 and a
                // scale factor of 1.1; the ceilings are 0.5 and a factor of 1.4.
                bool ok = within_drift(*f) && turn <= std::min(0.09 * allowed, 0.5) &&
                          grow <= std::min(0.095310204 * allowed, 0.3364722);
                // A larger change, past a factor of 1.05 or a turn of 0.09, must also prove itself
                // in the image.
                if (ok && (grow > 0.04879012 || turn > 0.09)) {
                    measured = quality_at(*f);
                    ok = measured->agreement >= 0.9f && measured->structure >= 0.9f;
                }
                if (ok) {
                    out.sim = *f;
                    out.fitted = true;
                    done = true;
                } else {
                    // The rejected pose's quality must go, or it would be reported below for
                    // another pose.
                    measured.reset();
                }
            }
        }
        if (!done) {
            // `fitted` is left alone here, as it marks an accepted full fit.
            if (const auto f = fit(tmpl, pyramid, current, coarse, tol, FitMode::translation); f && within_drift(*f)) {
                out.sim = *f;
            }
        }
    }
    // The qualities that accepted a large change were measured at the result pose already.
    const Quality q = measured ? *measured : quality_at(out.sim);
    out.agreement = q.agreement;
    out.structure = q.structure;
    return out;
}

}  // namespace motion
