// The thirteen censor styles. Nine compute a coarse or distorted picture of the captured frame
// under the region, four paint generated patterns; every animated one hashes the look's clock
// with pixel and band coordinates, so a frame's pixels depend on nothing else.
#include "canvas/styles.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace canvas {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Spread x, y and time values before hashing.
constexpr u32 kx = 0x9e3779b1u;
constexpr u32 ky = 0x85ebca77u;
constexpr u32 kt = 0xc2b2ae35u;

// A float clamped to 0..255 and truncated; NaN gives 0.
inline u32 sat8(float f) {
    if (!(f > 0.0f)) return 0;
    if (f >= 255.0f) return 255;
    return static_cast<u32>(f);
}

// The remainder of 32-bit values by a divisor fixed for a whole call, without a division per
// pixel (exact for every 32-bit dividend).
__extension__ typedef unsigned __int128 u128;
class FastMod {
  public:
    explicit FastMod(u32 d) : m_(std::numeric_limits<u64>::max() / d + 1), d_(d) {}
    u32 operator()(u32 a) const {
        const u64 low = m_ * a;
        return static_cast<u32>((static_cast<u128>(low) * d_) >> 64);
    }

  private:
    u64 m_;
    u32 d_;
};

// Pixel size of the look clamped to lo..hi.
std::int32_t size_in(std::uint32_t ps, std::uint32_t lo, std::uint32_t hi) {
    return static_cast<std::int32_t>(std::clamp(ps, lo, hi));
}

struct Frame {
    const std::uint8_t* p;
    std::int32_t w;
    const std::uint8_t* at(std::int64_t x, std::int64_t y) const {
        return p + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                    static_cast<std::size_t>(x)) * 4;
    }
};

// The rolling bright band, dark lines and flicker shared by Scanlines and SignalLoss.
float band_boost(std::int32_t h, u32 ms, std::int32_t y) {
    const float c = static_cast<float>(h + 180) * (static_cast<float>(ms % 3200) / 3200.0f) - 90.0f;
    const float d = std::fabs(static_cast<float>(y) - c);
    return d < 90.0f ? 1.0f + 0.22f * (1.0f - d / 90.0f) : 1.0f;
}
bool dark_row(u32 ms, std::int32_t y) {
    const u32 phase = (ms / 110) % 3;
    return (static_cast<u32>(y) + 3 - phase) % 3 == 2;
}
u32 flicker(u32 ms) {
    const u32 q = (ms / 100) * kx;
    return ((q ^ (q >> 15)) % 7) + 94;
}

// Writes one cell pixel per block: each grid row's pixels are built once and copied into
// every canvas row of it.
void paint_cells(PixelView v, Region r, const Blocks& b, const std::vector<u32>& cells) {
    std::vector<u32> row(static_cast<std::size_t>(r.x1 - r.x0));
    u32 built = std::numeric_limits<u32>::max();
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const u32 base = b.rows[static_cast<std::size_t>(y)];
        if (base != built) {
            for (std::int32_t x = r.x0; x < r.x1; ++x)
                row[static_cast<std::size_t>(x - r.x0)] =
                    cells[base + b.columns[static_cast<std::size_t>(x)]];
            built = base;
        }
        std::memcpy(v.row(y) + r.x0, row.data(), row.size() * sizeof(u32));
    }
}

template <typename F>
std::vector<u32> cell_pixels(const Blocks& b, F colour) {
    std::vector<u32> cells(b.colours.size());
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = colour(b.colours[i]);
    return cells;
}

u32 luminance(const Bgr& c) { return (299u * c.r + 587u * c.g + 114u * c.b) / 1000u; }

void pixelate_into(PixelView v, Region r, std::span<const std::uint8_t> frame, std::int32_t s) {
    const Blocks b = Blocks::create(frame, v.width, v.height, s, r, 0);
    paint_cells(v, r, b, cell_pixels(b, [](const Bgr& c) { return opaque(c.b, c.g, c.r); }));
}

