// Template alignment: the capped integer search, the robust similarity fit, the two quality
// values, and the coarse-to-fine alignment that ties them together.
#include "motion/align.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

#include "motion/numeric.hpp"

namespace motion {

namespace {

constexpr int cap = 24;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// Visits lo ... hi and, when `with_zero`, also 0, in ascending order.
template <class F>
void visit_with_zero(std::int64_t lo, std::int64_t hi, bool with_zero, F&& f) {
    if (with_zero && (lo > hi || lo > 0)) f(std::int64_t{0});
    for (std::int64_t k = lo; k <= hi; ++k) f(k);
    if (with_zero && lo <= hi && hi < 0) f(std::int64_t{0});
}

// The samples' nearest level pixels under a pose, ready for repeated offset scans.
struct Placed {
    std::vector<std::int64_t> qx, qy;
    std::vector<std::int32_t> whole;  // values as integers, when every value is one in 0 ... 255
    std::vector<float> value;
    bool integral = true;
    std::int64_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    double residual_x = 0, residual_y = 0;
};

Placed place(std::span<const Sample> samples, Point centre, float s, const Sim& pose) {
    const detail::Placer placer(centre, pose);
    const std::size_t n = samples.size();
    Placed p;
    p.qx.resize(n);
    p.qy.resize(n);
    p.whole.resize(n);
    p.value.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Sample& smp = samples[i];
        const double fx = placer.x(smp) / s - 0.5;
        const double fy = placer.y(smp) / s - 0.5;
        const double rx = std::round(fx);
        const double ry = std::round(fy);
        p.residual_x += rx - fx;
        p.residual_y += ry - fy;
        p.qx[i] = detail::clamp_to(rx, -detail::coord_limit, detail::coord_limit);
        p.qy[i] = detail::clamp_to(ry, -detail::coord_limit, detail::coord_limit);
        p.value[i] = smp.value;
        if (smp.value >= 0 && smp.value <= 255 && smp.value == std::trunc(smp.value)) {
            p.whole[i] = static_cast<std::int32_t>(smp.value);
        } else {
            p.integral = false;
        }
        if (i == 0) {
            p.min_x = p.max_x = p.qx[0];
            p.min_y = p.max_y = p.qy[0];
        } else {
            p.min_x = std::min(p.min_x, p.qx[i]);
            p.max_x = std::max(p.max_x, p.qx[i]);
            p.min_y = std::min(p.min_y, p.qy[i]);
            p.max_y = std::max(p.max_y, p.qy[i]);
        }
    }
    return p;
}

struct Sum {
    std::int64_t sum = 0;
    std::uint32_t inliers = 0;
};

int capped(std::uint8_t pixel, const Placed& p, std::size_t i) {
    if (p.integral) return std::min(std::abs(static_cast<int>(pixel) - p.whole[i]), cap);
    const float d = std::fabs(static_cast<float>(pixel) - p.value[i]);
    return d < static_cast<float>(cap) ? static_cast<int>(d) : cap;
}

Sum capped_sum(const Placed& p, const Level& level, std::int64_t ox, std::int64_t oy) {
    const auto width = static_cast<std::int64_t>(level.width);
    const auto height = static_cast<std::int64_t>(level.height);
    const bool all_inside =
        p.min_x + ox >= 0 && p.max_x + ox < width && p.min_y + oy >= 0 && p.max_y + oy < height;
    Sum out;
    for (std::size_t i = 0; i < p.qx.size(); ++i) {
        const std::int64_t x = p.qx[i] + ox;
        const std::int64_t y = p.qy[i] + oy;
        int d = cap;
        if (all_inside || (x >= 0 && x < width && y >= 0 && y < height)) {
            d = capped(level.pixels[static_cast<std::size_t>(y * width + x)], p, i);
        }
        out.sum += d;
        out.inliers += d < cap ? 1u : 0u;
    }
    return out;
}

// Sums of a run of consecutive offsets ox0 ... ox0 + count - 1 in one row at which every sample
// lies inside the level: one contiguous pass over the pixels per sample.
void capped_run(const Placed& p, const Level& level, std::int64_t ox0, std::int64_t oy, std::size_t count,
                std::vector<std::int32_t>& sums, std::vector<std::uint32_t>& inliers) {
    sums.assign(count, 0);
    inliers.assign(count, 0);
    const auto width = static_cast<std::int64_t>(level.width);
    std::int32_t* sum = sums.data();
    std::uint32_t* in = inliers.data();
    for (std::size_t i = 0; i < p.qx.size(); ++i) {
        const std::uint8_t* row = level.pixels.data() + (p.qy[i] + oy) * width + p.qx[i] + ox0;
        const std::int32_t v = p.whole[i];
        for (std::size_t j = 0; j < count; ++j) {
            const std::int32_t d = std::min(std::abs(static_cast<std::int32_t>(row[j]) - v), cap);
            sum[j] += d;
            in[j] += d < cap ? 1u : 0u;
        }
    }
}

float distance_weight(std::int64_t ox, std::int64_t oy) {
    return 1.0f + 0.002f * static_cast<float>(std::abs(ox) + std::abs(oy));
}

double wrap_angle(double d) {
    constexpr double pi = std::numbers::pi;
    double r = std::fmod(d + pi, 2 * pi);
    if (r < 0) r += 2 * pi;
    return r - pi;
}

// Gaussian elimination with partial pivoting; on equal magnitudes the lower row is the pivot.
bool solve5(double m[5][5], double rhs[5], double out[5]) {
    for (int col = 0; col < 5; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 5; ++row) {
            if (std::fabs(m[row][col]) >= std::fabs(m[pivot][col])) pivot = row;
        }
        if (!(std::fabs(m[pivot][col]) >= 1e-9)) return false;
        if (pivot != col) {
            for (int k = 0; k < 5; ++k) std::swap(m[col][k], m[pivot][k]);
            std::swap(rhs[col], rhs[pivot]);
        }
        for (int row = col + 1; row < 5; ++row) {
            const double f = m[row][col] / m[col][col];
            if (f == 0) continue;
            for (int k = col; k < 5; ++k) m[row][k] -= f * m[col][k];
            rhs[row] -= f * rhs[col];
        }
    }
    for (int row = 4; row >= 0; --row) {
        double v = rhs[row];
        for (int k = row + 1; k < 5; ++k) v -= m[row][k] * out[k];
        out[row] = v / m[row][row];
        if (!std::isfinite(out[row])) return false;
    }
    return true;
}

}  // namespace

