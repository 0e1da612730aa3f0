// Integer box filters over 4-byte pixels: the reduced copies of a frame, and the fit of a
// level rectangle into a model's input. Only the index tables use floating point, so the
// same input always gives the same bytes.
#include "vision/resample/resample.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/simd.hpp"

#if PIXELSHROUD_HAS_AVX2
#include <immintrin.h>
#endif

namespace vision::resample {

namespace {

constexpr std::size_t bpp = 4;  // bytes per level pixel

// Two channels of a pixel word kept apart in 16-bit lanes, so that up to 257 pixels can be
// summed per lane without a carry reaching the next channel.
constexpr std::uint32_t lanes = 0x00FF00FFu;
constexpr std::uint32_t alpha_bits = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;

std::uint32_t load(const std::uint8_t* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

void store(std::uint8_t* p, std::uint32_t word) { std::memcpy(p, &word, sizeof word); }

// The block sums of channels 0 and 2 (`even`) and 1 and 3 (`odd`) divided by 2^shift,
// reassembled into one pixel with alpha 255. Truncating each lane is exactly the integer
// division of its sum.
std::uint32_t average(std::uint32_t even, std::uint32_t odd, unsigned shift) {
    return ((even >> shift) & lanes) | (((odd >> shift) & lanes) << 8) | alpha_bits;
}

#if defined(__SSE2__)
// Four output pixels of the half-size copy from eight pixels of two rows, in byte lanes
// throughout. The pixels are split into even and odd columns (shuffles are the scarce kind
// of instruction here: four per four pixels), then each byte's truncated average of four is
// built from rounding-up averages of two: with u, v the truncated averages of the two pairs
// and c1, c2 the bits those dropped, sum / 4 = (u + v + (c1 & c2)) / 2, truncated. Starts at
// output pixel ox and returns where it stopped.
std::size_t half_sse2(const std::uint8_t* r0, const std::uint8_t* r1, std::size_t ox, std::size_t ow, std::uint8_t* o) {
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const auto load = [](const std::uint8_t* p) {
        return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    };
    const auto evens = [](__m128 a, __m128 b) { return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))); };
    const auto odds = [](__m128 a, __m128 b) { return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))); };
    for (; ox + 4 <= ow; ox += 4) {
        const __m128 a0 = load(r0 + 8 * ox), a1 = load(r0 + 8 * ox + 16);
        const __m128 b0 = load(r1 + 8 * ox), b1 = load(r1 + 8 * ox + 16);
        const __m128i ea = evens(a0, a1), oa = odds(a0, a1), eb = evens(b0, b1), ob = odds(b0, b1);
        // _mm_avg_epu8 rounds up; taking the dropped bit off again truncates.
        const __m128i c1 = _mm_and_si128(_mm_xor_si128(ea, oa), ones);
        const __m128i u = _mm_sub_epi8(_mm_avg_epu8(ea, oa), c1);
        const __m128i c2 = _mm_and_si128(_mm_xor_si128(eb, ob), ones);
        const __m128i v = _mm_sub_epi8(_mm_avg_epu8(eb, ob), c2);
        const __m128i down = _mm_andnot_si128(_mm_and_si128(c1, c2), _mm_and_si128(_mm_xor_si128(u, v), ones));
        const __m128i pixel = _mm_sub_epi8(_mm_avg_epu8(u, v), down);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + ox * bpp), _mm_or_si128(pixel, alpha));
    }
    return ox;
}
#endif