void paint_static(PixelView v, Region r, u32 ms) {
    const u32 t = (ms / 16) * kt;
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        std::uint32_t* row = v.row(y);
        const u32 vy = static_cast<u32>(y) * ky ^ t;
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
            u32 h = vy ^ (static_cast<u32>(x) * kx);
            h ^= h >> 15;
            h *= 0x2c1b3c6du;
            h ^= h >> 12;
            const u32 gray = (h % 200) + 40;
            row[x] = 0xFF000000u | gray << 16 | gray << 8 | gray;
        }
    }
}

void paint_hazard(PixelView v, Region r) {
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        std::uint32_t* row = v.row(y);
        u32 phase = static_cast<u32>(r.x0 + y) % 28;
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
            row[x] = phase < 14 ? 0xFF000000u : 0xFFFFCC00u;
            if (++phase == 28) phase = 0;
        }
    }
}

void paint_scanlines(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    pixelate_into(v, r, frame, size_in(look.pixel_size, 2, 1024));
    const u32 k = flicker(look.ms);
    std::array<std::uint8_t, 256> lut{};
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const float f = band_boost(v.height, look.ms, y) * (dark_row(look.ms, y) ? 0.55f : 1.0f) *
                        static_cast<float>(k) / 100.0f;
        for (u32 c = 0; c < 256; ++c) lut[c] = static_cast<std::uint8_t>(sat8(static_cast<float>(c) * f));
        std::uint32_t* row = v.row(y);
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
            const u32 p = row[x];
            row[x] = opaque(lut[p & 0xFF], lut[(p >> 8) & 0xFF], lut[(p >> 16) & 0xFF]);
        }
    }
}

void paint_glitch(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    const std::int32_t s = size_in(look.pixel_size, 4, 1024);
    const std::int32_t o = std::max(s / 2, 3);
    const std::int32_t m = 2 * s;
    const Blocks b = Blocks::create(frame, v.width, v.height, s, r, o + m);
    const u32 t = look.ms / 120;
    const std::int32_t last = v.width - 1;
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const u32 band = static_cast<u32>(y) / 12;
        std::int32_t shift = 0;
        if (mix32((t * 7) ^ (band * 31)) % 100 >= 79)
            shift = static_cast<std::int32_t>(mix32(band ^ (t * 13)) % static_cast<u32>(2 * m + 1)) - m;
        std::uint32_t* row = v.row(y);
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
            const std::int32_t sx = x + shift;
            const u32 c0 = b.at(std::clamp(sx - o, 0, last), y).b;
            const u32 c1 = b.at(std::clamp(sx, 0, last), y).g;
            const u32 c2 = b.at(std::clamp(sx + o, 0, last), y).r;
            row[x] = opaque(c0, c1, c2);
        }
    }
}

struct SignalCell {
    u32 mask = 0;
    std::int64_t dx = 0;
    std::int64_t dy = 0;
};

