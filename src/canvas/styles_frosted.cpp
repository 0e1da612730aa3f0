// The Frosted style: the frame blurred on a half-resolution grid with running sums, tinted
// pale, sampled with a hashed offset per 2 x 2 square and grained. The whole style is written
// once and compiled for SSE2 and for AVX2, whose wider lanes the same loops vectorise to; both
// give the same bytes, as every step is integer or single float arithmetic without fused
// multiply-adds.
#include "canvas/styles.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "canvas/styles_detail.hpp"
#include "core/simd.hpp"

namespace canvas {

using namespace detail;

namespace {

// The remainder of 32-bit values by a divisor of 2..2^31 fixed for a whole call, exact for
// every 32-bit dividend, in 32-bit steps only so that loops over many values vectorise.
class FastMod {
  public:
    explicit FastMod(u32 d) : d_(d) {
        while ((u64{1} << shift_) < d) ++shift_;
        m_ = static_cast<u32>(((u64{1} << 32) * ((u64{1} << shift_) - d)) / d + 1);
    }
    u32 operator()(u32 a) const {
        const u32 t = static_cast<u32>((u64{m_} * a) >> 32);
        return a - ((t + ((a - t) >> 1)) >> (shift_ - 1)) * d_;
    }

  private:
    u32 d_;
    u32 m_ = 0;
    u32 shift_ = 0;
};

// The frosted glass's half-resolution grid: cell (i, j) is frame pixel (ax0 + 2i, ay0 + 2j).
struct FrostGrid {
    const std::uint8_t* first;  // the frame pixel of cell (0, 0)
    std::size_t row_bytes;      // from one grid row to the next in the frame
    std::size_t cols;
    std::size_t rows;
    std::size_t r;              // blur radius in cells
    // 1 / n for every window size n up to 2r + 1. Truncated means of window sums (at most
    // 2049 × 255) without a division: adding a half before scaling by the reciprocal keeps the
    // float product on the right side of every integer, as the half is far wider than the
    // float's error.
    std::vector<float> inverse;

