// Integer box filters over 4-byte pixels: the reduced copies of a frame, and the fit of a
// level rectangle into a model's input. Only the index tables use floating point, so the
// same input always gives the same bytes.
#include "vision/resample/resample.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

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

void half(const std::uint8_t* in, std::size_t width, std::size_t ow, std::size_t oh, std::uint8_t* out) {
    const std::size_t stride = width * bpp;
    for (std::size_t oy = 0; oy < oh; ++oy) {
        const std::uint8_t* r0 = in + 2 * oy * stride;
        const std::uint8_t* r1 = r0 + stride;
        std::uint8_t* o = out + oy * ow * bpp;
        for (std::size_t ox = 0; ox < ow; ++ox) {
            const std::uint32_t a = load(r0 + 8 * ox), b = load(r0 + 8 * ox + 4);
            const std::uint32_t c = load(r1 + 8 * ox), d = load(r1 + 8 * ox + 4);
            const std::uint32_t even = (a & lanes) + (b & lanes) + (c & lanes) + (d & lanes);
            const std::uint32_t odd =
                ((a >> 8) & lanes) + ((b >> 8) & lanes) + ((c >> 8) & lanes) + ((d >> 8) & lanes);
            store(o + ox * bpp, average(even, odd, 2));
        }
    }
}

void quarter(const std::uint8_t* in, std::size_t width, std::size_t ow, std::size_t oh, std::uint8_t* out) {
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
        }
    }
}

constexpr std::size_t empty = std::numeric_limits<std::size_t>::max();

// Sub-sample positions along one axis: out_n * m entries, each the level coordinate's byte
// offset (coordinate times `unit`), or `empty` past the crop's end or the level's edge.
void positions(std::vector<std::size_t>& table, std::size_t out_n, unsigned m, float scale, std::size_t start,
               std::size_t length, std::size_t limit, std::size_t unit) {
    table.resize(out_n * m);
    for (std::size_t k = 0; k < table.size(); ++k) {
        double at = static_cast<double>((static_cast<float>(k) + 0.5f) * scale / static_cast<float>(m));
        if (!(at >= 0.0)) at = 0.0;
        table[k] = empty;
        if (at < static_cast<double>(length)) {
            const std::size_t p = start + static_cast<std::size_t>(at);
            if (p < limit) table[k] = p * unit;
        }
    }
}

// How many leading output cells have all m of their sub-samples present.
std::size_t full_prefix(const std::vector<std::size_t>& table, unsigned m) {
    std::size_t n = 0;
    while ((n + 1) * m <= table.size() &&
           std::none_of(table.begin() + static_cast<std::ptrdiff_t>(n * m),
                        table.begin() + static_cast<std::ptrdiff_t>((n + 1) * m),
                        [](std::size_t e) { return e == empty; })) {
        ++n;
    }
    return n;
}

// One output row of cells whose sub-samples are all present; the loops unroll for a fixed m.
template <unsigned M>
void fit_full(const std::uint8_t* pixels, const std::size_t* rows, const std::size_t* cols, std::size_t count,
              std::uint8_t* o) {
    for (std::size_t ox = 0; ox < count; ++ox, cols += M, o += 3) {
        std::uint32_t b = 0, g = 0, r = 0;
        for (unsigned i = 0; i < M; ++i) {
            const std::uint8_t* row = pixels + rows[i];
            for (unsigned j = 0; j < M; ++j) {
                const std::uint8_t* p = row + cols[j];
                b += p[0];
                g += p[1];
                r += p[2];
            }
        }
        o[0] = static_cast<std::uint8_t>(r / (M * M));
        o[1] = static_cast<std::uint8_t>(g / (M * M));
        o[2] = static_cast<std::uint8_t>(b / (M * M));
    }
}

