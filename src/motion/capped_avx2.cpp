// The capped search's inner work on the AVX2 path: the samples placed four at a time in double
// precision, with the same operations as the plain loop (capped.cpp), and the capped sums of
// two rows of up to 16 offsets, or 32 offsets of one row, per register.
#include "motion/capped.hpp"

#include "core/simd.hpp"

#if PIXELSHROUD_HAS_AVX2
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace motion::detail {

namespace {

// The smaller and the larger of two sets of four signed 64-bit values.
PIXELSHROUD_AVX2 __m256i min_avx2(__m256i a, __m256i b) { return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi64(a, b)); }
PIXELSHROUD_AVX2 __m256i max_avx2(__m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, _mm256_cmpgt_epi64(a, b)); }

// round_half_away of four doubles: the value truncated, then stepped away from zero when the
// dropped fraction is at least one half; values of 2^52 and beyond are whole and stay. (A small
// negative value rounds to -0.0 here and +0.0 there, which nothing after tells apart.)
PIXELSHROUD_AVX2 __m256d round_half_away_avx2(__m256d v) {
    const __m256d t = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d frac = _mm256_sub_pd(v, t);
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d r = _mm256_blendv_pd(t, _mm256_add_pd(t, one), _mm256_cmp_pd(frac, _mm256_set1_pd(0.5), _CMP_GE_OQ));
    r = _mm256_blendv_pd(r, _mm256_sub_pd(t, one), _mm256_cmp_pd(frac, _mm256_set1_pd(-0.5), _CMP_LE_OQ));
    return r;
}

// clamp_to of four whole, finite doubles into [-coord_limit, coord_limit] as 64-bit integers:
// added to 1.5 * 2^52, a whole number below 2^51 in magnitude lands in the low bits exactly.
PIXELSHROUD_AVX2 __m256i to_coord_avx2(__m256d v) {
    const auto limit = static_cast<double>(coord_limit);
    const __m256d clamped = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-limit)), _mm256_set1_pd(limit));
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(clamped, magic)), _mm256_castpd_si256(magic));
}

// The low 64 bits of the product of four 64-bit values and a factor below 2^32.
PIXELSHROUD_AVX2 __m256i times_avx2(__m256i v, __m256i factor) {
    const __m256i low = _mm256_mul_epu32(v, factor);
    const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(v, 32), factor);
    return _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

PIXELSHROUD_AVX2 std::int64_t lowest_avx2(__m256i v) {
    alignas(32) std::int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
}

PIXELSHROUD_AVX2 std::int64_t highest_avx2(__m256i v) {
    alignas(32) std::int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

// The capped differences of 32 pixels to one sample value.
PIXELSHROUD_AVX2 __m256i capped_avx2(__m256i run, __m256i value) {
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(run, value), _mm256_subs_epu8(value, run));
    return _mm256_min_epu8(d, _mm256_set1_epi8(static_cast<char>(cap)));
}

// Adds 32 byte sums to 16-bit sums of 32 lanes. The unpacking works within each 128-bit half,
// so `low` holds bytes 0-7 and 16-23, `high` 8-15 and 24-31.
PIXELSHROUD_AVX2 void widen_avx2(__m256i bytes, __m256i& low, __m256i& high) {
    const __m256i zero = _mm256_setzero_si256();
    low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(bytes, zero));
    high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(bytes, zero));
}

// The 32 sums of widen_avx2 in the order of their pixels.
PIXELSHROUD_AVX2 void store_sums_avx2(__m256i low, __m256i high, std::uint16_t* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_permute2x128_si256(low, high, 0x31));
}

}  // namespace