#if PIXELSHROUD_HAS_AVX2
// The SSE2 form eight output pixels at a time. Its shuffles stay within each 128-bit half, so
// the pixels come out in the order 0, 1, 4, 5, 2, 3, 6, 7 and one step across the halves puts
// them back.
PIXELSHROUD_AVX2 std::size_t half_avx2(const std::uint8_t* r0, const std::uint8_t* r1, std::size_t ox, std::size_t ow,
                                       std::uint8_t* o) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (; ox + 8 <= ow; ox += 8) {
        const __m256 a0 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 8 * ox)));
        const __m256 a1 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 8 * ox + 32)));
        const __m256 b0 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 8 * ox)));
        const __m256 b1 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 8 * ox + 32)));
        const __m256i ea = _mm256_castps_si256(_mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i oa = _mm256_castps_si256(_mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i eb = _mm256_castps_si256(_mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i ob = _mm256_castps_si256(_mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i c1 = _mm256_and_si256(_mm256_xor_si256(ea, oa), ones);
        const __m256i u = _mm256_sub_epi8(_mm256_avg_epu8(ea, oa), c1);
        const __m256i c2 = _mm256_and_si256(_mm256_xor_si256(eb, ob), ones);
        const __m256i v = _mm256_sub_epi8(_mm256_avg_epu8(eb, ob), c2);
        const __m256i down =
            _mm256_andnot_si256(_mm256_and_si256(c1, c2), _mm256_and_si256(_mm256_xor_si256(u, v), ones));
        const __m256i pixel = _mm256_permute4x64_epi64(_mm256_sub_epi8(_mm256_avg_epu8(u, v), down), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + ox * bpp), _mm256_or_si256(pixel, alpha));
    }
    return ox;
}
#endif

void half(const std::uint8_t* in, std::size_t width, std::size_t ow, std::size_t oh, std::uint8_t* out) {
    const std::size_t stride = width * bpp;
    [[maybe_unused]] const bool avx2 = core::simd::use_avx2();
    for (std::size_t oy = 0; oy < oh; ++oy) {
        const std::uint8_t* r0 = in + 2 * oy * stride;
        const std::uint8_t* r1 = r0 + stride;
        std::uint8_t* o = out + oy * ow * bpp;
        std::size_t ox = 0;
#if PIXELSHROUD_HAS_AVX2
        if (avx2) ox = half_avx2(r0, r1, ox, ow, o);
#endif
#if defined(__SSE2__)
        ox = half_sse2(r0, r1, ox, ow, o);
#endif
        for (; ox < ow; ++ox) {
            const std::uint32_t a = load(r0 + 8 * ox), b = load(r0 + 8 * ox + 4);
            const std::uint32_t c = load(r1 + 8 * ox), d = load(r1 + 8 * ox + 4);
            const std::uint32_t even = (a & lanes) + (b & lanes) + (c & lanes) + (d & lanes);
            const std::uint32_t odd =
                ((a >> 8) & lanes) + ((b >> 8) & lanes) + ((c >> 8) & lanes) + ((d >> 8) & lanes);
            store(o + ox * bpp, average(even, odd, 2));
        }
    }
}

// The quarter-size copy, written once and compiled for SSE2 and for AVX2, whose wider lanes
// the compiler vectorises the same loops to.
PIXELSHROUD_KERNEL_BODY void quarter(const std::uint8_t* in, std::size_t width, std::size_t ow, std::size_t oh,
                                     std::uint8_t* out) {
    const std::size_t stride = width * bpp;
    for (std::size_t oy = 0; oy < oh; ++oy) {
        const std::uint8_t* top = in + 4 * oy * stride;
        std::uint8_t* o = out + oy * ow * bpp;
        for (std::size_t ox = 0; ox < ow; ++ox) {
            std::uint32_t even = 0, odd = 0;
            for (std::size_t y = 0; y < 4; ++y) {
                const std::uint8_t* p = top + y * stride + 16 * ox;
                for (std::size_t x = 0; x < 4; ++x) {
                    const std::uint32_t w = load(p + 4 * x);
                    even += w & lanes;
                    odd += (w >> 8) & lanes;
                }
            }
            store(o + ox * bpp, average(even, odd, 4));
        }
    }
}

void quarter_sse2(const std::uint8_t* in, std::size_t width, std::size_t ow, std::size_t oh, std::uint8_t* out) {
    quarter(in, width, ow, oh, out);
}

#if PIXELSHROUD_HAS_AVX2
PIXELSHROUD_AVX2 void quarter_avx2(const std::uint8_t* in, std::size_t width, std::size_t ow, std::size_t oh,
                                   std::uint8_t* out) {
    quarter(in, width, ow, oh, out);
}
#endif

void any_factor(const std::uint8_t* in, std::size_t width, std::size_t factor, std::size_t ow, std::size_t oh,
                std::uint8_t* out) {
    const std::size_t stride = width * bpp;
    const std::uint32_t area = static_cast<std::uint32_t>(factor * factor);
    for (std::size_t oy = 0; oy < oh; ++oy) {
        for (std::size_t ox = 0; ox < ow; ++ox) {
            std::uint32_t sum[3] = {0, 0, 0};
            for (std::size_t y = oy * factor; y < oy * factor + factor; ++y) {
                const std::uint8_t* p = in + y * stride + ox * factor * bpp;
                for (std::size_t x = 0; x < factor; ++x, p += bpp) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            std::uint8_t* o = out + (oy * ow + ox) * bpp;
            for (std::size_t c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(sum[c] / area);
            o[3] = 255;
        }
    }
}

constexpr std::size_t empty = std::numeric_limits<std::size_t>::max();

// Sub-sample positions along one axis: out_n * m entries, each the level coordinate times
// `unit`, or `empty` past the crop's end or the level's edge.
void positions(std::size_t* table, std::size_t out_n, unsigned m, float scale, std::size_t start,
               std::size_t length, std::size_t limit, std::size_t unit) {
    for (std::size_t k = 0; k < out_n * m; ++k) {
        double at = static_cast<double>((static_cast<float>(k) + 0.5f) * scale / static_cast<float>(m));
        if (!(at >= 0.0)) at = 0.0;
        table[k] = empty;
        if (at < static_cast<double>(length)) {
            const std::size_t p = start + static_cast<std::size_t>(at);
            if (p < limit) table[k] = p * unit;
        }
    }
}

bool present(std::size_t entry) { return entry != empty; }

// How many leading output cells have all m of their sub-samples present.
std::size_t full_prefix(const std::size_t* table, std::size_t cells, unsigned m) {
    std::size_t n = 0;
    while (n < cells && std::all_of(table + n * m, table + (n + 1) * m, present)) ++n;
    return n;
}

// Column sums of one output row: per level pixel, its four bytes summed over the row's
// present sub-sample rows, in 16-bit lanes (at most 4 x 255 each).
void sum_rows(const std::uint8_t* const* rows, std::size_t count, std::size_t bytes, std::uint16_t* sums) {
    const std::uint8_t* a = rows[0];
    switch (count) {
        case 1:
            for (std::size_t i = 0; i < bytes; ++i) sums[i] = a[i];
            break;
        case 2:
            for (std::size_t i = 0; i < bytes; ++i) sums[i] = static_cast<std::uint16_t>(a[i] + rows[1][i]);
            break;
        case 3:
            for (std::size_t i = 0; i < bytes; ++i)
                sums[i] = static_cast<std::uint16_t>(a[i] + rows[1][i] + rows[2][i]);
            break;
        default:
            for (std::size_t i = 0; i < bytes; ++i)
                sums[i] = static_cast<std::uint16_t>(a[i] + rows[1][i] + rows[2][i] + rows[3][i]);
            break;
    }
}

// A pixel's four column sums as one word: lanes of 16 bits that add without carries for up
// to 16 sub-samples of 255.
std::uint64_t lanes_at(const std::uint16_t* sums) {
    std::uint64_t word;
    std::memcpy(&word, sums, sizeof word);
    return word;
}

// The lane of channel c (0 blue, 1 green, 2 red) of such a word.
constexpr unsigned lane_shift(unsigned c) { return std::endian::native == std::endian::little ? 16 * c : 48 - 16 * c; }

void put(std::uint8_t* o, std::uint64_t total, unsigned divisor) {
    o[0] = static_cast<std::uint8_t>(((total >> lane_shift(2)) & 0xFFFF) / divisor);
    o[1] = static_cast<std::uint8_t>(((total >> lane_shift(1)) & 0xFFFF) / divisor);
    o[2] = static_cast<std::uint8_t>(((total >> lane_shift(0)) & 0xFFFF) / divisor);
}

// The sum of a cell's m column sub-samples, those past the crop counting as black.
std::uint64_t cell_total(const std::uint16_t* sums, const std::size_t* cols, unsigned m) {
    std::uint64_t total = 0;
    for (unsigned j = 0; j < m; ++j) {
        if (present(cols[j])) total += lanes_at(sums + cols[j]);
    }
    return total;
}

// The fit's output as red, green, blue bytes, rows packed.
struct ByteCells {
    std::uint8_t* data;
    std::size_t row_bytes;
    std::size_t rows;

    std::uint8_t* row(std::size_t oy) const { return data + oy * row_bytes; }
    void black_all() const { std::memset(data, 0, row_bytes * rows); }
    void copy_previous(std::size_t oy) const { std::memcpy(row(oy), row(oy - 1), row_bytes); }
    void black_row(std::size_t oy) const { std::memset(row(oy), 0, row_bytes); }

    // One sub-sample per output pixel (the crop is no larger than the output): a plain copy
    // of the sampled pixels, reordered to red, green, blue.
    void nearest(std::size_t oy, const std::uint8_t* level_row, const std::size_t* cols, std::size_t out_w) const {
        std::uint8_t* o = row(oy);
        for (std::size_t ox = 0; ox < out_w; ++ox, o += 3) {
            if (!present(cols[ox])) {
                o[0] = o[1] = o[2] = 0;
                continue;
            }
            const std::uint8_t* p = level_row + cols[ox];
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
        }
    }

    // Output cells whose m column sub-samples are all present; the loop unrolls for a fixed m.
    template <unsigned M>
    void full(std::size_t oy, const std::uint16_t* sums, const std::size_t* cols, std::size_t count) const {
        std::uint8_t* o = row(oy);
        for (std::size_t ox = 0; ox < count; ++ox, cols += M, o += 3) {
            std::uint64_t total = 0;
            for (unsigned j = 0; j < M; ++j) total += lanes_at(sums + cols[j]);
            put(o, total, M * M);
        }
    }

    // Output cells with sub-samples past the crop: those count as black, the division still by m * m.
    void partial(std::size_t oy, const std::uint16_t* sums, const std::size_t* cols, std::size_t from, std::size_t to,
                 unsigned m) const {
        std::uint8_t* o = row(oy);
        for (std::size_t ox = from; ox < to; ++ox) put(o + ox * 3, cell_total(sums, cols + ox * m, m), m * m);
    }
};

// The fit's output as three planes of unit values (red, then green, then blue), each the
// byte ByteCells writes there turned into unit_values[byte].
struct PlaneCells {
    float* red;
    std::size_t out_w;
    std::size_t plane;

    float* at(std::size_t channel, std::size_t oy) const { return red + channel * plane + oy * out_w; }
    void black_all() const { std::fill(red, red + 3 * plane, 0.0f); }
    void copy_previous(std::size_t oy) const {
        for (std::size_t c = 0; c < 3; ++c) std::memcpy(at(c, oy), at(c, oy - 1), out_w * sizeof(float));
    }
    void black_row(std::size_t oy) const {
        for (std::size_t c = 0; c < 3; ++c) std::fill(at(c, oy), at(c, oy) + out_w, 0.0f);
    }

    void nearest(std::size_t oy, const std::uint8_t* level_row, const std::size_t* cols, std::size_t) const {
        float* r = at(0, oy);
        float* g = at(1, oy);
        float* b = at(2, oy);
        for (std::size_t ox = 0; ox < out_w; ++ox) {
            if (!present(cols[ox])) {
                r[ox] = g[ox] = b[ox] = 0.0f;
                continue;
            }
            const std::uint8_t* p = level_row + cols[ox];
            r[ox] = unit_values[p[2]];
            g[ox] = unit_values[p[1]];
            b[ox] = unit_values[p[0]];
        }
    }

    void put_cell(float* r, float* g, float* b, std::size_t ox, std::uint64_t total, unsigned divisor) const {
        r[ox] = unit_values[((total >> lane_shift(2)) & 0xFFFF) / divisor];
        g[ox] = unit_values[((total >> lane_shift(1)) & 0xFFFF) / divisor];
        b[ox] = unit_values[((total >> lane_shift(0)) & 0xFFFF) / divisor];
    }

    template <unsigned M>
    void full(std::size_t oy, const std::uint16_t* sums, const std::size_t* cols, std::size_t count) const {
        float* r = at(0, oy);
        float* g = at(1, oy);
        float* b = at(2, oy);
        std::size_t ox = 0;
#if defined(__SSE2__)
        ox = full_sse2<M>(sums, cols, count, r, g, b);
        cols += ox * M;
#endif
        for (; ox < count; ++ox, cols += M) {
            std::uint64_t total = 0;
            for (unsigned j = 0; j < M; ++j) total += lanes_at(sums + cols[j]);
            put_cell(r, g, b, ox, total, M * M);
        }
    }

    void partial(std::size_t oy, const std::uint16_t* sums, const std::size_t* cols, std::size_t from, std::size_t to,
                 unsigned m) const {
        float* r = at(0, oy);
        float* g = at(1, oy);
        float* b = at(2, oy);
        for (std::size_t ox = from; ox < to; ++ox) put_cell(r, g, b, ox, cell_total(sums, cols + ox * m, m), m * m);
    }

#if defined(__SSE2__)
    // Four cells at a time: their sums side by side, divided in 16-bit lanes, turned from
    // pixels into channels and divided by 255 in single precision, which gives exactly the
    // quotients unit_values holds. Returns the cells done.
    template <unsigned M>
    static std::size_t full_sse2(const std::uint16_t* sums, const std::size_t* cols, std::size_t count, float* r,
                                 float* g, float* b) {
        static_assert(M >= 2 && M <= 4);
        const auto cell = [sums](const std::size_t* c) {
            __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + c[0]));
            for (unsigned j = 1; j < M; ++j) {
                t = _mm_add_epi16(t, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + c[j])));
            }
            return t;
        };
        const auto divide = [](__m128i t) {
            if constexpr (M == 2) return _mm_srli_epi16(t, 2);
            else if constexpr (M == 4) return _mm_srli_epi16(t, 4);
            // Sums of nine samples reach 2295, below which (x * 7282) >> 16 is exactly x / 9.
            else return _mm_mulhi_epu16(t, _mm_set1_epi16(7282));
        };
        const __m128i zero = _mm_setzero_si128();
        const __m128 full_scale = _mm_set1_ps(255.0f);
        const auto unit = [&](__m128i v) { return _mm_div_ps(_mm_cvtepi32_ps(v), full_scale); };
        std::size_t ox = 0;
        for (; ox + 4 <= count; ox += 4, cols += 4 * M) {
            // Blue, green, red, alpha of cells 0 and 1, then of cells 2 and 3.
            const __m128i a = divide(_mm_unpacklo_epi64(cell(cols), cell(cols + M)));
            const __m128i c = divide(_mm_unpacklo_epi64(cell(cols + 2 * M), cell(cols + 3 * M)));
            const __m128i lo = _mm_unpacklo_epi16(a, c), hi = _mm_unpackhi_epi16(a, c);
            const __m128i blue_green = _mm_unpacklo_epi16(lo, hi);  // four blues, four greens
            const __m128i red_alpha = _mm_unpackhi_epi16(lo, hi);   // four reds, four alphas
            _mm_storeu_ps(r + ox, unit(_mm_unpacklo_epi16(red_alpha, zero)));
            _mm_storeu_ps(g + ox, unit(_mm_unpackhi_epi16(blue_green, zero)));
            _mm_storeu_ps(b + ox, unit(_mm_unpacklo_epi16(blue_green, zero)));
        }
        return ox;
    }