// Output cells some of whose sub-samples fall outside the crop: those count as black, the
// division still by m * m.
void fit_partial(const std::uint8_t* pixels, const std::size_t* rows, const std::size_t* cols, std::size_t from,
                 std::size_t to, unsigned m, std::uint8_t* row_out) {
    for (std::size_t ox = from; ox < to; ++ox) {
        std::uint32_t b = 0, g = 0, r = 0;
        for (unsigned i = 0; i < m; ++i) {
            if (rows[i] == empty) continue;
            for (unsigned j = 0; j < m; ++j) {
                const std::size_t col = cols[ox * m + j];
                if (col == empty) continue;
                const std::uint8_t* p = pixels + rows[i] + col;
                b += p[0];
                g += p[1];
                r += p[2];
            }
        }
        std::uint8_t* o = row_out + ox * 3;
        o[0] = static_cast<std::uint8_t>(r / (m * m));
        o[1] = static_cast<std::uint8_t>(g / (m * m));
        o[2] = static_cast<std::uint8_t>(b / (m * m));
    }
}

}  // namespace

Rect Source::crop(const Rect& display) const {
    const std::size_t x0 = std::min(display.x / factor, width - 1);
    const std::size_t y0 = std::min(display.y / factor, height - 1);
    const std::size_t w = std::clamp<std::size_t>(display.width / factor, 1, width - x0);
    const std::size_t h = std::clamp<std::size_t>(display.height / factor, 1, height - y0);
    return {x0, y0, w, h};
}

void downsample(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height, std::size_t factor,
                std::vector<std::uint8_t>& out) {
    out.clear();
    if (factor == 0 || width == 0) return;
    height = std::min(height, pixels.size() / bpp / width);
    const std::size_t ow = width / factor, oh = height / factor;
    out.resize(ow * oh * bpp, 255);
    if (out.empty()) return;
    switch (factor) {
        case 2: half(pixels.data(), width, ow, oh, out.data()); break;
        case 4: quarter(pixels.data(), width, ow, oh, out.data()); break;
        default: any_factor(pixels.data(), width, factor, ow, oh, out.data()); break;
    }
}

float resample(std::span<const std::uint8_t> pixels, std::size_t stride_width, const Rect& crop, std::size_t out_w,
               std::size_t out_h, std::vector<std::uint8_t>& out) {
    const float across = static_cast<float>(crop.width) / static_cast<float>(out_w);
    const float down = static_cast<float>(crop.height) / static_cast<float>(out_h);
    const float scale = down > across ? down : across;  // a NaN ratio leaves the width's
    const float up = std::ceil(scale);
    const unsigned m = !(up >= 1.0f) ? 1u : up >= 4.0f ? 4u : static_cast<unsigned>(up);

    // Every output byte is written below, so a buffer of the right size needs no clearing.
    const std::size_t bytes = out_w * out_h * 3;
    if (out.size() != bytes) {
        out.clear();
        out.resize(bytes, 0);
    }
    if (bytes == 0) return scale;

    const std::size_t stride = stride_width * bpp;
    const std::size_t level_rows = stride == 0 ? 0 : pixels.size() / stride;
    std::vector<std::size_t> cols, rows;
    positions(cols, out_w, m, scale, crop.x, crop.width, stride_width, bpp);
    positions(rows, out_h, m, scale, crop.y, crop.height, level_rows, stride);
    const std::size_t full_cols = full_prefix(cols, m);

    for (std::size_t oy = 0; oy < out_h; ++oy) {
        const std::size_t* row = rows.data() + oy * m;
        std::uint8_t* o = out.data() + oy * out_w * 3;
        const bool full_row = std::none_of(row, row + m, [](std::size_t e) { return e == empty; });
        std::size_t done = 0;
        if (full_row) {
            switch (m) {
                case 1: fit_full<1>(pixels.data(), row, cols.data(), full_cols, o); break;
                case 2: fit_full<2>(pixels.data(), row, cols.data(), full_cols, o); break;
                case 3: fit_full<3>(pixels.data(), row, cols.data(), full_cols, o); break;
                default: fit_full<4>(pixels.data(), row, cols.data(), full_cols, o); break;
            }
            done = full_cols;
        }
        fit_partial(pixels.data(), row, cols.data(), done, out_w, m, o);
    }
    return scale;
}

}  // namespace vision::resample
