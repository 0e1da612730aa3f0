// The styles that show the captured frame as block means: Pixelate, Crt, Thermal, Posterize
// and the Ascii characters, with the block grid they all start from and the thermal palette.
#include "canvas/styles.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "canvas/styles_detail.hpp"

namespace canvas {

using namespace detail;

namespace {

// Writes one cell pixel per block: each grid row's pixels are built once and copied into
// every canvas row of it.
void paint_cells(PixelView v, Region r, const Blocks& b, const std::vector<u32>& cells) {
    std::vector<u32> row(static_cast<std::size_t>(r.right - r.left));
    u32 built = std::numeric_limits<u32>::max();
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        const u32 base = b.rows[static_cast<std::size_t>(y)];
        if (base != built) {
            for (std::int32_t x = r.left; x < r.right; ++x)
                row[static_cast<std::size_t>(x - r.left)] =
                    cells[base + b.columns[static_cast<std::size_t>(x)]];
            built = base;
        }
        std::memcpy(v.row(y) + r.left, row.data(), row.size() * sizeof(u32));
    }
}

u32 luminance(const Bgr& c) { return (299u * c.r + 587u * c.g + 114u * c.b) / 1000u; }

// Adds `rows` frame rows of `n` bytes each, starting at `p` and `stride` bytes apart, into one
// sum per byte: the vertical half of the block sums, a plain loop the compiler vectorises.
template <typename Sum>
void add_rows(const std::uint8_t* p, std::size_t stride, std::int64_t rows, std::size_t n, Sum* sums) {
    std::fill(sums, sums + n, Sum{0});
    for (std::int64_t y = 0; y < rows; ++y, p += stride)
        for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<Sum>(sums[i] + p[i]);
}

}  // namespace

void detail::pixelate_into(PixelView v, Region r, std::span<const std::uint8_t> frame, std::int32_t s) {
    const Blocks b = Blocks::create(frame, v.width, v.height, s, r, 0);
    paint_cells(v, r, b, cell_pixels(b, [](const Bgr& c) { return opaque(c.b, c.g, c.r); }));
}

void detail::paint_crt(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    const Blocks b = Blocks::create(frame, v.width, v.height, size_in(look.pixel_size, 3, 1024), r, 0);
    // lut[dark row][boosted channel][value]
    std::array<std::array<std::array<std::uint8_t, 256>, 2>, 2> lut{};
    for (int d = 0; d < 2; ++d)
        for (int boosted = 0; boosted < 2; ++boosted)
            for (u32 c = 0; c < 256; ++c)
                lut[d][boosted][c] = static_cast<std::uint8_t>(
                    sat8((boosted ? 1.15f : 0.62f) * static_cast<float>(c) * (d ? 0.45f : 1.0f) + 6.0f));
    // A row depends only on its grid row and on being dark, so each grid row builds at most
    // its plain and its dark row once and copies them.
    const std::size_t n = static_cast<std::size_t>(r.right - r.left);
    std::array<std::vector<u32>, 2> built{std::vector<u32>(n), std::vector<u32>(n)};
    std::array<u32, 2> built_for{std::numeric_limits<u32>::max(), std::numeric_limits<u32>::max()};
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        const std::size_t d = y % 4 == 3 ? 1 : 0;
        const u32 base = b.rows[static_cast<std::size_t>(y)];
        std::vector<u32>& row = built[d];
        if (built_for[d] != base) {
            const auto& l = lut[d];
            int phase = r.left % 3;  // 0 boosts red, 1 green, 2 blue
            for (std::int32_t x = r.left; x < r.right; ++x) {
                const Bgr& c = b.colours[base + b.columns[static_cast<std::size_t>(x)]];
                row[static_cast<std::size_t>(x - r.left)] = opaque(l[phase == 2][c.b], l[phase == 1][c.g], l[phase == 0][c.r]);
                if (++phase == 3) phase = 0;
            }
            built_for[d] = base;
        }
        std::memcpy(v.row(y) + r.left, row.data(), n * sizeof(u32));
    }
}

void detail::paint_thermal(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    const Blocks b = Blocks::create(frame, v.width, v.height, size_in(look.pixel_size, 3, 1024), r, 0);
    const auto& lut = thermal_lut();
    paint_cells(v, r, b, cell_pixels(b, [&](const Bgr& c) {
                    const Bgr& t = lut[luminance(c)];
                    return opaque(t.b, t.g, t.r);
                }));
}

void detail::paint_posterize(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    const std::int32_t s = std::max(static_cast<std::int32_t>(std::min(look.pixel_size, 1024u)) / 2, 3);
    const Blocks b = Blocks::create(frame, v.width, v.height, s, r, 0);
    paint_cells(v, r, b, cell_pixels(b, [](const Bgr& c) {
                    return opaque((c.b >> 6) * 85u, (c.g >> 6) * 85u, (c.r >> 6) * 85u);
                }));
}

const std::array<Bgr, 256>& thermal_lut() {
    static const std::array<Bgr, 256> lut = [] {
        constexpr float stops[5][3] = {
            {10, 6, 40}, {90, 20, 140}, {220, 40, 70}, {250, 170, 30}, {255, 250, 210}};
        std::array<Bgr, 256> out{};
        for (int i = 0; i < 256; ++i) {
            const float a = static_cast<float>(i) / 255.0f * 4.0f;
            const int j = std::min(static_cast<int>(a), 3);
            const float t = a - static_cast<float>(j);
            u32 c[3];
            for (int k = 0; k < 3; ++k) c[k] = sat8(stops[j][k] + (stops[j + 1][k] - stops[j][k]) * t);
            out[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(c[2]),
                                                static_cast<std::uint8_t>(c[1]),
                                                static_cast<std::uint8_t>(c[0])};
        }
        return out;
    }();
    return lut;
}