std::optional<Capped> capped_search(std::span<const Sample> samples, Point centre, const Level& level, float s,
                                    const Sim& pose, std::ptrdiff_t radius, std::ptrdiff_t step) {
    if (samples.empty() || level.empty()) return std::nullopt;
    if (!detail::finite(pose) || !std::isfinite(centre.x) || !std::isfinite(centre.y) || !(s > 0) ||
        !std::isfinite(s)) {
        return std::nullopt;
    }
    step = std::max<std::ptrdiff_t>(step, 1);
    radius = std::max<std::ptrdiff_t>(radius, 0);
    const Placed p = place(samples, centre, s, pose);
    const auto width = static_cast<std::int64_t>(level.width);
    const auto height = static_cast<std::int64_t>(level.height);
    const std::int64_t reach = radius / step;

    // Offsets at which no sample lands inside the level cost the full cap for every sample and
    // lose to (0, 0) by their distance weight, so the scan skips them; (0, 0) is always scored.
    // This keeps a huge radius or a far-off pose from scanning endless empty offsets.
    const std::int64_t ky_lo = std::max(-reach, ceil_div(-p.max_y, step));
    const std::int64_t ky_hi = std::min(reach, floor_div(height - 1 - p.min_y, step));
    const std::int64_t kx_lo = std::max(-reach, ceil_div(-p.max_x, step));
    const std::int64_t kx_hi = std::min(reach, floor_div(width - 1 - p.min_x, step));
    // The offsets at which the whole sample set lies inside: a run scored in one pass per sample.
    const std::int64_t in_x_lo = std::max(kx_lo, -p.min_x);
    const std::int64_t in_x_hi = std::min(kx_hi, width - 1 - p.max_x);
    const bool runs = step == 1 && p.integral && in_x_lo <= in_x_hi;

    float best_cost = std::numeric_limits<float>::infinity();
    std::int64_t best_x = 0, best_y = 0;
    std::uint32_t best_inliers = 0;
    bool have = false;
    std::vector<std::int32_t> run_sums;
    std::vector<std::uint32_t> run_inliers;
    const auto consider = [&](std::int64_t ox, std::int64_t oy, Sum sum) {
        const float cost = distance_weight(ox, oy) * static_cast<float>(sum.sum);
        if (!have || cost < best_cost) {
            have = true;
            best_cost = cost;
            best_x = ox;
            best_y = oy;
            best_inliers = sum.inliers;
        }
    };
    visit_with_zero(ky_lo, ky_hi, true, [&](std::int64_t ky) {
        const std::int64_t oy = ky * step;
        if (ky < ky_lo || ky > ky_hi) {  // the row of (0, 0) with nothing inside
            consider(0, 0, capped_sum(p, level, 0, 0));
            return;
        }
        const bool row_inside = p.min_y + oy >= 0 && p.max_y + oy < height;
        if (runs && row_inside) {
            capped_run(p, level, in_x_lo, oy, static_cast<std::size_t>(in_x_hi - in_x_lo + 1), run_sums, run_inliers);
        }
        visit_with_zero(kx_lo, kx_hi, ky == 0, [&](std::int64_t kx) {
            const std::int64_t ox = kx * step;
            if (runs && row_inside && ox >= in_x_lo && ox <= in_x_hi) {
                const auto j = static_cast<std::size_t>(ox - in_x_lo);
                consider(ox, oy, Sum{run_sums[j], run_inliers[j]});
            } else {
                consider(ox, oy, capped_sum(p, level, ox, oy));
            }
        });
    });

    Capped out;
    out.ox = static_cast<std::ptrdiff_t>(best_x);
    out.oy = static_cast<std::ptrdiff_t>(best_y);
    out.inliers = best_inliers;
    for (int r = -1; r <= 1; ++r) {
        for (int c = -1; c <= 1; ++c) {
            out.costs[static_cast<std::size_t>((r + 1) * 3 + c + 1)] =
                static_cast<float>(capped_sum(p, level, best_x + c, best_y + r).sum);
        }
    }
    const auto n = static_cast<double>(samples.size());
    out.residual = {static_cast<float>(p.residual_x / n), static_cast<float>(p.residual_y / n)};
    return out;
}

