// The robust similarity fit of a template on a pyramid: Gauss-Newton on the template's own
// gradients with a brightness offset, composed inversely, with biweight weights.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "motion/align.hpp"
#include "motion/numeric.hpp"

namespace motion {

namespace {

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

// One level's samples as columns, padded to a multiple of four with samples that never count.
// The Jacobian rows (dx gx + dy gy, dx gy - dy gx, gx, gy, 1) depend on the template alone,
// since the fit is inverse compositional, so they are worked out once per level.
struct Columns {
    std::size_t n = 0;
    double extent = 1;  // the largest |dx| or |dy|, at least 1
    std::vector<float> dx, dy, value;
    std::vector<double> j0, j1, gx, gy;

    void fill(const std::vector<Sample>& samples) {
        n = samples.size();
        const std::size_t padded = (n + 3) / 4 * 4;
        for (auto* v : {&dx, &dy, &value}) v->assign(padded, 0.0f);
        for (auto* v : {&j0, &j1, &gx, &gy}) v->assign(padded, 0.0);
        extent = 1;
        for (std::size_t i = 0; i < n; ++i) {
            const Sample& s = samples[i];
            const double far = std::fabs(s.dx) > std::fabs(s.dy) ? std::fabs(s.dx) : std::fabs(s.dy);
            if (far > extent) extent = far;
            dx[i] = s.dx;
            dy[i] = s.dy;
            value[i] = s.value;
            j0[i] = double{s.dx} * s.gx + double{s.dy} * s.gy;
            j1[i] = double{s.dx} * s.gy - double{s.dy} * s.gx;
            gx[i] = s.gx;
            gy[i] = s.gy;
        }
    }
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

void accumulate_one(Normal& out, double w, double diff, double j0, double j1, double gx, double gy) {
    const double w0 = w * j0, w1 = w * j1, w2 = w * gx, w3 = w * gy;
    out.h[0] += w0 * j0;
    out.h[1] += w0 * j1;
    out.h[2] += w0 * gx;
    out.h[3] += w0 * gy;
    out.h[4] += w0;
    out.h[5] += w1 * j1;
    out.h[6] += w1 * gx;
    out.h[7] += w1 * gy;
    out.h[8] += w1;
    out.h[9] += w2 * gx;
    out.h[10] += w2 * gy;
    out.h[11] += w2;
    out.h[12] += w3 * gy;
    out.h[13] += w3;
    out.h[14] += w;
    out.r[0] += w0 * diff;
    out.r[1] += w1 * diff;
    out.r[2] += w2 * diff;
    out.r[3] += w3 * diff;
    out.r[4] += w * diff;
}

// The weight of one sample (0 when it does not count) and its difference to the image.
bool weigh(const detail::Sampler& sampler, const Columns& c, std::size_t i, const Pose& pose, const Weights& k,
           float& w, float& diff) {
    const float x = pose.ox + pose.a * c.dx[i] - pose.b * c.dy[i];
    const float y = pose.oy + pose.b * c.dx[i] + pose.a * c.dy[i];
    float v;
    if (!sampler.at(x, y, v)) return false;
    diff = v - c.value[i];
    const float e = diff - k.bias;
    if (!(std::fabs(e) < k.tol)) return false;
    const float u = e * k.inverse_tol;
    w = (1 - u * u) * (1 - u * u);
    return true;
}

Normal accumulate_plain(const detail::Sampler& sampler, const Columns& c, const Pose& pose, const Weights& k) {
    Normal out;
    for (std::size_t i = 0; i < c.n; ++i) {
        float w, diff;
        if (!weigh(sampler, c, i, pose, k, w, diff)) continue;
        accumulate_one(out, w, diff, c.j0[i], c.j1[i], c.gx[i], c.gy[i]);
        ++out.used;
    }
    return out;
}

#if defined(__SSE2__)
// Four samples at a time: positions, bilinear weights and biweights in single precision with
// the same operations as the plain path, then the sums in pairs of doubles.
Normal accumulate_wide(const Level& level, float s, const Columns& c, const Pose& pose, const Weights& k) {
    const __m128 ox = _mm_set1_ps(pose.ox), oy = _mm_set1_ps(pose.oy);
    const __m128 a = _mm_set1_ps(pose.a), b = _mm_set1_ps(pose.b);
    const __m128 inverse = _mm_set1_ps(1.0f / s), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 limit_x = _mm_set1_ps(static_cast<float>(level.width));
    const __m128 limit_y = _mm_set1_ps(static_cast<float>(level.height));
    const __m128i last_x = _mm_set1_epi32(static_cast<std::int32_t>(level.width) - 1);
    const __m128i last_y = _mm_set1_epi32(static_cast<std::int32_t>(level.height) - 1);
    const __m128 bias = _mm_set1_ps(k.bias), tol = _mm_set1_ps(k.tol), inverse_tol = _mm_set1_ps(k.inverse_tol);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const std::uint8_t* pixels = level.pixels.data();
    const std::size_t width = level.width;

    __m128d h[15], r[5];
    for (auto& v : h) v = _mm_setzero_pd();
    for (auto& v : r) v = _mm_setzero_pd();
    std::size_t used = 0;
    alignas(16) std::int32_t cols[4], rows[4];
    constexpr int bits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    // tail[k] keeps the first k lanes, for the last group of samples.
    const __m128 tail[5] = {_mm_setzero_ps(), _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0)),
                            _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)),
                            _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)),
                            _mm_castsi128_ps(_mm_set1_epi32(-1))};
    alignas(16) float p00[4], p10[4], p01[4], p11[4];

    for (std::size_t i = 0; i < c.n; i += 4) {
        const __m128 dx = _mm_loadu_ps(&c.dx[i]), dy = _mm_loadu_ps(&c.dy[i]);
        const __m128 x = _mm_sub_ps(_mm_add_ps(ox, _mm_mul_ps(a, dx)), _mm_mul_ps(b, dy));
        const __m128 y = _mm_add_ps(_mm_add_ps(oy, _mm_mul_ps(b, dx)), _mm_mul_ps(a, dy));
        __m128 fx = _mm_sub_ps(_mm_mul_ps(x, inverse), half);
        __m128 fy = _mm_sub_ps(_mm_mul_ps(y, inverse), half);
        // Comparisons with not-a-number are false, so such a lane drops out here.
        __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(fx, zero), _mm_cmpge_ps(fy, zero)),
                                   _mm_and_ps(_mm_cmplt_ps(fx, limit_x), _mm_cmplt_ps(fy, limit_y)));
        fx = _mm_and_ps(fx, inside);
        fy = _mm_and_ps(fy, inside);
        __m128i ix = _mm_cvttps_epi32(fx), iy = _mm_cvttps_epi32(fy);
        inside = _mm_and_ps(inside, _mm_castsi128_ps(_mm_and_si128(_mm_cmplt_epi32(ix, last_x),
                                                                   _mm_cmplt_epi32(iy, last_y))));
        inside = _mm_and_ps(inside, tail[std::min<std::size_t>(4, c.n - i)]);
        if (_mm_movemask_ps(inside) == 0) continue;
        // Lanes outside read the first 2 x 2 pixels, which always exist here, and drop out below.
        ix = _mm_and_si128(ix, _mm_castps_si128(inside));
        iy = _mm_and_si128(iy, _mm_castps_si128(inside));
        fx = _mm_and_ps(fx, inside);
        fy = _mm_and_ps(fy, inside);
        _mm_store_si128(reinterpret_cast<__m128i*>(cols), ix);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), iy);
        for (int l = 0; l < 4; ++l) {
            const std::uint8_t* p = pixels + static_cast<std::size_t>(rows[l]) * width + static_cast<std::size_t>(cols[l]);
            p00[l] = p[0];
            p10[l] = p[1];
            p01[l] = p[width];
            p11[l] = p[width + 1];
        }
        const __m128 ax = _mm_sub_ps(fx, _mm_cvtepi32_ps(ix)), ay = _mm_sub_ps(fy, _mm_cvtepi32_ps(iy));
        const __m128 bx = _mm_sub_ps(one, ax), by = _mm_sub_ps(one, ay);
        const __m128 top = _mm_add_ps(_mm_mul_ps(bx, _mm_load_ps(p00)), _mm_mul_ps(ax, _mm_load_ps(p10)));
        const __m128 bottom = _mm_add_ps(_mm_mul_ps(bx, _mm_load_ps(p01)), _mm_mul_ps(ax, _mm_load_ps(p11)));
        const __m128 v = _mm_add_ps(_mm_mul_ps(by, top), _mm_mul_ps(ay, bottom));
        const __m128 diff = _mm_sub_ps(v, _mm_loadu_ps(&c.value[i]));
        const __m128 e = _mm_sub_ps(diff, bias);
        const __m128 keep = _mm_and_ps(inside, _mm_cmplt_ps(_mm_andnot_ps(sign, e), tol));
        const int counted = _mm_movemask_ps(keep);
        if (counted == 0) continue;
        used += static_cast<std::size_t>(bits[counted]);
        const __m128 u = _mm_mul_ps(e, inverse_tol);
        const __m128 rest = _mm_sub_ps(one, _mm_mul_ps(u, u));
        const __m128 w4 = _mm_and_ps(_mm_mul_ps(rest, rest), keep);
        const __m128 d4 = _mm_and_ps(diff, keep);
        for (int pair = 0; pair < 2; ++pair) {
            const std::size_t j = i + static_cast<std::size_t>(2 * pair);
            const __m128d w = pair == 0 ? _mm_cvtps_pd(w4) : _mm_cvtps_pd(_mm_movehl_ps(w4, w4));
            const __m128d d = pair == 0 ? _mm_cvtps_pd(d4) : _mm_cvtps_pd(_mm_movehl_ps(d4, d4));
            const __m128d j0 = _mm_loadu_pd(&c.j0[j]), j1 = _mm_loadu_pd(&c.j1[j]);
            const __m128d gx = _mm_loadu_pd(&c.gx[j]), gy = _mm_loadu_pd(&c.gy[j]);
            const __m128d w0 = _mm_mul_pd(w, j0), w1 = _mm_mul_pd(w, j1);
            const __m128d w2 = _mm_mul_pd(w, gx), w3 = _mm_mul_pd(w, gy);
            h[0] = _mm_add_pd(h[0], _mm_mul_pd(w0, j0));
            h[1] = _mm_add_pd(h[1], _mm_mul_pd(w0, j1));
            h[2] = _mm_add_pd(h[2], _mm_mul_pd(w0, gx));
            h[3] = _mm_add_pd(h[3], _mm_mul_pd(w0, gy));
            h[4] = _mm_add_pd(h[4], w0);
            h[5] = _mm_add_pd(h[5], _mm_mul_pd(w1, j1));
            h[6] = _mm_add_pd(h[6], _mm_mul_pd(w1, gx));
            h[7] = _mm_add_pd(h[7], _mm_mul_pd(w1, gy));
            h[8] = _mm_add_pd(h[8], w1);
            h[9] = _mm_add_pd(h[9], _mm_mul_pd(w2, gx));
            h[10] = _mm_add_pd(h[10], _mm_mul_pd(w2, gy));
            h[11] = _mm_add_pd(h[11], w2);
            h[12] = _mm_add_pd(h[12], _mm_mul_pd(w3, gy));
            h[13] = _mm_add_pd(h[13], w3);
            h[14] = _mm_add_pd(h[14], w);
            r[0] = _mm_add_pd(r[0], _mm_mul_pd(w0, d));
            r[1] = _mm_add_pd(r[1], _mm_mul_pd(w1, d));
            r[2] = _mm_add_pd(r[2], _mm_mul_pd(w2, d));
            r[3] = _mm_add_pd(r[3], _mm_mul_pd(w3, d));
            r[4] = _mm_add_pd(r[4], _mm_mul_pd(w, d));
        }
    }
    Normal out;
    out.used = used;
    alignas(16) double pair[2];
    for (int q = 0; q < 15; ++q) {
        _mm_store_pd(pair, h[q]);
        out.h[q] = pair[0] + pair[1];
    }
    for (int q = 0; q < 5; ++q) {
        _mm_store_pd(pair, r[q]);
        out.r[q] = pair[0] + pair[1];
    }
    return out;
}
#endif

