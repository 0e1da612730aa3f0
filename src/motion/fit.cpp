// The robust similarity fit of a template on a pyramid: Gauss-Newton on the template's own
// gradients with a brightness offset, composed inversely, with biweight weights.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "motion/align.hpp"
#include "motion/fit_sums.hpp"
#include "motion/numeric.hpp"

namespace motion {

using detail::Columns;
using detail::Normal;

namespace {

// Gaussian elimination with partial pivoting; on equal magnitudes the lower row is the pivot.
bool solve5(double m[5][5], double rhs[5], double out[5]) {
    // Works in place: m and rhs are overwritten, leaving an upper triangle that the last loop
    // solves from the bottom row up.
    for (int col = 0; col < 5; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 5; ++row) {
            if (std::fabs(m[row][col]) >= std::fabs(m[pivot][col])) pivot = row;
        }
        // The negated comparison also fails a pivot that is not a number. The bound is absolute,
        // not relative to the size of the matrix entries.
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

// Each iteration solves for an increment (a, b, tx, ty, brightness) on the template's side and
// applies its inverse to the pose, which carries over from level 1 to level 0. Too few samples, a
// singular system or a pose that stops being finite ends the whole fit with nullopt, on the coarse
// level too.
std::optional<Sim> fit(const Template& tmpl, const Pyramid& pyramid, const Sim& start, std::size_t coarse, float tol,
                       FitMode mode) {
    if (pyramid.empty() || !detail::finite(start) || !(tol > 0)) return std::nullopt;
    std::array<std::size_t, 2> order{0, 0};
    std::size_t count = 1;
    // Only the value 1 adds a coarse pass, and only with 64 samples there; otherwise level 0 runs
    // alone.
    if (coarse == 1 && tmpl.samples[1].size() >= 64) {
        order = {1, 0};
        count = 2;
    }
    const bool full = mode == FitMode::full;
    const double cx = tmpl.centre.x, cy = tmpl.centre.y;
    double px = start.x, py = start.y, scale = start.scale, angle = start.angle;
    // The linear part scale * R(angle) = [[la, -lb], [lb, la]], kept between iterations.
    double la = scale * std::cos(angle), lb = scale * std::sin(angle);

    Columns columns;
    for (std::size_t li = 0; li < count; ++li) {
        const std::size_t k = order[li];
        const auto& samples = tmpl.samples[k];
        if (samples.size() < 16) return std::nullopt;
        const float s = level_scale(k);
        const Level& level = pyramid.levels[k];
        columns.fill(samples);
        const double extent = columns.extent;
        // The brightness offset starts again at zero on each level, unlike the pose.
        double bias = 0;
        // Running out of iterations is no failure: the last pose stands.
        for (int iteration = 0; iteration < 11; ++iteration) {
            const detail::Pose pose{static_cast<float>(cx + px), static_cast<float>(cy + py), static_cast<float>(la),
                                    static_cast<float>(lb)};
            const detail::Weights weights{static_cast<float>(bias), tol, 1.0f / tol};
            const Normal sums = detail::accumulate(level, s, columns, pose, weights);
            if (sums.used < 16) return std::nullopt;
            const double* h = sums.h;
            // h is the upper triangle of a symmetric matrix, row by row, mirrored here: h[7] pairs
            // b with ty and fills m[1][3] and m[3][1].
            double m[5][5] = {{h[0], h[1], h[2], h[3], h[4]},
                              {h[1], h[5], h[6], h[7], h[8]},
                              {h[2], h[6], h[9], h[10], h[11]},
                              {h[3], h[7], h[10], h[12], h[13]},
                              {h[4], h[8], h[11], h[13], h[14]}};
            double rhs[5] = {sums.r[0], sums.r[1], sums.r[2], sums.r[3], sums.r[4]};
            // Rows and columns of a and b become those of the identity with a zero right side, so
            // both solve to exactly 0 and no longer influence the other three unknowns.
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
            // kk is the determinant of M; near zero M has no usable inverse.
            if (kk <= 1e-6) return std::nullopt;
            // Compose with the inverse increment: A' = A M^-1, t' = t - A M^-1 (tx, ty), where
            // M = [[1 + a, -b], [b, 1 + a]] and M^-1 = [[1 + a, b], [-b, 1 + a]] / K.
            const double ia = (1 + a) / kk, ib = -b / kk;  // M^-1 = [[ia, -ib], [ib, ia]]
            // With la = 1, lb = 0, a = 0.25 and b = 0, kk is 1.5625 and ia 0.8, so na becomes 0.8.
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
            // Replaced, not added to: the right side is built from differences that still contain
            // the offset, so each solve yields all of it.
            bias = p[4];
            // Tested after the step is applied. The second part bounds how far scale and angle
            // move the furthest sample; at s = 2 both limits are 0.04.
            if (std::fabs(tx) + std::fabs(ty) < 0.02 * s && extent * (std::fabs(a) + std::fabs(b)) < 0.02 * s) break;
        }
    }
    if (!full) return Sim{static_cast<float>(px), static_cast<float>(py), start.scale, start.angle};
    return Sim{static_cast<float>(px), static_cast<float>(py), static_cast<float>(scale), static_cast<float>(angle)};
}

}  // namespace motion
