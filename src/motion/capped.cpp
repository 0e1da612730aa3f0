// The capped search's inner work in plain code and SSE2: the samples placed under a pose and
// the capped sums over rows of offsets, with the AVX2 forms (capped_avx2.cpp) taken where the
// kernels' path is AVX2.
#include "motion/capped.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/simd.hpp"

namespace motion::detail {

LevelScale::LevelScale(float scale) : s(scale), exact(false), inverse(1.0 / scale) {
    int exponent = 0;
    exact = std::frexp(scale, &exponent) == 0.5f;
}

Placed place(std::span<const Sample> samples, Point centre, float s, const Sim& pose, std::int64_t width) {
    const Placer placer(centre, pose);
    const LevelScale to_level(s);
    const std::size_t n = samples.size();
    Placed p;
    p.qx.resize(n);
    p.qy.resize(n);
    p.offset.resize(n);
    p.whole.resize(n);
    p.value.resize(n);
    p.min_x = p.min_y = std::numeric_limits<std::int64_t>::max();
    p.max_x = p.max_y = std::numeric_limits<std::int64_t>::min();
    std::size_t i = 0;
#if PIXELSHROUD_HAS_AVX2
    if (core::simd::use_avx2()) i = place_avx2(samples, placer, to_level, width, p);
#endif
    for (; i < n; ++i) {
        const Sample& smp = samples[i];
        const double fx = to_level(placer.x(smp));
        const double fy = to_level(placer.y(smp));
        if (!std::isfinite(fx) || !std::isfinite(fy)) p.finite = false;
        const double rx = round_half_away(fx);
        const double ry = round_half_away(fy);
        p.residual_x += rx - fx;
        p.residual_y += ry - fy;
        const std::int64_t qx = clamp_to(rx, -coord_limit, coord_limit);
        const std::int64_t qy = clamp_to(ry, -coord_limit, coord_limit);
        p.qx[i] = qx;
        p.qy[i] = qy;
        // Wrapping arithmetic: the offset is used only where every sample lies inside the level.
        p.offset[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(qy) * static_cast<std::uint64_t>(width) +
                                                static_cast<std::uint64_t>(qx));
        p.value[i] = smp.value;
        if (smp.value >= 0 && smp.value <= 255 && smp.value == static_cast<float>(static_cast<std::int32_t>(smp.value))) {
            p.whole[i] = static_cast<std::int32_t>(smp.value);
        } else {
            p.integral = false;
        }
        p.min_x = std::min(p.min_x, qx);
        p.max_x = std::max(p.max_x, qx);
        p.min_y = std::min(p.min_y, qy);
        p.max_y = std::max(p.max_y, qy);
    }
    if (p.integral) {
        p.splat.resize(n);
        for (std::size_t k = 0; k < n; ++k) std::fill_n(p.splat[k].bytes, 16, static_cast<std::uint8_t>(p.whole[k]));
    }
    return p;
}

namespace {

// The sums of one row: one contiguous pass over the pixels per sample, 16 offsets at a time
// where the vector unit allows.
void capped_row(const Placed& p, const Level& level, std::int64_t ox0, std::int64_t oy, std::size_t count,
                std::int32_t* sums) {
    std::fill_n(sums, count, 0);
    const std::uint8_t* pixels = level.pixels.data();
    const std::int64_t origin = oy * static_cast<std::int64_t>(level.width) + ox0;
    const std::size_t n = p.offset.size();
#if defined(__SSE2__)
    constexpr std::size_t lanes = 16;
    const std::size_t padded = (count + lanes - 1) / lanes * lanes;
    // The widest read, of the sample furthest right and down, must stay inside the buffer.
    const std::int64_t end =
        (p.max_y + oy) * static_cast<std::int64_t>(level.width) + p.max_x + ox0 + static_cast<std::int64_t>(padded);
    if (end <= static_cast<std::int64_t>(level.pixels.size())) {
        const __m128i cap_bytes = _mm_set1_epi8(static_cast<char>(cap));
        const __m128i zero = _mm_setzero_si128();
        alignas(16) std::uint16_t part[lanes];
        for (std::size_t c = 0; c < padded; c += lanes) {
            // 16-bit lanes hold 2048 capped differences of at most 24 without overflowing, byte
            // lanes ten.
            for (std::size_t first = 0; first < n; first += 2048) {
                const std::size_t last = std::min(n, first + 2048);
                __m128i low = zero, high = zero;
                for (std::size_t i = first; i < last; i += per_byte) {
                    __m128i bytes = zero;
                    // Unrolled, so that the speed of this loop does not hang on where the linker puts it.
#pragma GCC unroll 10
                    for (std::size_t k = i; k < std::min(last, i + per_byte); ++k) {
                        const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                            pixels + (origin + p.offset[k] + static_cast<std::int64_t>(c))));
                        const __m128i value = _mm_load_si128(reinterpret_cast<const __m128i*>(p.splat[k].bytes));
                        const __m128i d = _mm_or_si128(_mm_subs_epu8(run, value), _mm_subs_epu8(value, run));
                        bytes = _mm_add_epi8(bytes, _mm_min_epu8(d, cap_bytes));
                    }
                    low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
                    high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
                }
                _mm_store_si128(reinterpret_cast<__m128i*>(part), low);
                _mm_store_si128(reinterpret_cast<__m128i*>(part + 8), high);
                for (std::size_t j = 0; j < lanes && c + j < count; ++j) sums[c + j] += part[j];
            }
        }
        return;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* row = pixels + (origin + p.offset[i]);
        const std::int32_t v = p.whole[i];
        for (std::size_t j = 0; j < count; ++j) {
            sums[j] += std::min(std::abs(static_cast<std::int32_t>(row[j]) - v), cap);
        }
    }
}

}  // namespace

void capped_rows(const Placed& p, const Level& level, std::int64_t ox0, std::int64_t oy0, std::size_t rows,
                 std::size_t count, std::vector<std::int32_t>& sums) {
    sums.assign(rows * count, 0);
#if PIXELSHROUD_HAS_AVX2
    if (core::simd::use_avx2() && capped_rows_avx2(p, level, ox0, oy0, rows, count, sums.data())) return;
#endif
    for (std::size_t r = 0; r < rows; ++r) {
        capped_row(p, level, ox0, oy0 + static_cast<std::int64_t>(r), count, sums.data() + r * count);
    }
}

}  // namespace motion::detail