#endif
};

// The sampling shared by both outputs: the sub-sample tables of the fit, the column sums of
// each output row and which cells they feed. `cells` holds room for out_w x out_h cells.
float fit_scale(const Rect& crop, std::size_t out_w, std::size_t out_h) {
    const float across = static_cast<float>(crop.width) / static_cast<float>(out_w);
    const float down = static_cast<float>(crop.height) / static_cast<float>(out_h);
    return down > across ? down : across;  // a NaN ratio leaves the width's
}

template <class Cells>
float fit(std::span<const std::uint8_t> pixels, std::size_t stride_width, const Rect& crop, std::size_t out_w,
          std::size_t out_h, const Cells& cells) {
    const float scale = fit_scale(crop, out_w, out_h);
    const float up = std::ceil(scale);
    const unsigned m = !(up >= 1.0f) ? 1u : up >= 4.0f ? 4u : static_cast<unsigned>(up);
    if (out_w == 0 || out_h == 0) return scale;

    // The two index tables share one allocation: columns first (level column numbers), then
    // rows (byte offsets of level rows).
    const std::size_t stride = stride_width * bpp;
    const std::size_t level_rows = stride == 0 ? 0 : pixels.size() / stride;
    std::vector<std::size_t> tables((out_w + out_h) * m);
    std::size_t* const cols = tables.data();
    std::size_t* const rows = cols + out_w * m;
    positions(cols, out_w, m, scale, crop.x, crop.width, stride_width, 1);
    positions(rows, out_h, m, scale, crop.y, crop.height, level_rows, stride);

    // Columns become offsets from the first column sampled: bytes into a level row, which are
    // also indices into the 16-bit column sums.
    std::size_t first = empty, last = 0;
    for (std::size_t k = 0; k < out_w * m; ++k) {
        if (!present(cols[k])) continue;
        first = std::min(first, cols[k]);
        last = std::max(last, cols[k]);
    }
    if (first == empty) {
        cells.black_all();
        return scale;
    }
    for (std::size_t k = 0; k < out_w * m; ++k) {
        if (present(cols[k])) cols[k] = (cols[k] - first) * bpp;
    }
    const std::size_t span_bytes = (last - first + 1) * bpp;
    const std::size_t full_cols = full_prefix(cols, out_w, m);
    std::vector<std::uint16_t> sums(m > 1 ? span_bytes : 0);

    for (std::size_t oy = 0; oy < out_h; ++oy) {
        const std::size_t* row = rows + oy * m;
        // An enlarged crop samples the same level rows for several output rows in turn.
        if (oy > 0 && std::equal(row, row + m, row - m)) {
            cells.copy_previous(oy);
            continue;
        }
        const std::uint8_t* sampled[4];
        std::size_t count = 0;
        for (unsigned i = 0; i < m; ++i) {
            if (present(row[i])) sampled[count++] = pixels.data() + row[i] + first * bpp;
        }
        if (count == 0) {
            cells.black_row(oy);
            continue;
        }
        if (m == 1) {
            cells.nearest(oy, sampled[0], cols, out_w);
            continue;
        }
        sum_rows(sampled, count, span_bytes, sums.data());
        switch (m) {
            case 2: cells.template full<2>(oy, sums.data(), cols, full_cols); break;
            case 3: cells.template full<3>(oy, sums.data(), cols, full_cols); break;
            default: cells.template full<4>(oy, sums.data(), cols, full_cols); break;
        }
        cells.partial(oy, sums.data(), cols, full_cols, out_w, m);
    }
    return scale;
}

}  // namespace

