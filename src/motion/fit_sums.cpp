// The fit's weighted sums: a plain loop, the four-sample SSE2 form that the AVX2 form
// (fit_sums_avx2.cpp) follows, and the choice between them.
#include "motion/fit_sums.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/simd.hpp"
#include "motion/numeric.hpp"

namespace motion::detail {

// Rounds the column length up to a multiple of 8, so 13 samples get 16 entries and a vector load
// at the last group stays inside the arrays. The padding is zero, and n keeps the true count,
// which the sums use to leave the padding out.
void Columns::fill(const std::vector<Sample>& samples) {
    n = samples.size();
    const std::size_t padded = (n + 7) / 8 * 8;
    for (auto* v : {&dx, &dy, &value}) v->assign(padded, 0.0f);
    for (auto* v : {&j0, &j1, &gx, &gy}) v->assign(padded, 0.0);
    // Starting at 1 gives the fit's convergence test a lower bound, so a and b must become small
    // even when all samples lie close to the centre.
    extent = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const Sample& s = samples[i];
        const double far = std::fabs(s.dx) > std::fabs(s.dy) ? std::fabs(s.dx) : std::fabs(s.dy);
        if (far > extent) extent = far;
        dx[i] = s.dx;
        dy[i] = s.dy;
        value[i] = s.value;
        // The derivatives by a and b of a sample moved to (a dx - b dy, b dx + a dy), taken along
        // its gradient. For dx = 3, dy = 4, gx = 2, gy = 1 they are 10 and -5. Widening before
        // multiplying keeps each product exact.
        j0[i] = double{s.dx} * s.gx + double{s.dy} * s.gy;
        j1[i] = double{s.dx} * s.gy - double{s.dy} * s.gx;
        gx[i] = s.gx;
        gy[i] = s.gy;
    }
}