    static std::uint8_t mean(u32 sum, float inv) {
        return static_cast<std::uint8_t>((static_cast<float>(sum) + 0.5f) * inv);
    }
    // Cells whose window lies wholly inside the row or column, all with 2r + 1 cells.
    std::pair<std::size_t, std::size_t> middle(std::size_t count) const {
        const std::size_t lo = std::min(r, count);
        return {lo, count > r ? std::max(count - r, lo) : lo};
    }
    float inverse_at(std::size_t i, std::size_t count) const {
        return inverse[std::min(count, i + r + 1) - (i > r ? i - r : 0)];
    }
};

// Horizontal means of each grid row into `across`, four bytes a cell (the fourth is 0). While
// a window holds at most 257 cells its sums fit 16 bits, so the four bytes of a cell ride as
// 16-bit lanes of one 64-bit value and one running sum serves them all: adding the entering
// cell's lanes less the leaving cell's cannot carry between lanes in the end, as every lane's
// true result is a window sum. The row is padded with r + 1 empty cells before and r after.
PIXELSHROUD_KERNEL_BODY void frost_across(const FrostGrid& g, std::uint8_t* across) {
    const std::size_t cols = g.cols;
    const std::size_t r = g.r;
    const auto [mid0, mid1] = g.middle(cols);
    const float inv_full = g.inverse[2 * r + 1];
    if (r <= 128) {
        std::vector<std::uint16_t> packed((cols + 2 * r + 1) * 4, 0);
        std::vector<std::uint16_t> window(cols * 4);
        std::vector<u32> even(cols);
        const auto* even_bytes = reinterpret_cast<const std::uint8_t*>(even.data());
        for (std::size_t j = 0; j < g.rows; ++j) {
            // The row's cells side by side first, then widened: two plain loops.
            const std::uint8_t* src = g.first + j * g.row_bytes;
            for (std::size_t i = 0; i < cols; ++i) even[i] = load_pixel(src + i * 8);
            std::uint16_t* cell = packed.data() + (r + 1) * 4;
            for (std::size_t e = 0; e < cols * 4; ++e) cell[e] = even_bytes[e];
            u64 sum = 0;
            for (std::size_t i = 0; i < std::min(r, cols); ++i) {
                u64 lanes;
                std::memcpy(&lanes, cell + i * 4, 8);
                sum += lanes;
            }
            for (std::size_t i = 0; i < cols; ++i) {
                u64 in, out;
                std::memcpy(&in, packed.data() + (i + 2 * r + 1) * 4, 8);
                std::memcpy(&out, packed.data() + i * 4, 8);
                sum += in - out;
                std::memcpy(window.data() + i * 4, &sum, 8);
            }
            std::uint8_t* dst = across + j * cols * 4;
            for (std::size_t e = mid0 * 4; e < mid1 * 4; ++e) dst[e] = FrostGrid::mean(window[e], inv_full);
            auto edge = [&](std::size_t i) {
                const float inv = g.inverse_at(i, cols);
                for (std::size_t c = 0; c < 4; ++c) dst[i * 4 + c] = FrostGrid::mean(window[i * 4 + c], inv);
            };
            for (std::size_t i = 0; i < mid0; ++i) edge(i);
            for (std::size_t i = mid1; i < cols; ++i) edge(i);
        }
        return;
    }
    // Wider windows: one running sum per byte.
    for (std::size_t j = 0; j < g.rows; ++j) {
        const std::uint8_t* src = g.first + j * g.row_bytes;
        std::uint8_t* dst = across + j * cols * 4;
        std::array<u32, 4> sum{};
        for (std::size_t i = 0; i < std::min(r, cols); ++i)
            for (std::size_t c = 0; c < 4; ++c) sum[c] += src[i * 8 + c];
        for (std::size_t i = 0; i < cols; ++i) {
            if (i + r < cols)
                for (std::size_t c = 0; c < 4; ++c) sum[c] += src[(i + r) * 8 + c];
            if (i > r)
                for (std::size_t c = 0; c < 4; ++c) sum[c] -= src[(i - r - 1) * 8 + c];
            const float inv = g.inverse_at(i, cols);
            for (std::size_t c = 0; c < 4; ++c) dst[i * 4 + c] = FrostGrid::mean(sum[c], inv);
        }
    }
}

// Vertical means of `across` with running sums per column, each tinted as it is made: 66 % of
// the picture over a pale blue-white, less the 10 that the grain adds back, and an opaque
// fourth byte. Sum is 16 bits while a window holds at most 257 cells.
template <typename Sum>
PIXELSHROUD_KERNEL_BODY void frost_down(const FrostGrid& g, const std::uint8_t* across, std::uint8_t* tinted) {
    constexpr std::array<float, 4> keep{0.66f, 0.66f, 0.66f, 0.0f};
    constexpr std::array<float, 4> add{85.0f, 80.24f, 80.24f, 265.0f};
    const std::size_t n = g.cols * 4;
    std::vector<Sum> sum(n, 0);
    std::size_t hi = std::min(g.rows, g.r + 1);
    for (std::size_t j = 0; j < hi; ++j)
        for (std::size_t e = 0; e < n; ++e) sum[e] = static_cast<Sum>(sum[e] + across[j * n + e]);
    for (std::size_t j = 0; j < g.rows; ++j) {
        const float inv = g.inverse_at(j, g.rows);
        std::uint8_t* dst = tinted + j * n;
        for (std::size_t i = 0; i < g.cols; ++i)
            for (std::size_t c = 0; c < 4; ++c) {
                const auto mean = static_cast<std::int32_t>((static_cast<float>(sum[i * 4 + c]) + 0.5f) * inv);
                dst[i * 4 + c] =
                    static_cast<std::uint8_t>(static_cast<std::int32_t>(keep[c] * static_cast<float>(mean) + add[c]) - 10);
            }
        if (j + g.r + 1 < g.rows) {
            const std::uint8_t* in = across + (j + g.r + 1) * n;
            for (std::size_t e = 0; e < n; ++e) sum[e] = static_cast<Sum>(sum[e] + in[e]);
        }
        if (j >= g.r) {
            const std::uint8_t* out = across + (j - g.r) * n;
            for (std::size_t e = 0; e < n; ++e) sum[e] = static_cast<Sum>(sum[e] - out[e]);
        }
    }
}

PIXELSHROUD_KERNEL_BODY void frost(PixelView v, Region reg, std::span<const std::uint8_t> frame, const Look& look,
                                    std::vector<std::byte>& scratch) {
    const std::int32_t w = v.width;
    const std::int32_t h = v.height;
    const std::int32_t s = size_in(look.pixel_size, 6, 1024);
    const std::int32_t r = s / 2;
    const std::int32_t m = s + s / 2;
    const std::int32_t ax0 = std::max(reg.left - m, 0) & ~1;
    const std::int32_t ax1 = std::min(w, reg.right + m);
    const std::int32_t ay0 = std::max(reg.top - m, 0) & ~1;
    const std::int32_t ay1 = std::min(h, reg.bottom + m);
    const std::size_t rr = static_cast<std::size_t>(r);
    // At least one cell each way: the region is not empty and lies inside the canvas.
    FrostGrid g{Frame{frame.data(), w}.at(ax0, ay0), static_cast<std::size_t>(w) * 8,
                static_cast<std::size_t>(std::max((ax1 - ax0 + 1) / 2, 1)),
                static_cast<std::size_t>(std::max((ay1 - ay0 + 1) / 2, 1)), rr,
                std::vector<float>(2 * rr + 2)};
    for (std::size_t n = 1; n < g.inverse.size(); ++n) g.inverse[n] = 1.0f / static_cast<float>(n);
    const std::size_t cols = g.cols;
    const std::size_t rows = g.rows;

    // The two half-resolution planes in the canvas's reused working memory, four bytes a cell
    // (the fourth rides along so that every loop runs over whole cells): the horizontal means,
    // then the vertical means already tinted.
    std::vector<std::byte> buf = std::move(scratch);
    buf.resize(cols * rows * 8);
    auto* across = reinterpret_cast<std::uint8_t*>(buf.data());
    std::uint8_t* tinted = across + cols * rows * 4;
    frost_across(g, across);
    if (rr <= 128) frost_down<std::uint16_t>(g, across, tinted);
    else frost_down<u32>(g, across, tinted);

    // Pixels: each 2 x 2 square shares one hash, giving its sample offsets and four grains;
    // both rows of a square row are worked out together, over whole squares from column X0.
    const FastMod reach(static_cast<u32>(2 * r + 1));
    const std::int32_t hx0 = reg.left >> 1;
    const std::size_t squares = static_cast<std::size_t>(std::max(((reg.right - 1) >> 1) - hx0 + 1, 1));
    const std::int32_t X0 = 2 * hx0;
    const std::size_t span = 2 * squares;
    // Cell column of the sample column X0 + u - r, and cell row offset of the sample row
    // y0 - 1 + t - r, both clamped into the working area and the grid.
    std::vector<u32> cell_col(span + 2 * rr);
    for (std::size_t u = 0; u < cell_col.size(); ++u) {
        const std::int32_t sx = std::clamp(X0 + static_cast<std::int32_t>(u) - r, ax0, ax1 - 1);
        cell_col[u] = static_cast<u32>(std::min(static_cast<std::size_t>((sx - ax0) >> 1), cols - 1));
    }
    std::vector<u32> cell_row(static_cast<std::size_t>(reg.bottom - reg.top) + 2 * rr + 2);
    for (std::size_t t = 0; t < cell_row.size(); ++t) {
        const std::int32_t sy = std::clamp(reg.top - 1 + static_cast<std::int32_t>(t) - r, ay0, ay1 - 1);
        cell_row[t] = static_cast<u32>(std::min(static_cast<std::size_t>((sy - ay0) >> 1), rows - 1) * cols);
    }
    std::vector<u32> off_x(squares), off_y(squares);
    std::vector<std::uint16_t> low(squares), high(squares);
    std::array<std::vector<u32>, 2> sample{std::vector<u32>(span), std::vector<u32>(span)};
    // Per pixel the grain in its three colour bytes, as 16-bit pairs (n | n << 8, n).
    std::array<std::vector<std::uint16_t>, 2> noise{std::vector<std::uint16_t>(2 * span),
                                                    std::vector<std::uint16_t>(2 * span)};
    for (std::int32_t hy = reg.top >> 1; hy <= (reg.bottom - 1) >> 1; ++hy) {
        const u32 vy = static_cast<u32>(hy) * ky;
        for (std::size_t k = 0; k < squares; ++k) {
            const u32 a = mix32(vy ^ (static_cast<u32>(hx0) + static_cast<u32>(k)) * kx);
            off_x[k] = reach(a);
            off_y[k] = reach(a >> 11);
            low[k] = static_cast<std::uint16_t>(a);
            high[k] = static_cast<std::uint16_t>(a >> 16);
        }
        // Grain p of a square, for row p >> 1 and column p & 1, is the top 10 bits of the hash
        // turned left by 7p + 5, mod 21; the four bit fields are cut from the hash's two halves
        // so that everything runs in 16 bits.
        for (std::size_t k = 0; k < squares; ++k) {
            const std::uint16_t lo = low[k], hi = high[k];
            const std::uint16_t n0 = static_cast<std::uint16_t>(((hi >> 1) & 1023) % 21);
            const std::uint16_t n1 = static_cast<std::uint16_t>((((lo >> 10) | (hi << 6)) & 1023) % 21);
            const std::uint16_t n2 = static_cast<std::uint16_t>(((lo >> 3) & 1023) % 21);
            const std::uint16_t n3 = static_cast<std::uint16_t>((((lo & 63) << 4) | (hi >> 12)) % 21);
            noise[0][4 * k] = static_cast<std::uint16_t>(n0 | n0 << 8);
            noise[0][4 * k + 1] = n0;
            noise[0][4 * k + 2] = static_cast<std::uint16_t>(n1 | n1 << 8);
            noise[0][4 * k + 3] = n1;
            noise[1][4 * k] = static_cast<std::uint16_t>(n2 | n2 << 8);
            noise[1][4 * k + 1] = n2;
            noise[1][4 * k + 2] = static_cast<std::uint16_t>(n3 | n3 << 8);
            noise[1][4 * k + 3] = n3;
        }
        const u32* rows_at = cell_row.data() + (2 * hy - (reg.top - 1));
        for (std::size_t k = 0; k < squares; ++k) {
            const u32* at = cell_col.data() + off_x[k] + 2 * k;
            const u32 c0 = at[0], c1 = at[1];
            const u32 r0 = rows_at[off_y[k]], r1 = rows_at[off_y[k] + 1];
            sample[0][2 * k] = load_pixel(tinted + std::size_t{4} * (r0 + c0));
            sample[0][2 * k + 1] = load_pixel(tinted + std::size_t{4} * (r0 + c1));
            sample[1][2 * k] = load_pixel(tinted + std::size_t{4} * (r1 + c0));
            sample[1][2 * k + 1] = load_pixel(tinted + std::size_t{4} * (r1 + c1));
        }
        for (std::int32_t y = std::max(2 * hy, reg.top); y < std::min(2 * hy + 2, reg.bottom); ++y) {
            // Tint plus grain, saturating per byte (the lesser of the byte and 255 less the
            // grain, plus the grain); the opaque fourth byte stays 255. Blue is at least
            // 0.66 × 0 + 85 - 10, so no pixel can be the key colour.
            const auto* in = reinterpret_cast<const std::uint8_t*>(sample[y & 1].data());
            const auto* add = reinterpret_cast<const std::uint8_t*>(noise[y & 1].data());
            auto* out = reinterpret_cast<std::uint8_t*>(v.row(y) + X0);
            for (std::size_t e = static_cast<std::size_t>(reg.left - X0) * 4; e < static_cast<std::size_t>(reg.right - X0) * 4; ++e)
                out[e] = static_cast<std::uint8_t>(std::min(in[e], static_cast<std::uint8_t>(255 - add[e])) + add[e]);
        }
    }
    scratch = std::move(buf);
}

void frost_sse2(PixelView v, Region reg, std::span<const std::uint8_t> frame, const Look& look,
                std::vector<std::byte>& scratch) {
    frost(v, reg, frame, look, scratch);
}

#if PIXELSHROUD_HAS_AVX2
PIXELSHROUD_AVX2 void frost_avx2(PixelView v, Region reg, std::span<const std::uint8_t> frame, const Look& look,
                                 std::vector<std::byte>& scratch) {
    frost(v, reg, frame, look, scratch);
}
#endif

}  // namespace

void detail::paint_frosted(PixelView v, Region reg, std::span<const std::uint8_t> frame, const Look& look,
                           std::vector<std::byte>& scratch) {
#if PIXELSHROUD_HAS_AVX2
    if (core::simd::use_avx2()) return frost_avx2(v, reg, frame, look, scratch);
#endif
    frost_sse2(v, reg, frame, look, scratch);
}

}  // namespace canvas