PIXELSHROUD_AVX2 std::size_t place_avx2(std::span<const Sample> samples, const Placer& placer,
                                        const LevelScale& to_level, std::int64_t width, Placed& p) {
    const std::size_t n = samples.size();
    // The offsets' product needs a width below 2^32, and a level ever has one.
    if (width < 0 || width > std::numeric_limits<std::uint32_t>::max()) return 0;
    const __m256d ox = _mm256_set1_pd(placer.ox), oy = _mm256_set1_pd(placer.oy);
    const __m256d a = _mm256_set1_pd(placer.a), b = _mm256_set1_pd(placer.b);
    const __m256d inverse = _mm256_set1_pd(to_level.inverse), s = _mm256_set1_pd(static_cast<double>(to_level.s));
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256i row = _mm256_set1_epi64x(width);
    // The fields of four samples, 20 bytes apart.
    constexpr int stride = sizeof(Sample) / sizeof(float);
    static_assert(sizeof(Sample) == stride * sizeof(float));
    const __m128i fields = _mm_setr_epi32(0, stride, 2 * stride, 3 * stride);
    __m256i min_x = _mm256_set1_epi64x(p.min_x), max_x = _mm256_set1_epi64x(p.max_x);
    __m256i min_y = _mm256_set1_epi64x(p.min_y), max_y = _mm256_set1_epi64x(p.max_y);
    const __m128 lowest = _mm_setzero_ps(), highest = _mm_set1_ps(255.0f);
    bool integral = p.integral;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const float* first = &samples[i].dx;
        const __m256d dx = _mm256_cvtps_pd(_mm_i32gather_ps(first, fields, 4));
        const __m256d dy = _mm256_cvtps_pd(_mm_i32gather_ps(first + 1, fields, 4));
        const __m128 value = _mm_i32gather_ps(first + 4, fields, 4);
        // Placer::x and Placer::y, then LevelScale, operation by operation.
        __m256d fx = _mm256_sub_pd(_mm256_add_pd(ox, _mm256_mul_pd(a, dx)), _mm256_mul_pd(b, dy));
        __m256d fy = _mm256_add_pd(_mm256_add_pd(oy, _mm256_mul_pd(b, dx)), _mm256_mul_pd(a, dy));
        fx = _mm256_sub_pd(to_level.exact ? _mm256_mul_pd(fx, inverse) : _mm256_div_pd(fx, s), half);
        fy = _mm256_sub_pd(to_level.exact ? _mm256_mul_pd(fy, inverse) : _mm256_div_pd(fy, s), half);
        // An endless or undefined position is left to the plain loop, which marks it.
        const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(fx, fx), _mm256_setzero_pd(), _CMP_EQ_OQ),
                                             _mm256_cmp_pd(_mm256_sub_pd(fy, fy), _mm256_setzero_pd(), _CMP_EQ_OQ));
        if (_mm256_movemask_pd(finite) != 0xF) break;
        const __m256d rx = round_half_away_avx2(fx), ry = round_half_away_avx2(fy);
        // The residuals add up sample by sample, in the plain loop's order.
        alignas(32) double ex[4], ey[4];
        _mm256_store_pd(ex, _mm256_sub_pd(rx, fx));
        _mm256_store_pd(ey, _mm256_sub_pd(ry, fy));
        for (int l = 0; l < 4; ++l) {
            p.residual_x += ex[l];
            p.residual_y += ey[l];
        }
        const __m256i qx = to_coord_avx2(rx), qy = to_coord_avx2(ry);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&p.qx[i]), qx);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&p.qy[i]), qy);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&p.offset[i]), _mm256_add_epi64(times_avx2(qy, row), qx));
        _mm_storeu_ps(&p.value[i], value);
        // Whole values in 0 ... 255: those the integer conversion gives back unchanged.
        const __m128i whole = _mm_cvttps_epi32(value);
        const __m128 is_whole = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(value, lowest), _mm_cmple_ps(value, highest)),
                                           _mm_cmpeq_ps(value, _mm_cvtepi32_ps(whole)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&p.whole[i]), _mm_and_si128(whole, _mm_castps_si128(is_whole)));
        integral = integral && _mm_movemask_ps(is_whole) == 0xF;
        min_x = min_avx2(min_x, qx);
        max_x = max_avx2(max_x, qx);
        min_y = min_avx2(min_y, qy);
        max_y = max_avx2(max_y, qy);
    }
    p.integral = integral;
    p.min_x = lowest_avx2(min_x);
    p.max_x = highest_avx2(max_x);
    p.min_y = lowest_avx2(min_y);
    p.max_y = highest_avx2(max_y);
    return i;
}

PIXELSHROUD_AVX2 bool capped_rows_avx2(const Placed& p, const Level& level, std::int64_t ox0, std::int64_t oy0,
                                       std::size_t rows, std::size_t count, std::int32_t* sums) {
    const auto width = static_cast<std::int64_t>(level.width);
    const std::uint8_t* pixels = level.pixels.data();
    const std::size_t n = p.offset.size();
    // Runs of up to 16 offsets take two rows a register (an odd last row fills both halves and
    // keeps one), longer runs 32 offsets of one row.
    const bool paired = count <= 16;
    const std::size_t lanes = paired ? 16 : 32;
    const std::size_t padded = (count + lanes - 1) / lanes * lanes;
    // The widest read, of the sample furthest right and down, must stay inside the buffer.
    const std::int64_t end = (p.max_y + oy0 + static_cast<std::int64_t>(rows) - 1) * width + p.max_x + ox0 +
                             static_cast<std::int64_t>(padded);
    if (rows == 0 || end > static_cast<std::int64_t>(level.pixels.size())) return false;
    alignas(32) std::uint16_t part[32];
    for (std::size_t r = 0; r < rows; r += paired ? 2 : 1) {
        const std::int64_t origin = (oy0 + static_cast<std::int64_t>(r)) * width + ox0;
        const bool two = paired && r + 1 < rows;
        const std::int64_t below = two ? width : 0;
        for (std::size_t c = 0; c < padded; c += lanes) {
            // 16-bit lanes hold 2048 capped differences of at most 24 without overflowing, byte
            // lanes ten.
            for (std::size_t first = 0; first < n; first += 2048) {
                const std::size_t last = std::min(n, first + 2048);
                __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
                for (std::size_t i = first; i < last; i += per_byte) {
                    __m256i bytes = _mm256_setzero_si256();
                    // Unrolled, so that the speed of this loop does not hang on where the linker puts it.
#pragma GCC unroll 10
                    for (std::size_t k = i; k < std::min(last, i + per_byte); ++k) {
                        const std::uint8_t* at = pixels + (origin + p.offset[k] + static_cast<std::int64_t>(c));
                        const __m256i run =
                            paired ? _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(at + below),
                                                         reinterpret_cast<const __m128i*>(at))
                                   : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
                        const __m256i value = _mm256_broadcastsi128_si256(
                            _mm_load_si128(reinterpret_cast<const __m128i*>(p.splat[k].bytes)));
                        bytes = _mm256_add_epi8(bytes, capped_avx2(run, value));
                    }
                    widen_avx2(bytes, low, high);
                }
                store_sums_avx2(low, high, part);
                if (paired) {
                    for (std::size_t j = 0; j < count; ++j) sums[r * count + j] += part[j];
                    if (two)
                        for (std::size_t j = 0; j < count; ++j) sums[(r + 1) * count + j] += part[16 + j];
                } else {
                    for (std::size_t j = 0; j < lanes && c + j < count; ++j) sums[r * count + c + j] += part[j];
                }
            }
        }
    }
    return true;
}

}  // namespace motion::detail

#endif