void paint_signal_loss(PixelView v, Region r, std::span<const std::uint8_t> frame,
                       const Look& look) {
    const std::int32_t w = v.width;
    const std::int32_t h = v.height;
    const std::int32_t s = size_in(look.pixel_size, 4, 1024);
    const u32 t90 = look.ms / 90;
    const u32 t120 = look.ms / 120;
    const Frame f{frame.data(), w};

    const SignalBands sb_all = signal_bands(w, h, t90);
    const std::vector<SignalBand>& bands = sb_all.bands;
    const std::vector<std::int32_t>& band_start = sb_all.starts;
    const std::vector<u32>& row_band = sb_all.row_band;

    const std::array<std::int32_t, 3> snap_len{4 * s, 9 * s, 18 * s};
    std::array<std::vector<std::int32_t>, 3> snap;
    for (std::size_t l = 0; l < 3; ++l) {
        snap[l].resize(static_cast<std::size_t>(w));
        for (std::int32_t x = 0; x < w; ++x)
            snap[l][static_cast<std::size_t>(x)] = (x / snap_len[l]) * snap_len[l];
    }

    const std::vector<u32> cols = signal_runs(static_cast<u32>(w), t90, 3073, 7u * s, 22u * s);
    const std::vector<u32> rows = signal_runs(static_cast<u32>(h), t90, 2830, 4u * s, 12u * s);
    const std::size_t col_runs = cols.empty() ? 0 : cols.back() + 1;
    static constexpr std::array<std::uint8_t, 25> masks{0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4,
                                                        4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 7, 7};
    const std::int64_t wide_a = std::max(w / 26, 1);
    const std::int64_t wide_c = std::max(h / 48, 1);
    std::vector<SignalCell> cells(col_runs);
    u32 cells_for = std::numeric_limits<u32>::max();

    const u32 k = flicker(look.ms);
    const std::int32_t shift_band = std::max(2 * s / 3, 8);
    const std::int32_t o = std::max(s / 3, 3);
    const std::array<std::int32_t, 3> offset{o, 0, -o};
    std::array<std::uint8_t, 512> lut{};
    std::vector<u32> out(static_cast<std::size_t>(r.x1 - r.x0));

    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const float fb = band_boost(h, look.ms, y) * (dark_row(look.ms, y) ? 0.58f : 1.0f) *
                         static_cast<float>(k) / 100.0f * 256.0f;
        const u32 bright = static_cast<u32>(fb);
        for (u32 c = 0; c < lut.size(); ++c) lut[c] = static_cast<std::uint8_t>(std::min<u64>((u64{c} * bright) >> 8, 255));

        const u32 sb = static_cast<u32>(y / shift_band);
        std::int64_t shift = 0;
        if (mix32((sb * 31) ^ (t120 * 7)) % 100 >= 79)
            shift = static_cast<std::int64_t>(mix32(sb ^ (t120 * 13)) % static_cast<u32>(4 * s + 1)) - 2 * s;

        const u32 bi = row_band[static_cast<std::size_t>(y)];
        const SignalBand& band = bands[bi];
        if (band.kind >= 2) {
            const bool first = y == 0 || y == band_start[bi];
            const u32 base = first ? 150 : 34;
            for (std::int32_t x = r.x0; x < r.x1; ++x) {
                const u32 n = mix32((static_cast<u32>(y) * ky) ^ (t90 * kt) ^ (static_cast<u32>(x) * kx));
                u32 ch[3];
                for (u32 c = 0; c < 3; ++c) {
                    const u32 byte = (n >> (8 * c)) & 0xFF;
                    ch[c] = lut[band.kind == 2 ? base + byte * 205 / 256 : byte / 14 + 3];
                }
                out[static_cast<std::size_t>(x - r.x0)] = opaque(ch[0], ch[1], ch[2]);
            }
        } else {
            const u32 j = rows[static_cast<std::size_t>(y)];
            if (j != cells_for) {
                for (std::size_t i = 0; i < col_runs; ++i) {
                    const u32 g = mix32((j * ky) ^ (t90 * kt) ^ (static_cast<u32>(i) * kx));
                    const u32 p = g % 25;
                    const std::int64_t a = p >= 23 ? 1 : wide_a;
                    const std::int64_t c = p >= 23 ? 1 : wide_c;
                    cells[i].mask = masks[p];
                    cells[i].dx = static_cast<std::int64_t>((g >> 6) % static_cast<u32>(2 * a + 1)) - a;
                    cells[i].dy = static_cast<std::int64_t>((g >> 17) % static_cast<u32>(2 * c + 1)) - c;
                }
                cells_for = j;
            }
            const std::vector<std::int32_t>* snap_of = band.kind == 1 ? &snap[band.snap] : nullptr;
            for (std::int32_t x = r.x0; x < r.x1; ++x) {
                const SignalCell& cell = cells[cols[static_cast<std::size_t>(x)]];
                const std::int64_t dr = std::clamp<std::int64_t>(y + band.dy + cell.dy, 0, h - 1);
                const std::int64_t ux = x + shift;
                const std::int64_t dxp = ux + band.dx + cell.dx;
                u32 ch[3];
                for (u32 c = 0; c < 3; ++c) {
                    const std::uint8_t* src;
                    if (cell.mask & (1u << c)) {
                        std::int64_t col = std::clamp<std::int64_t>(dxp + offset[c], 0, w - 1);
                        if (snap_of) col = (*snap_of)[static_cast<std::size_t>(col)];
                        src = f.at(col, dr);
                    } else {
                        src = f.at(std::clamp<std::int64_t>(ux + offset[c], 0, w - 1), y);
                    }
                    ch[c] = lut[src[c]];
                }
                out[static_cast<std::size_t>(x - r.x0)] = opaque(ch[0], ch[1], ch[2]);
            }
        }
        std::memcpy(v.row(y) + r.x0, out.data(), out.size() * sizeof(u32));
    }
}

