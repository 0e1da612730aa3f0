// The fit's weighted sums on the AVX2 path: the SSE2 form (fit_sums.cpp) eight samples at a
// time, with the four pixels under each sample gathered instead of read one by one.
#include "motion/fit_sums.hpp"

#include "core/simd.hpp"

#if PIXELSHROUD_HAS_AVX2
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace motion::detail {

namespace {

// The sum of a sum's four lanes, lane l holding the samples i with i mod 4 = l. Lanes 0 and 2,
// and 1 and 3, are added first: the SSE2 path's two lanes hold those samples.
PIXELSHROUD_AVX2 double total_avx2(__m256d v) {
    const __m128d pairs = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    // These additions come last and in this fixed order because floating-point sums depend on it:
    // another grouping could change the last bits of the result.
    return _mm_cvtsd_f64(pairs) + _mm_cvtsd_f64(_mm_unpackhi_pd(pairs, pairs));
}

}  // namespace

// Each pass takes eight samples through one chain: position, inside mask, four gathered pixels,
// bilinear value, weight, and then products added in double precision. Samples are dropped by
// clearing their mask, not by branching, so a dropped lane still runs through the arithmetic and
// adds zero. The level must have passed wide_readable(), since the masked lanes still read pixels.
PIXELSHROUD_AVX2 Normal accumulate_avx2(const Level& level, float s, const Columns& c, const Pose& pose,
                                        const Weights& k) {
    const __m256 ox = _mm256_set1_ps(pose.ox), oy = _mm256_set1_ps(pose.oy);
    const __m256 a = _mm256_set1_ps(pose.a), b = _mm256_set1_ps(pose.b);
    const __m256 inverse = _mm256_set1_ps(1.0f / s), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 limit_x = _mm256_set1_ps(static_cast<float>(level.width));
    const __m256 limit_y = _mm256_set1_ps(static_cast<float>(level.height));
    const auto width = static_cast<std::int32_t>(level.width);
    const __m256i last_x = _mm256_set1_epi32(width - 1);
    const __m256i last_y = _mm256_set1_epi32(static_cast<std::int32_t>(level.height) - 1);
    // The lower gather starts two bytes before the pixel below, hence width - 2. In a level 10
    // wide, pixel (3, 1) is at index 13, so the gather starts at 21 and reads 21 to 24, of which
    // 23 and 24 are the lower pair.
    const __m256i row = _mm256_set1_epi32(width), below_left = _mm256_set1_epi32(width - 2);
    const __m256 bias = _mm256_set1_ps(k.bias), tol = _mm256_set1_ps(k.tol);
    const __m256 inverse_tol = _mm256_set1_ps(k.inverse_tol);
    // Negative zero has only the sign bit set, so clearing that bit with andnot gives the absolute
    // value.
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    // The gathers below use a scale of 1, so their indices count bytes although the pointer is to
    // int.
    const auto* pixels = reinterpret_cast<const int*>(level.pixels.data());

    __m256d h[15], r[5];
    for (auto& v : h) v = _mm256_setzero_pd();
    for (auto& v : r) v = _mm256_setzero_pd();
    std::size_t used = 0;

    // c.n is the number of real samples and need not be a multiple of eight. The loads read eight
    // entries regardless, which relies on the columns' padding.
    for (std::size_t i = 0; i < c.n; i += 8) {
        const __m256 dx = _mm256_loadu_ps(&c.dx[i]), dy = _mm256_loadu_ps(&c.dy[i]);
        const __m256 x = _mm256_sub_ps(_mm256_add_ps(ox, _mm256_mul_ps(a, dx)), _mm256_mul_ps(b, dy));
        const __m256 y = _mm256_add_ps(_mm256_add_ps(oy, _mm256_mul_ps(b, dx)), _mm256_mul_ps(a, dy));
        // Taking off half a pixel makes whole numbers fall on pixel centres: at scale 8, display
        // position 20 becomes 2.5 - 0.5 = 2, the centre of pixel 2.
        __m256 fx = _mm256_sub_ps(_mm256_mul_ps(x, inverse), half);
        __m256 fy = _mm256_sub_ps(_mm256_mul_ps(y, inverse), half);
        // Ordered comparisons are false for not-a-number, so such a lane drops out here.
        __m256 inside = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(fx, zero, _CMP_GE_OQ), _mm256_cmp_ps(fy, zero, _CMP_GE_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(fx, limit_x, _CMP_LT_OQ), _mm256_cmp_ps(fy, limit_y, _CMP_LT_OQ)));
        // Rejected lanes are set to zero before the conversion, because not-a-number or a value
        // beyond 32 bits would convert to the most negative integer.
        fx = _mm256_and_ps(fx, inside);
        fy = _mm256_and_ps(fy, inside);
        __m256i ix = _mm256_cvttps_epi32(fx), iy = _mm256_cvttps_epi32(fy);
        // In the last batch only the first lanes are real: with 13 samples and i = 8, left is 5
        // and lanes 0 to 4 pass. The same mask drops the last column and row, which have no right
        // or lower neighbour.
        const __m256i left = _mm256_set1_epi32(static_cast<std::int32_t>(std::min<std::size_t>(8, c.n - i)));
        inside = _mm256_and_ps(inside, _mm256_castsi256_ps(_mm256_and_si256(
                                           _mm256_and_si256(_mm256_cmpgt_epi32(last_x, ix), _mm256_cmpgt_epi32(last_y, iy)),
                                           _mm256_cmpgt_epi32(left, lanes))));
        if (_mm256_movemask_ps(inside) == 0) continue;
        // Lanes outside read the first 2 x 2 pixels, which always exist here, and drop out below.
        ix = _mm256_and_si256(ix, _mm256_castps_si256(inside));
        // A lane may have failed only the neighbour or padding test and still hold a large index,
        // so the indices are masked a second time before the gathers use them.
        iy = _mm256_and_si256(iy, _mm256_castps_si256(inside));
        fx = _mm256_and_ps(fx, inside);
        fy = _mm256_and_ps(fy, inside);
        // The four bytes from a sample's pixel on hold it and its right neighbour; the four that end
        // at the right neighbour of the pixel below hold the lower two. Both stay inside the level,
        // which has a row below and at least two columns.
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(iy, row), ix);
        const __m256i upper = _mm256_i32gather_epi32(pixels, at, 1);
        const __m256i lower = _mm256_i32gather_epi32(pixels, _mm256_add_epi32(at, below_left), 1);
        const __m256 p00 = _mm256_cvtepi32_ps(_mm256_and_si256(upper, byte));
        const __m256 p10 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(upper, 8), byte));
        // The first byte in memory is the lowest of the lane, so the wanted lower pair sits in the
        // top two bytes. The shift by 24 fills with zeros and needs no mask.
        const __m256 p01 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(lower, 16), byte));
        const __m256 p11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(lower, 24));
        const __m256 ax = _mm256_sub_ps(fx, _mm256_cvtepi32_ps(ix)), ay = _mm256_sub_ps(fy, _mm256_cvtepi32_ps(iy));
        const __m256 bx = _mm256_sub_ps(one, ax), by = _mm256_sub_ps(one, ay);
        const __m256 top = _mm256_add_ps(_mm256_mul_ps(bx, p00), _mm256_mul_ps(ax, p10));
        const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(bx, p01), _mm256_mul_ps(ax, p11));
        // Products and sums are separate steps. A fused multiply-add rounds once instead of twice
        // and could make a sample's value differ from the SSE2 path's.
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(by, top), _mm256_mul_ps(ay, bottom));
        const __m256 diff = _mm256_sub_ps(v, _mm256_loadu_ps(&c.value[i]));
        // The bias is taken off only to judge and weigh the sample; the right-hand side below uses
        // diff with the bias still in it.
        const __m256 e = _mm256_sub_ps(diff, bias);
        // The comparison is strict: with a tolerance of 20, a residual of -20 is dropped.
        const __m256 keep = _mm256_and_ps(inside, _mm256_cmp_ps(_mm256_andnot_ps(sign, e), tol, _CMP_LT_OQ));
        const int counted = _mm256_movemask_ps(keep);
        if (counted == 0) continue;
        used += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(counted)));
        // The biweight is (1 - u^2)^2 with u = e / tol: a residual of 10 at tolerance 20 gives
        // 0.75^2 = 0.5625. Beyond the tolerance the formula rises again (u = 2 gives 9), so the
        // mask must clear those lanes.
        const __m256 u = _mm256_mul_ps(e, inverse_tol);
        const __m256 rest = _mm256_sub_ps(one, _mm256_mul_ps(u, u));
        const __m256 w8 = _mm256_and_ps(_mm256_mul_ps(rest, rest), keep);
        const __m256 d8 = _mm256_and_ps(diff, keep);
        // Eight floats widen to two groups of four doubles. As i is a multiple of eight, j is a
        // multiple of four and lane l keeps the samples whose index is l modulo 4, as total_avx2()
        // expects.
        for (int quad = 0; quad < 2; ++quad) {
            const std::size_t j = i + static_cast<std::size_t>(4 * quad);
            const __m256d w = _mm256_cvtps_pd(quad == 0 ? _mm256_castps256_ps128(w8) : _mm256_extractf128_ps(w8, 1));
            const __m256d d = _mm256_cvtps_pd(quad == 0 ? _mm256_castps256_ps128(d8) : _mm256_extractf128_ps(d8, 1));
            const __m256d j0 = _mm256_loadu_pd(&c.j0[j]), j1 = _mm256_loadu_pd(&c.j1[j]);
            const __m256d gx = _mm256_loadu_pd(&c.gx[j]), gy = _mm256_loadu_pd(&c.gy[j]);
            // Each factor is the weight times one Jacobian entry. The fifth entry is 1, so its
            // factor is w itself.
            const __m256d w0 = _mm256_mul_pd(w, j0), w1 = _mm256_mul_pd(w, j1);
            const __m256d w2 = _mm256_mul_pd(w, gx), w3 = _mm256_mul_pd(w, gy);
            // The triangle is stored by rows: 0 to 4 pair j0 with all five entries, 5 to 8 start
            // at j1 squared, 9 to 11 at gx squared, 12 and 13 at gy squared, and 14 is the sum of
            // weights.
            h[0] = _mm256_add_pd(h[0], _mm256_mul_pd(w0, j0));
            h[1] = _mm256_add_pd(h[1], _mm256_mul_pd(w0, j1));
            h[2] = _mm256_add_pd(h[2], _mm256_mul_pd(w0, gx));
            h[3] = _mm256_add_pd(h[3], _mm256_mul_pd(w0, gy));
            h[4] = _mm256_add_pd(h[4], w0);
            h[5] = _mm256_add_pd(h[5], _mm256_mul_pd(w1, j1));
            h[6] = _mm256_add_pd(h[6], _mm256_mul_pd(w1, gx));
            h[7] = _mm256_add_pd(h[7], _mm256_mul_pd(w1, gy));
            h[8] = _mm256_add_pd(h[8], w1);
            h[9] = _mm256_add_pd(h[9], _mm256_mul_pd(w2, gx));
            h[10] = _mm256_add_pd(h[10], _mm256_mul_pd(w2, gy));
            h[11] = _mm256_add_pd(h[11], w2);
            h[12] = _mm256_add_pd(h[12], _mm256_mul_pd(w3, gy));
            h[13] = _mm256_add_pd(h[13], w3);
            h[14] = _mm256_add_pd(h[14], w);
            r[0] = _mm256_add_pd(r[0], _mm256_mul_pd(w0, d));
            r[1] = _mm256_add_pd(r[1], _mm256_mul_pd(w1, d));
            r[2] = _mm256_add_pd(r[2], _mm256_mul_pd(w2, d));
            r[3] = _mm256_add_pd(r[3], _mm256_mul_pd(w3, d));
            r[4] = _mm256_add_pd(r[4], _mm256_mul_pd(w, d));
        }
    }
    Normal out;
    out.used = used;
    for (int q = 0; q < 15; ++q) out.h[q] = total_avx2(h[q]);
    for (int q = 0; q < 5; ++q) out.r[q] = total_avx2(r[q]);
    return out;
}

}  // namespace motion::detail

#endif