namespace {

// Adds one sample's row (j0, j1, gx, gy, 1), weighted, to the normal equations. h takes the 15
// entries of the upper triangle row by row, an order that fit() relies on when it rebuilds the
// matrix and that the vector form must repeat.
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
bool weigh(const Sampler& sampler, const Columns& c, std::size_t i, const Pose& pose, const Weights& k,
           float& w, float& diff) {
    const float x = pose.ox + pose.a * c.dx[i] - pose.b * c.dy[i];
    const float y = pose.oy + pose.b * c.dx[i] + pose.a * c.dy[i];
    float v;
    if (!sampler.at(x, y, v)) return false;
    // diff keeps the brightness offset, since the solve estimates it from these values; only the
    // weight below is taken from the difference with the current offset removed.
    diff = v - c.value[i];
    const float e = diff - k.bias;
    // The cut is needed because the weight formula rises again beyond the tolerance: u = 2 would
    // give 9. A difference that is not a number is dropped as well.
    if (!(std::fabs(e) < k.tol)) return false;
    const float u = e * k.inverse_tol;
    // Falls smoothly from 1 at u = 0 to 0 at the tolerance; u = 0.5 gives 0.75 squared, 0.5625.
    w = (1 - u * u) * (1 - u * u);
    return true;
}

Normal accumulate_plain(const Sampler& sampler, const Columns& c, const Pose& pose, const Weights& k) {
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
Normal accumulate_sse2(const Level& level, float s, const Columns& c, const Pose& pose, const Weights& k) {
    const __m128 ox = _mm_set1_ps(pose.ox), oy = _mm_set1_ps(pose.oy);
    const __m128 a = _mm_set1_ps(pose.a), b = _mm_set1_ps(pose.b);
    const __m128 inverse = _mm_set1_ps(1.0f / s), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 limit_x = _mm_set1_ps(static_cast<float>(level.width));
    const __m128 limit_y = _mm_set1_ps(static_cast<float>(level.height));
    // A sample needs the pixel to its right and the one below, so its column must be less than
    // width - 1: at width 10, at most 8.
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
    // The number of set bits in a four-lane mask: 11, binary 1011, gives 3.
    constexpr int bits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    // tail[k] keeps the first k lanes, for the last group of samples.
    const __m128 tail[5] = {_mm_setzero_ps(), _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0)),
                            _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)),
                            _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)),
                            _mm_castsi128_ps(_mm_set1_epi32(-1))};
    alignas(16) float p00[4], p10[4], p01[4], p11[4];

    // The last group may reach past n, into the zero padding of the columns.
    for (std::size_t i = 0; i < c.n; i += 4) {
        const __m128 dx = _mm_loadu_ps(&c.dx[i]), dy = _mm_loadu_ps(&c.dy[i]);
        const __m128 x = _mm_sub_ps(_mm_add_ps(ox, _mm_mul_ps(a, dx)), _mm_mul_ps(b, dy));
        const __m128 y = _mm_add_ps(_mm_add_ps(oy, _mm_mul_ps(b, dx)), _mm_mul_ps(a, dy));
        __m128 fx = _mm_sub_ps(_mm_mul_ps(x, inverse), half);
        __m128 fy = _mm_sub_ps(_mm_mul_ps(y, inverse), half);
        // Comparisons with not-a-number are false, so such a lane drops out here.
        __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(fx, zero), _mm_cmpge_ps(fy, zero)),
                                   _mm_and_ps(_mm_cmplt_ps(fx, limit_x), _mm_cmplt_ps(fy, limit_y)));
        // Clearing the dropped lanes first keeps the conversion to integers in range. The
        // remaining values are not negative, so truncating them equals rounding down.
        fx = _mm_and_ps(fx, inside);
        fy = _mm_and_ps(fy, inside);
        __m128i ix = _mm_cvttps_epi32(fx), iy = _mm_cvttps_epi32(fy);
        inside = _mm_and_ps(inside, _mm_castsi128_ps(_mm_and_si128(_mm_cmplt_epi32(ix, last_x),
                                                                   _mm_cmplt_epi32(iy, last_y))));
        // With 13 samples the group at i = 12 has one real sample, and tail[1] keeps lane 0 alone.
        inside = _mm_and_ps(inside, tail[std::min<std::size_t>(4, c.n - i)]);
        if (_mm_movemask_ps(inside) == 0) continue;
        // Lanes outside read the first 2 x 2 pixels, which always exist here, and drop out below.
        ix = _mm_and_si128(ix, _mm_castps_si128(inside));
        iy = _mm_and_si128(iy, _mm_castps_si128(inside));
        fx = _mm_and_ps(fx, inside);
        fy = _mm_and_ps(fy, inside);
        _mm_store_si128(reinterpret_cast<__m128i*>(cols), ix);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), iy);
        // SSE2 has no gather instruction, so the four neighbours of each lane are fetched one by
        // one.
        for (int l = 0; l < 4; ++l) {
            const std::uint8_t* p = pixels + static_cast<std::size_t>(rows[l]) * width + static_cast<std::size_t>(cols[l]);
            p00[l] = p[0];
            p10[l] = p[1];
            p01[l] = p[width];
            p11[l] = p[width + 1];
        }
        const __m128 ax = _mm_sub_ps(fx, _mm_cvtepi32_ps(ix)), ay = _mm_sub_ps(fy, _mm_cvtepi32_ps(iy));
        const __m128 bx = _mm_sub_ps(one, ax), by = _mm_sub_ps(one, ay);
        // Blends along x first, then along y. With ax = 0.25, ay = 0.5 and pixels 10, 20 above 30,
        // 40, top is 12.5, bottom 32.5 and v 22.5.
        const __m128 top = _mm_add_ps(_mm_mul_ps(bx, _mm_load_ps(p00)), _mm_mul_ps(ax, _mm_load_ps(p10)));
        const __m128 bottom = _mm_add_ps(_mm_mul_ps(bx, _mm_load_ps(p01)), _mm_mul_ps(ax, _mm_load_ps(p11)));
        const __m128 v = _mm_add_ps(_mm_mul_ps(by, top), _mm_mul_ps(ay, bottom));
        const __m128 diff = _mm_sub_ps(v, _mm_loadu_ps(&c.value[i]));
        const __m128 e = _mm_sub_ps(diff, bias);
        // Clearing the sign bit gives the absolute value. The strict comparison is false for
        // not-a-number, as in weigh().
        const __m128 keep = _mm_and_ps(inside, _mm_cmplt_ps(_mm_andnot_ps(sign, e), tol));
        const int counted = _mm_movemask_ps(keep);
        if (counted == 0) continue;
        used += static_cast<std::size_t>(bits[counted]);
        const __m128 u = _mm_mul_ps(e, inverse_tol);
        const __m128 rest = _mm_sub_ps(one, _mm_mul_ps(u, u));
        // A dropped lane gets weight 0 and so adds nothing to any sum; no branch per lane is
        // needed.
        const __m128 w4 = _mm_and_ps(_mm_mul_ps(rest, rest), keep);
        // The difference is masked too, because 0 times a value that is not a number would still
        // spoil the sums.
        const __m128 d4 = _mm_and_ps(diff, keep);
        // Lanes 0 and 1, then 2 and 3, are widened to double; movehl brings the upper two down for
        // the second round.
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
    // Each register holds two partial sums, of the even and the odd lanes. Adding them only here
    // means another order of additions than in the plain loop, so the last bits can differ from
    // its result.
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

}  // namespace

// The precondition of the vector forms. At least 2 x 2 pixels must exist because masked lanes
// still read that corner. Sides below 32768 convert to float exactly and keep a pixel index below
// 2^30.
bool wide_readable(const Level& level) {
    return !level.empty() && level.width >= 2 && level.height >= 2 && level.width < (1u << 15) &&
           level.height < (1u << 15);
}

// Picks the widest form that the build and the processor allow. Levels that fail wide_readable()
// go to the plain loop, where the Sampler decides sample by sample what can be read.
Normal accumulate(const Level& level, float s, const Columns& c, const Pose& pose, const Weights& k) {
    if (wide_readable(level)) {
#if PIXELSHROUD_HAS_AVX2
        if (core::simd::use_avx2()) return accumulate_avx2(level, s, c, pose, k);
#endif
#if defined(__SSE2__)
        return accumulate_sse2(level, s, c, pose, k);
#endif
    }
    return accumulate_plain(Sampler(level, s), c, pose, k);
}

}  // namespace motion::detail