void paint_crt(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    const Blocks b = Blocks::create(frame, v.width, v.height, size_in(look.pixel_size, 3, 1024), r, 0);
    // lut[dark row][boosted channel][value]
    std::array<std::array<std::array<std::uint8_t, 256>, 2>, 2> lut{};
    for (int d = 0; d < 2; ++d)
        for (int boosted = 0; boosted < 2; ++boosted)
            for (u32 c = 0; c < 256; ++c)
                lut[d][boosted][c] = static_cast<std::uint8_t>(
                    sat8((boosted ? 1.15f : 0.62f) * static_cast<float>(c) * (d ? 0.45f : 1.0f) + 6.0f));
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const auto& l = lut[y % 4 == 3 ? 1 : 0];
        std::uint32_t* row = v.row(y);
        int phase = r.x0 % 3;  // 0 boosts red, 1 green, 2 blue
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
            const Bgr& c = b.at(x, y);
            row[x] = opaque(l[phase == 2][c.b], l[phase == 1][c.g], l[phase == 0][c.r]);
            if (++phase == 3) phase = 0;
        }
    }
}

void paint_thermal(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    const Blocks b = Blocks::create(frame, v.width, v.height, size_in(look.pixel_size, 3, 1024), r, 0);
    const auto& lut = thermal_lut();
    paint_cells(v, r, b, cell_pixels(b, [&](const Bgr& c) {
                    const Bgr& t = lut[luminance(c)];
                    return opaque(t.b, t.g, t.r);
                }));
}

void paint_posterize(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    const std::int32_t s = std::max(static_cast<std::int32_t>(std::min(look.pixel_size, 1024u)) / 2, 3);
    const Blocks b = Blocks::create(frame, v.width, v.height, s, r, 0);
    paint_cells(v, r, b, cell_pixels(b, [](const Bgr& c) {
                    return opaque((c.b >> 6) * 85u, (c.g >> 6) * 85u, (c.r >> 6) * 85u);
                }));
}