Quality quality(std::span<const Sample> samples, Point centre, const Level& level, const Sim& pose, float spread) {
    const std::size_t n = samples.size();
    if (n == 0 || level.empty()) return {};
    const detail::Placer placer(centre, pose);
    std::vector<float> image(n);
    std::vector<std::uint8_t> present(n, 0);
    std::vector<float> diffs;
    diffs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = bilinear(level, level_scale(0), static_cast<float>(placer.x(samples[i])),
                                static_cast<float>(placer.y(samples[i])));
        if (!v) continue;
        image[i] = *v;
        present[i] = 1;
        diffs.push_back(*v - samples[i].value);
    }
    const std::size_t k = diffs.size();
    if (k < 16 || 10 * k < 3 * n) return {};

    Quality q;
    const auto middle = diffs.begin() + static_cast<std::ptrdiff_t>(k / 2);
    std::nth_element(diffs.begin(), middle, diffs.end(), [](float a, float b) { return a < b; });
    const float median = *middle;
    const float band = std::fmax(8.0f, std::fmin(24.0f, 0.8f * spread));
    std::size_t close = 0;
    for (float d : diffs) close += std::fabs(d - median) < band ? 1 : 0;
    q.agreement = static_cast<float>(close) / static_cast<float>(k);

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
        if (c.count < 6) continue;
        const double tss = c.tt - c.t * c.t / c.count;
        if (tss / c.count < 36) continue;
        ++textured;
        const double iss = c.vv - c.v * c.v / c.count;
        if (!(iss > 1e-6)) continue;
        const double corr = (c.tv - c.t * c.v / c.count) / std::sqrt(tss * iss);
        if (corr >= 0.6) ++agreeing;
    }
    q.structure = textured == 0 ? 0.3f : static_cast<float>(agreeing) / static_cast<float>(textured);
    return q;
}