Blocks Blocks::create(std::span<const std::uint8_t> frame, std::int32_t w, std::int32_t h,
                      std::int32_t size, Region region, std::int32_t margin) {
    const std::int64_t s = std::max(size, 1);
    const std::int64_t gx0 = std::max<std::int64_t>(std::int64_t{region.left} - margin, 0) / s;
    const std::int64_t gx1 = (std::min<std::int64_t>(w, std::int64_t{region.right} + margin) - 1) / s;
    const std::int64_t gy0 = region.top / s;
    const std::int64_t gy1 = (region.bottom - 1) / s;
    const std::size_t ncols = static_cast<std::size_t>(gx1 - gx0 + 1);
    const std::size_t nrows = static_cast<std::size_t>(gy1 - gy0 + 1);
    const Frame f{frame.data(), w};

    // Each grid row sums its frame rows byte by byte first (alpha too, which keeps the loop
    // plain), then each cell adds up its columns of those sums. 16-bit sums hold up to 257 rows.
    const std::int64_t px0 = gx0 * s;
    const std::int64_t px1 = std::min<std::int64_t>(w, (gx1 + 1) * s);
    const std::size_t n = static_cast<std::size_t>(px1 - px0) * 4;
    const bool narrow = s <= 257;
    std::vector<std::uint16_t> sums16(narrow ? n : 0);
    std::vector<u32> sums32(narrow ? 0 : n);
    // Truncated means by a reciprocal: the half added before scaling keeps the product of any
    // sum below 2^32 clear of the integers on either side by far more than a double's error.
    const double full = 1.0 / static_cast<double>(s * s);
    Blocks b;
    b.colours.resize(ncols * nrows);
    for (std::size_t gr = 0; gr < nrows; ++gr) {
        const std::int64_t ry0 = (gy0 + static_cast<std::int64_t>(gr)) * s;
        const std::int64_t ry1 = std::min<std::int64_t>(h, ry0 + s);
        const std::uint8_t* p = f.at(px0, ry0);
        const std::size_t stride = static_cast<std::size_t>(w) * 4;
        if (narrow) add_rows(p, stride, ry1 - ry0, n, sums16.data());
        else add_rows(p, stride, ry1 - ry0, n, sums32.data());
        for (std::size_t gc = 0; gc < ncols; ++gc) {
            const std::int64_t cx0 = (gx0 + static_cast<std::int64_t>(gc)) * s;
            const std::int64_t cx1 = std::min<std::int64_t>(w, cx0 + s);
            u32 sum[3] = {0, 0, 0};
            const std::size_t i0 = static_cast<std::size_t>(cx0 - px0) * 4;
            const std::size_t i1 = static_cast<std::size_t>(cx1 - px0) * 4;
            for (std::size_t i = i0; i < i1; i += 4)
                for (std::size_t c = 0; c < 3; ++c) sum[c] += narrow ? sums16[i + c] : sums32[i + c];
            const std::int64_t count = (cx1 - cx0) * (ry1 - ry0);
            const double inv = count == s * s ? full : 1.0 / static_cast<double>(count);
            auto mean = [&](u32 v) { return static_cast<std::uint8_t>((static_cast<double>(v) + 0.5) * inv); };
            b.colours[gr * ncols + gc] = {mean(sum[0]), mean(sum[1]), mean(sum[2])};
        }
    }
    b.columns.resize(static_cast<std::size_t>(w));
    for (std::int64_t x = 0; x < w; ++x)
        b.columns[static_cast<std::size_t>(x)] = static_cast<u32>(std::clamp(x / s, gx0, gx1) - gx0);
    b.rows.resize(static_cast<std::size_t>(h));
    for (std::int64_t y = 0; y < h; ++y)
        b.rows[static_cast<std::size_t>(y)] =
            static_cast<u32>((std::clamp(y / s, gy0, gy1) - gy0) * static_cast<std::int64_t>(ncols));
    return b;
}

char16_t ascii_char(std::uint32_t luminance) {
    constexpr std::u16string_view ramp = u" .:-=+*#%@";
    return ramp[std::min<std::size_t>((std::size_t{luminance} * 10) >> 8, ramp.size() - 1)];
}

std::vector<AsciiLine> ascii_lines(const Blocks& blocks, Region region, std::int32_t cell) {
    std::vector<AsciiLine> lines;
    const std::int32_t c = std::max(cell, 1);
    const std::int32_t xs = region.left / c * c;
    const std::int32_t ys = region.top / c * c;
    const std::int32_t per_line = (region.right - xs + c - 1) / c;
    const std::int32_t count = (region.bottom - ys + c - 1) / c;
    for (std::int32_t line = 0; line < count; ++line) {
        AsciiLine l{xs, ys + line * c, {}};
        for (std::int32_t n = 0; n < per_line; ++n)
            l.chars.push_back(ascii_char(luminance(blocks.at(xs + n * c, l.y))));
        lines.push_back(std::move(l));
    }
    return lines;
}

}  // namespace canvas