void paint_frosted(PixelView v, Region reg, std::span<const std::uint8_t> frame, const Look& look,
                   std::vector<std::byte>& scratch) {
    const std::int32_t w = v.width;
    const std::int32_t h = v.height;
    const std::int32_t s = size_in(look.pixel_size, 6, 1024);
    const std::int32_t r = s / 2;
    const std::int32_t m = s + s / 2;
    const std::int32_t ax0 = std::max(reg.x0 - m, 0) & ~1;
    const std::int32_t ax1 = std::min(w, reg.x1 + m);
    const std::int32_t ay0 = std::max(reg.y0 - m, 0) & ~1;
    const std::int32_t ay1 = std::min(h, reg.y1 + m);
    const std::size_t cols = static_cast<std::size_t>((ax1 - ax0 + 1) / 2);
    const std::size_t rows = static_cast<std::size_t>((ay1 - ay0 + 1) / 2);
    const Frame f{frame.data(), w};

    // Two half-resolution planes of B, G, R in the canvas's reused working memory.
    std::vector<std::byte> buf = std::move(scratch);
    buf.resize(cols * rows * 6);
    auto* across = reinterpret_cast<std::uint8_t*>(buf.data());
    std::uint8_t* blurred = across + cols * rows * 3;

    // Truncated means of window sums (at most 2049 × 255) without a division: adding a half
    // before scaling by the reciprocal keeps the float product on the right side of every
    // integer, as the half is far wider than the float's error.
    std::vector<float> inverse(static_cast<std::size_t>(2 * r + 2));
    for (std::size_t n = 1; n < inverse.size(); ++n) inverse[n] = 1.0f / static_cast<float>(n);
    auto mean = [&](u32 sum, std::size_t count) {
        return static_cast<std::uint8_t>((static_cast<float>(sum) + 0.5f) * inverse[count]);
    };

    const std::size_t rr = static_cast<std::size_t>(r);
    for (std::size_t j = 0; j < rows; ++j) {
        const std::uint8_t* src = f.at(ax0, ay0 + 2 * static_cast<std::int64_t>(j));
        std::uint8_t* dst = across + j * cols * 3;
        u32 sum[3] = {0, 0, 0};
        std::size_t hi = std::min(cols, rr + 1);
        for (std::size_t i = 0; i < hi; ++i)
            for (int c = 0; c < 3; ++c) sum[c] += src[i * 8 + c];
        for (std::size_t i = 0; i < cols; ++i) {
            const std::size_t lo = i > rr ? i - rr : 0;
            for (int c = 0; c < 3; ++c) dst[i * 3 + c] = mean(sum[c], hi - lo);
            if (i + rr + 1 < cols) {
                for (int c = 0; c < 3; ++c) sum[c] += src[(i + rr + 1) * 8 + c];
                ++hi;
            }
            if (i >= rr)
                for (int c = 0; c < 3; ++c) sum[c] -= src[(i - rr) * 8 + c];
        }
    }
    {
        std::vector<u32> sum(cols * 3, 0);
        std::size_t hi = std::min(rows, rr + 1);
        for (std::size_t j = 0; j < hi; ++j)
            for (std::size_t i = 0; i < cols * 3; ++i) sum[i] += across[j * cols * 3 + i];
        for (std::size_t j = 0; j < rows; ++j) {
            const std::size_t lo = j > rr ? j - rr : 0;
            std::uint8_t* dst = blurred + j * cols * 3;
            const float inv = inverse[hi - lo];
            for (std::size_t i = 0; i < cols * 3; ++i)
                dst[i] = static_cast<std::uint8_t>((static_cast<float>(sum[i]) + 0.5f) * inv);
            if (j + rr + 1 < rows) {
                const std::uint8_t* add = across + (j + rr + 1) * cols * 3;
                for (std::size_t i = 0; i < cols * 3; ++i) sum[i] += add[i];
                ++hi;
            }
            if (j >= rr) {
                const std::uint8_t* sub = across + (j - rr) * cols * 3;
                for (std::size_t i = 0; i < cols * 3; ++i) sum[i] -= sub[i];
            }
        }
    }

    // Tint with grain: tint[n + 10][v] for the grain n in -10..10 (blue, then green and red).
    std::array<std::array<std::uint8_t, 256>, 21> tint_b{};
    std::array<std::array<std::uint8_t, 256>, 21> tint_g{};
    for (int n = 0; n < 21; ++n)
        for (u32 c = 0; c < 256; ++c) {
            const int tb = static_cast<int>(0.66f * static_cast<float>(c) + 85.0f);
            const int tg = static_cast<int>(0.66f * static_cast<float>(c) + 80.24f);
            tint_b[static_cast<std::size_t>(n)][c] = static_cast<std::uint8_t>(std::clamp(tb + n - 10, 0, 255));
            tint_g[static_cast<std::size_t>(n)][c] = static_cast<std::uint8_t>(std::clamp(tg + n - 10, 0, 255));
        }
    // The hash, its two offsets and four grains are shared by the four pixels of a 2 x 2
    // square: worked out once per square row.
    struct Square {
        std::array<u32, 2> row_at;   // byte offset of the sample row, by y parity
        std::array<u32, 2> col_at;   // byte offset of the sample column, by x parity
        std::array<std::uint8_t, 4> grain;  // n + 10 per pixel of the square
    };
    const FastMod reach(static_cast<u32>(2 * r + 1));
    const std::int32_t hx0 = reg.x0 >> 1;
    const std::int32_t hy0 = reg.y0 >> 1;
    std::vector<Square> squares(static_cast<std::size_t>(((reg.x1 - 1) >> 1) - hx0 + 1));
    const std::int32_t last_col = static_cast<std::int32_t>(cols) - 1;
    const std::int32_t last_row = static_cast<std::int32_t>(rows) - 1;
    for (std::int32_t hy = hy0; hy <= (reg.y1 - 1) >> 1; ++hy) {
        for (std::size_t k = 0; k < squares.size(); ++k) {
            const std::int32_t hx = hx0 + static_cast<std::int32_t>(k);
            const u32 a = mix32((static_cast<u32>(hy) * ky) ^ (static_cast<u32>(hx) * kx));
            const std::int32_t ox = static_cast<std::int32_t>(reach(a)) - r;
            const std::int32_t oy = static_cast<std::int32_t>(reach(a >> 11)) - r;
            Square& q = squares[k];
            for (std::int32_t d = 0; d < 2; ++d) {
                const std::int32_t sx = std::clamp(2 * hx + d + ox, ax0, ax1 - 1);
                const std::int32_t sy = std::clamp(2 * hy + d + oy, ay0, ay1 - 1);
                q.col_at[static_cast<std::size_t>(d)] = static_cast<u32>(std::min((sx - ax0) >> 1, last_col)) * 3;
                q.row_at[static_cast<std::size_t>(d)] =
                    static_cast<u32>(std::min((sy - ay0) >> 1, last_row)) * static_cast<u32>(cols) * 3;
            }
            for (u32 p = 0; p < 4; ++p)
                q.grain[p] = static_cast<std::uint8_t>((std::rotl(a, static_cast<int>(7 * p + 5)) >> 22) % 21);
        }
        for (std::int32_t y = std::max(2 * hy, reg.y0); y < std::min(2 * hy + 2, reg.y1); ++y) {
            std::uint32_t* row = v.row(y);
            const std::size_t py = static_cast<std::size_t>(y & 1);
            for (std::int32_t x = reg.x0; x < reg.x1; ++x) {
                const Square& q = squares[static_cast<std::size_t>((x >> 1) - hx0)];
                const std::size_t px = static_cast<std::size_t>(x & 1);
                const std::uint8_t* c = blurred + q.row_at[py] + q.col_at[px];
                const std::size_t n = q.grain[px | (py << 1)];
                // Blue is at least 0.66 × 0 + 85 - 10, so the tint can never be the key colour.
                row[x] = 0xFF000000u | u32{tint_g[n][c[2]]} << 16 | u32{tint_g[n][c[1]]} << 8 |
                         tint_b[n][c[0]];
            }
        }
    }
    scratch = std::move(buf);
}

}  // namespace