core::Status Source::check() const {
    if (width == 0 || height == 0 || factor == 0) {
        return core::fail(fmt::format("the {} x {} screen level (factor {}) is empty", width, height, factor),
                          core::ErrorKind::invalid_data);
    }
    if (pixels.size() / 4 / width < height) {
        return core::fail(fmt::format("the {} x {} screen level holds only {} bytes", width, height, pixels.size()),
                          core::ErrorKind::invalid_data);
    }
    return {};
}

Rect Source::crop(const Rect& display) const {
    const std::size_t x0 = std::min(display.x / factor, width - 1);
    const std::size_t y0 = std::min(display.y / factor, height - 1);
    const std::size_t w = std::clamp<std::size_t>(display.width / factor, 1, width - x0);
    const std::size_t h = std::clamp<std::size_t>(display.height / factor, 1, height - y0);
    return {x0, y0, w, h};
}

void downsample(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height, std::size_t factor,
                std::vector<std::uint8_t>& out) {
    if (factor == 0 || width == 0) {
        out.clear();
        return;
    }
    height = std::min(height, pixels.size() / bpp / width);
    const std::size_t ow = width / factor, oh = height / factor;
    // Every byte, alpha included, is written below, so a buffer of the right size is kept as it is.
    const std::size_t bytes = ow * oh * bpp;
    if (out.size() != bytes) {
        out.clear();
        out.resize(bytes, 255);
    }
    if (out.empty()) return;
    switch (factor) {
        case 2: half(pixels.data(), width, ow, oh, out.data()); break;
        case 4:
#if PIXELSHROUD_HAS_AVX2
            if (core::simd::use_avx2()) {
                quarter_avx2(pixels.data(), width, ow, oh, out.data());
                break;
            }
#endif
            quarter_sse2(pixels.data(), width, ow, oh, out.data());
            break;
        default: any_factor(pixels.data(), width, factor, ow, oh, out.data()); break;
    }
}

float resample(std::span<const std::uint8_t> pixels, std::size_t stride_width, const Rect& crop, std::size_t out_w,
               std::size_t out_h, std::vector<std::uint8_t>& out) {
    // Every output byte is written, so a buffer of the right size needs no clearing.
    const std::size_t bytes = out_w * 3 * out_h;
    if (out.size() != bytes) {
        out.clear();
        out.resize(bytes, 0);
    }
    return fit(pixels, stride_width, crop, out_w, out_h, ByteCells{out.data(), out_w * 3, out_h});
}

float resample_planes(std::span<const std::uint8_t> pixels, std::size_t stride_width, const Rect& crop,
                      std::size_t out_w, std::size_t out_h, std::span<float> planes) {
    const std::size_t plane = out_w * out_h;
    if (planes.size() < 3 * plane) return fit_scale(crop, out_w, out_h);
    return fit(pixels, stride_width, crop, out_w, out_h, PlaneCells{planes.data(), out_w, plane});
}

}  // namespace vision::resample