std::optional<Sim> fit(const Template& tmpl, const Pyramid& pyramid, const Sim& start, std::size_t coarse, float tol,
                       FitMode mode) {
    if (pyramid.empty() || !detail::finite(start) || !(tol > 0)) return std::nullopt;
    std::array<std::size_t, 2> order{0, 0};
    std::size_t count = 1;
    if (coarse == 1 && tmpl.samples[1].size() >= 64) {
        order = {1, 0};
        count = 2;
    }
    const bool full = mode == FitMode::full;
    const double cx = tmpl.centre.x, cy = tmpl.centre.y;
    double px = start.x, py = start.y, scale = start.scale, angle = start.angle;
    // The linear part scale * R(angle), kept as a matrix between iterations.
    double la = scale * std::cos(angle), lb = scale * std::sin(angle);

    for (std::size_t li = 0; li < count; ++li) {
        const std::size_t k = order[li];
        const auto& samples = tmpl.samples[k];
        if (samples.size() < 16) return std::nullopt;
        const Level& level = pyramid.levels[k];
        const float s = level_scale(k);
        double reach = 1;
        for (const Sample& smp : samples) reach = std::max({reach, std::fabs(double{smp.dx}), std::fabs(double{smp.dy})});
        double bias = 0;
        for (int iteration = 0; iteration < 11; ++iteration) {
            double m[5][5] = {};
            double rhs[5] = {};
            std::size_t used = 0;
            for (const Sample& smp : samples) {
                const double x = cx + px + la * smp.dx - lb * smp.dy;
                const double y = cy + py + lb * smp.dx + la * smp.dy;
                const auto v = bilinear(level, s, static_cast<float>(x), static_cast<float>(y));
                if (!v) continue;
                const double diff = static_cast<double>(*v) - smp.value;
                const double e = diff - bias;
                if (!(std::fabs(e) < tol)) continue;
                const double u = e / tol;
                const double w = (1 - u * u) * (1 - u * u);
                const double j[5] = {double{smp.dx} * smp.gx + double{smp.dy} * smp.gy,
                                     double{smp.dx} * smp.gy - double{smp.dy} * smp.gx, smp.gx, smp.gy, 1.0};
                for (int r = 0; r < 5; ++r) {
                    const double wj = w * j[r];
                    for (int c = r; c < 5; ++c) m[r][c] += wj * j[c];
                    rhs[r] += wj * diff;
                }
                ++used;
            }
            if (used < 16) return std::nullopt;
            for (int r = 0; r < 5; ++r) {
                for (int c = 0; c < r; ++c) m[r][c] = m[c][r];
            }
            if (!full) {
                for (int r = 0; r < 2; ++r) {
                    for (int c = 0; c < 5; ++c) m[r][c] = m[c][r] = 0;
                    m[r][r] = 1;
                    rhs[r] = 0;
                }
            }
            double p[5] = {};
            if (!solve5(m, rhs, p)) return std::nullopt;
            const double a = p[0], b = p[1], tx = p[2], ty = p[3];
            const double kk = (1 + a) * (1 + a) + b * b;
            if (kk <= 1e-6) return std::nullopt;
            // Compose with the inverse increment: A' = A M^-1, t' = t - A M^-1 (tx, ty), where
            // M = [[1 + a, -b], [b, 1 + a]] and M^-1 = [[1 + a, b], [-b, 1 + a]] / K.
            const double ia = (1 + a) / kk, ib = -b / kk;  // M^-1 = [[ia, -ib], [ib, ia]]
            const double na = la * ia - lb * ib;
            const double nb = lb * ia + la * ib;
            const double npx = px - (na * tx - nb * ty);
            const double npy = py - (nb * tx + na * ty);
            if (full) {
                const double nscale = std::hypot(na, nb);
                if (!(nscale > 0.001) || !std::isfinite(nscale)) return std::nullopt;
                la = na;
                lb = nb;
                scale = nscale;
                angle = std::atan2(nb, na);
            }
            if (!std::isfinite(npx) || !std::isfinite(npy)) return std::nullopt;
            px = npx;
            py = npy;
            bias = p[4];
            if (std::fabs(tx) + std::fabs(ty) < 0.02 * s && reach * (std::fabs(a) + std::fabs(b)) < 0.02 * s) break;
        }
    }
    if (!full) return Sim{static_cast<float>(px), static_cast<float>(py), start.scale, start.angle};
    return Sim{static_cast<float>(px), static_cast<float>(py), static_cast<float>(scale), static_cast<float>(angle)};
}