settings::Rgb hue_rgb(float hue) {
    // A hue that is not a number shows as red rather than reaching an undefined conversion.
    float hp = std::isfinite(hue) ? std::fmod(hue, 360.0f) : 0.0f;
    if (hp < 0.0f) hp += 360.0f;
    const float q = hp / 60.0f;
    const int sector = std::clamp(static_cast<int>(q), 0, 5);
    const float x = 1.0f - std::fabs(std::fmod(q, 2.0f) - 1.0f);
    float r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = 1, g = x, b = 0; break;
        case 1: r = x, g = 1, b = 0; break;
        case 2: r = 0, g = 1, b = x; break;
        case 3: r = 0, g = x, b = 1; break;
        case 4: r = x, g = 0, b = 1; break;
        default: r = 1, g = 0, b = x; break;
    }
    auto level = [](float c) {
        return static_cast<std::uint8_t>(10 + static_cast<int>(std::clamp(c * 245.0f, 0.0f, 255.0f)));
    };
    return {level(r), level(g), level(b)};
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
    const std::int64_t gx0 = std::max<std::int64_t>(std::int64_t{region.x0} - margin, 0) / s;
    const std::int64_t gx1 = (std::min<std::int64_t>(w, std::int64_t{region.x1} + margin) - 1) / s;
    const std::int64_t gy0 = region.y0 / s;
    const std::int64_t gy1 = (region.y1 - 1) / s;
    const std::size_t ncols = static_cast<std::size_t>(gx1 - gx0 + 1);
    const std::size_t nrows = static_cast<std::size_t>(gy1 - gy0 + 1);
    const Frame f{frame.data(), w};

    Blocks b;
    b.colours.resize(ncols * nrows);
    std::vector<u32> sums(ncols * 3);
    for (std::size_t gr = 0; gr < nrows; ++gr) {
        std::fill(sums.begin(), sums.end(), 0u);
        const std::int64_t ry0 = (gy0 + static_cast<std::int64_t>(gr)) * s;
        const std::int64_t ry1 = std::min<std::int64_t>(h, ry0 + s);
        for (std::int64_t y = ry0; y < ry1; ++y) {
            for (std::size_t gc = 0; gc < ncols; ++gc) {
                const std::int64_t cx0 = (gx0 + static_cast<std::int64_t>(gc)) * s;
                const std::int64_t cx1 = std::min<std::int64_t>(w, cx0 + s);
                const std::uint8_t* p = f.at(cx0, y);
                u32 sb = 0, sg = 0, sr = 0;
                for (std::int64_t x = cx0; x < cx1; ++x, p += 4) {
                    sb += p[0];
                    sg += p[1];
                    sr += p[2];
                }
                sums[gc * 3] += sb;
                sums[gc * 3 + 1] += sg;
                sums[gc * 3 + 2] += sr;
            }
        }
        for (std::size_t gc = 0; gc < ncols; ++gc) {
            const std::int64_t cx0 = (gx0 + static_cast<std::int64_t>(gc)) * s;
            const std::int64_t cx1 = std::min<std::int64_t>(w, cx0 + s);
            const u32 count = static_cast<u32>(std::max<std::int64_t>((cx1 - cx0) * (ry1 - ry0), 1));
            b.colours[gr * ncols + gc] = {static_cast<std::uint8_t>(sums[gc * 3] / count),
                                          static_cast<std::uint8_t>(sums[gc * 3 + 1] / count),
                                          static_cast<std::uint8_t>(sums[gc * 3 + 2] / count)};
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

SignalBands signal_bands(std::int32_t w, std::int32_t h, std::uint32_t t90) {
    struct BandKind {
        std::uint8_t kind;
        u32 salt;
        std::int32_t least;
        std::int32_t range;
    };
    const BandKind snow{2, 17, std::max(h / 110, 3), std::max(h / 70, 4)};
    const BandKind dark{3, 34, std::max(h / 120, 4), std::max(h / 60, 5)};
    const BandKind displaced{0, 136, std::max(h / 12, 8), std::max(h / 6, 9)};
    const BandKind snapped{1, 119, std::max(h / 80, 4), std::max(h / 40, 5)};
    SignalBands out;
    out.row_band.resize(static_cast<std::size_t>(std::max(h, 0)));
    for (std::int32_t y = 0, n = 0; y < h; ++n) {
        const u32 rr = mix32((static_cast<u32>(n) * kx) ^ (t90 * ky));
        const u32 p = rr % 100;
        const BandKind& k = p <= 20 ? snow : p <= 27 ? dark : p <= 87 ? displaced : snapped;
        SignalBand band;
        band.kind = k.kind;
        if (k.kind <= 1) {
            band.dx = static_cast<std::int64_t>(mix32(rr ^ 0x44u) % static_cast<u32>(std::max(w / 6, 2))) - w / 12;
            band.dy = static_cast<std::int64_t>(mix32(rr ^ 0x33u) % static_cast<u32>(std::max(2 * h / 3, 2))) - h / 3;
        }
        if (k.kind == 1) band.snap = static_cast<std::uint8_t>(mix32(rr ^ 0x66u) % 3);
        const std::int64_t len = k.least + static_cast<std::int64_t>(mix32(rr ^ k.salt) % static_cast<u32>(k.range));
        const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(h, y + len));
        std::fill(out.row_band.begin() + y, out.row_band.begin() + end, static_cast<u32>(out.bands.size()));
        out.bands.push_back(band);
        out.starts.push_back(y);
        y = end;
    }
    return out;
}

std::vector<std::uint32_t> signal_runs(std::uint32_t count, std::uint32_t seed, std::uint32_t salt,
                                       std::uint32_t min_len, std::uint32_t len_range) {
    std::vector<u32> out(count);
    const u32 base = seed * ky;
    u64 pos = 0;
    for (u32 i = 0; pos < count; ++i) {
        u64 len = u64{min_len} + (len_range ? mix32((i * kx) ^ base ^ salt) % len_range : 0);
        len = std::max<u64>(len, 1);  // a run of no positions would never end the split
        const u64 end = std::min<u64>(count, pos + len);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(pos), out.begin() + static_cast<std::ptrdiff_t>(end), i);
        pos = end;
    }
    return out;
}