Normal accumulate(const Level& level, float s, const Columns& c, const Pose& pose, const Weights& k) {
#if defined(__SSE2__)
    // Pixel indices of the wide path are 32-bit, and it reads the first 2 x 2 pixels for lanes
    // that fall outside.
    if (!level.empty() && level.width >= 2 && level.height >= 2 && level.width < (1u << 15) &&
        level.height < (1u << 15)) {
        return accumulate_wide(level, s, c, pose, k);
    }
#endif
    return accumulate_plain(detail::Sampler(level, s), c, pose, k);
}

}  // namespace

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
        double bias = 0;
        for (int iteration = 0; iteration < 11; ++iteration) {
            const Pose pose{static_cast<float>(cx + px), static_cast<float>(cy + py), static_cast<float>(la),
                            static_cast<float>(lb)};
            const Weights weights{static_cast<float>(bias), tol, 1.0f / tol};
            const Normal sums = accumulate(level, s, columns, pose, weights);
            if (sums.used < 16) return std::nullopt;
            const double* h = sums.h;
            double m[5][5] = {{h[0], h[1], h[2], h[3], h[4]},
                              {h[1], h[5], h[6], h[7], h[8]},
                              {h[2], h[6], h[9], h[10], h[11]},
                              {h[3], h[7], h[10], h[12], h[13]},
                              {h[4], h[8], h[11], h[13], h[14]}};
            double rhs[5] = {sums.r[0], sums.r[1], sums.r[2], sums.r[3], sums.r[4]};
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
            if (std::fabs(tx) + std::fabs(ty) < 0.02 * s && extent * (std::fabs(a) + std::fabs(b)) < 0.02 * s) break;
        }
    }
    if (!full) return Sim{static_cast<float>(px), static_cast<float>(py), start.scale, start.angle};
    return Sim{static_cast<float>(px), static_cast<float>(py), static_cast<float>(scale), static_cast<float>(angle)};
}

}  // namespace motion