std::optional<Aligned> align(const Template& tmpl, const Pyramid& pyramid, const Sim& prior, float radius,
                             float reach, float frames) {
    if (pyramid.empty()) return std::nullopt;
    const std::size_t coarse = tmpl.samples[1].size() >= 16 ? 1 : 0;
    const float s = level_scale(coarse);
    const std::int64_t r = std::max<std::int64_t>(detail::ceil_coord(static_cast<double>(radius) / s), 1);
    const auto& coarse_samples = tmpl.samples[coarse];
    const auto searched =
        capped_search(coarse_samples, tmpl.centre, pyramid.levels[coarse], s, prior, static_cast<std::ptrdiff_t>(r), 1);
    if (!searched) return std::nullopt;
    Sim current{prior.x + s * (static_cast<float>(searched->ox) + searched->residual.x),
                prior.y + s * (static_cast<float>(searched->oy) + searched->residual.y), prior.scale, prior.angle};

    if (coarse == 1) {
        if (const auto fine = capped_search(tmpl.samples[0], tmpl.centre, pyramid.levels[0], 4.0f, current, 2, 1)) {
            const auto& c = fine->costs;  // c[row * 3 + col]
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
    const auto quality_at = [&](const Sim& pose) {
        return quality(tmpl.samples[0], tmpl.centre, pyramid.levels[0], pose, tmpl.spread);
    };
    if (static_cast<double>(searched->inliers) >= 0.35 * static_cast<double>(coarse_samples.size())) {
        const float drift = std::fmin(6 * std::fmax(reach, 1.0f), 24.0f);
        const auto within_drift = [&](const Sim& f) {
            return std::hypot(static_cast<double>(f.x) - current.x, static_cast<double>(f.y) - current.y) <= drift;
        };
        bool done = false;
        if (tmpl.samples[0].size() > 255) {
            if (const auto f = fit(tmpl, pyramid, current, coarse, tol, FitMode::full)) {
                const double allowed = std::fmax(frames, 1.0f);
                const double turn = std::fabs(wrap_angle(static_cast<double>(f->angle) - prior.angle));
                const double grow = std::fabs(std::log(static_cast<double>(f->scale) / prior.scale));
                bool ok = within_drift(*f) && turn <= std::min(0.09 * allowed, 0.5) &&
                          grow <= std::min(0.095310204 * allowed, 0.3364722);
                if (ok && (grow > 0.04879012 || turn > 0.09)) {
                    const Quality q = quality_at(*f);
                    ok = q.agreement >= 0.9f && q.structure >= 0.9f;
                }
                if (ok) {
                    out.sim = *f;
                    out.fitted = true;
                    done = true;
                }
            }
        }
        if (!done) {
            if (const auto f = fit(tmpl, pyramid, current, coarse, tol, FitMode::translation); f && within_drift(*f)) {
                out.sim = *f;
            }
        }
    }
    const Quality q = quality_at(out.sim);
    out.agreement = q.agreement;
    out.structure = q.structure;
    return out;
}

}  // namespace motion