char16_t ascii_char(std::uint32_t luminance) {
    constexpr std::u16string_view ramp = u" .:-=+*#%@";
    return ramp[std::min<std::size_t>((std::size_t{luminance} * 10) >> 8, ramp.size() - 1)];
}

std::vector<AsciiLine> ascii_lines(const Blocks& blocks, Region region, std::int32_t cell) {
    std::vector<AsciiLine> lines;
    const std::int32_t c = std::max(cell, 1);
    const std::int32_t xs = region.x0 / c * c;
    const std::int32_t ys = region.y0 / c * c;
    const std::int32_t per_line = (region.x1 - xs + c - 1) / c;
    const std::int32_t count = (region.y1 - ys + c - 1) / c;
    for (std::int32_t line = 0; line < count; ++line) {
        AsciiLine l{xs, ys + line * c, {}};
        for (std::int32_t n = 0; n < per_line; ++n)
            l.chars.push_back(ascii_char(luminance(blocks.at(xs + n * c, l.y))));
        lines.push_back(std::move(l));
    }
    return lines;
}

void Canvas::pixelate(Region region, std::span<const std::uint8_t> frame, std::int32_t size) {
    const Region r = clamp_to(region, width_, height_);
    if (r.empty()) return;
    if (frame.size() != pixels().size() * 4) return fill(r, opaque_black);
    pixelate_into(view(), r, frame, std::clamp(size, 1, 1 << 20));
}

void Canvas::paint(Region region, std::span<const std::uint8_t> frame, const Look& look) {
    const Region r = clamp_to(region, width_, height_);
    if (r.empty()) return;
    const PixelView v = view();
    switch (look.style) {
        case Style::Black: return fill(r, opaque_black);
        case Style::Static: return paint_static(v, r, look.ms);
        case Style::Hazard: return paint_hazard(v, r);
        case Style::BrandBlock: return fill(r, opaque(look.brand_color));
        default: break;
    }
    if (frame.size() != pixels().size() * 4) return fill(r, opaque_black);
    switch (look.style) {
        case Style::Pixelate: return pixelate_into(v, r, frame, size_in(look.pixel_size, 2, 1024));
        case Style::Scanlines: return paint_scanlines(v, r, frame, look);
        case Style::Glitch: return paint_glitch(v, r, frame, look);
        case Style::SignalLoss: return paint_signal_loss(v, r, frame, look);
        case Style::Crt: return paint_crt(v, r, frame, look);
        case Style::Thermal: return paint_thermal(v, r, frame, look);
        case Style::Frosted: return paint_frosted(v, r, frame, look, scratch);
        case Style::Posterize: return paint_posterize(v, r, frame, look);
        case Style::Ascii: {
            const std::int32_t c = size_in(look.pixel_size, 8, 160);
            const Blocks b = Blocks::create(frame, width_, height_, c, r, 0);
            fill(r, 0xFF0C0B10u);
            const std::vector<AsciiLine> lines = ascii_lines(b, r, c);
            draw_ascii(lines, c, r);
            // GDI's text leaves alpha 0 behind; painted pixels are opaque.
            for (std::int32_t y = r.y0; y < r.y1; ++y)
                for (std::uint32_t* p = v.row(y) + r.x0; p != v.row(y) + r.x1; ++p) *p |= 0xFF000000u;
            return;
        }
        default: return fill(r, opaque_black);  // not a style: cover rather than leave holes
    }
}

}  // namespace canvas
