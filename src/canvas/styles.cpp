// The thirteen censor styles. Nine compute a coarse or distorted picture of the captured frame
// under the region, four paint generated patterns; every animated one hashes the look's clock
// with pixel and band coordinates, so a frame's pixels depend on nothing else.
#include "canvas/styles.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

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

// The four bytes at p as one pixel value.
u32 load_pixel(const std::uint8_t* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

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

// Number of grid columns of a block grid (every canvas column maps to one, the last to the last).
std::size_t grid_columns(const Blocks& b) { return b.columns.empty() ? 0 : b.columns.back() + 1; }

// The pixels x0..x1 of one row from one value per grid column.
void expand_row(std::uint32_t* row, Region r, const Blocks& b, const std::vector<u32>& per_column) {
    for (std::int32_t x = r.x0; x < r.x1; ++x) row[x] = per_column[b.columns[static_cast<std::size_t>(x)]];
}

void paint_scanlines(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    // The lines darken the picture as pixelated, whose colours already follow the key rule;
    // the block colours of a row are lit once and then spread over its pixels.
    const Blocks b = Blocks::create(frame, v.width, v.height, size_in(look.pixel_size, 2, 1024), r, 0);
    const std::vector<u32> painted = cell_pixels(b, [](const Bgr& c) { return opaque(c.b, c.g, c.r); });
    const std::size_t ncols = grid_columns(b);
    std::vector<u32> lit(ncols);
    const u32 k = flicker(look.ms);
    std::array<std::uint8_t, 256> lut{};
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const float f = band_boost(v.height, look.ms, y) * (dark_row(look.ms, y) ? 0.55f : 1.0f) *
                        static_cast<float>(k) / 100.0f;
        for (u32 c = 0; c < 256; ++c) lut[c] = static_cast<std::uint8_t>(sat8(static_cast<float>(c) * f));
        const u32* cells = painted.data() + b.rows[static_cast<std::size_t>(y)];
        for (std::size_t i = 0; i < ncols; ++i) {
            const u32 p = cells[i];
            lit[i] = opaque(lut[p & 0xFF], lut[(p >> 8) & 0xFF], lut[(p >> 16) & 0xFF]);
        }
        expand_row(v.row(y), r, b, lit);
    }
}

void paint_glitch(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    const std::int32_t s = size_in(look.pixel_size, 4, 1024);
    const std::int32_t o = std::max(s / 2, 3);
    const std::int32_t m = 2 * s;
    const Blocks b = Blocks::create(frame, v.width, v.height, s, r, o + m);
    const u32 t = look.ms / 120;
    const std::int32_t last = v.width - 1;
    // Per grid row, the block colour of every column a pixel can read (the region widened by
    // the largest shift and colour offset, clamped to the canvas), so a pixel is three loads.
    const std::int32_t pad = m + o;
    const std::size_t n = static_cast<std::size_t>(r.x1 - r.x0);
    std::vector<u32> colour(n + 2 * static_cast<std::size_t>(pad));
    std::vector<u32> out(n);
    u32 built = std::numeric_limits<u32>::max();
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const u32 base = b.rows[static_cast<std::size_t>(y)];
        if (base != built) {
            for (std::size_t i = 0; i < colour.size(); ++i) {
                const std::int32_t x = std::clamp(r.x0 - pad + static_cast<std::int32_t>(i), 0, last);
                const Bgr& c = b.colours[base + b.columns[static_cast<std::size_t>(x)]];
                colour[i] = u32{c.b} | u32{c.g} << 8 | u32{c.r} << 16;
            }
            built = base;
        }
        const u32 band = static_cast<u32>(y) / 12;
        std::int32_t shift = 0;
        if (mix32((t * 7) ^ (band * 31)) % 100 >= 79)
            shift = static_cast<std::int32_t>(mix32(band ^ (t * 13)) % static_cast<u32>(2 * m + 1)) - m;
        const u32* blue = colour.data() + (pad + shift - o);
        const u32* green = colour.data() + (pad + shift);
        const u32* red = colour.data() + (pad + shift + o);
        for (std::size_t i = 0; i < n; ++i) out[i] = (blue[i] & 0xFFu) | (green[i] & 0xFF00u) | (red[i] & 0xFF0000u);
        std::uint32_t* row = v.row(y) + r.x0;
        for (std::size_t i = 0; i < n; ++i) row[i] = 0xFF000000u | (out[i] == 0x010001u ? 0x010002u : out[i]);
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
    std::vector<std::int32_t> run_end(col_runs);  // one past the last column of each run
    for (std::int32_t x = 0; x < w; ++x) run_end[cols[static_cast<std::size_t>(x)]] = x + 1;
    std::vector<SignalCell> cells(col_runs);
    u32 cells_for = std::numeric_limits<u32>::max();

    const u32 k = flicker(look.ms);
    const std::int32_t shift_band = std::max(2 * s / 3, 8);
    const std::int32_t o = std::max(s / 3, 3);
    const std::array<std::int64_t, 3> offset{o, 0, -o};
    // Each row is first assembled from the frame's bytes (or the noise) as they are, then
    // brightened, made opaque and written out in whole-row passes.
    const std::size_t n = static_cast<std::size_t>(r.x1 - r.x0);
    std::vector<u32> out(n), noise(n);
    auto* out_bytes = reinterpret_cast<std::uint8_t*>(out.data());
    const auto* noise_bytes = reinterpret_cast<const std::uint8_t*>(noise.data());
    const std::int64_t last = w - 1;

    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const u32 sb = static_cast<u32>(y / shift_band);
        std::int64_t shift = 0;
        if (mix32((sb * 31) ^ (t120 * 7)) % 100 >= 79)
            shift = static_cast<std::int64_t>(mix32(sb ^ (t120 * 13)) % static_cast<u32>(4 * s + 1)) - 2 * s;

        // Brightness: (v × bright) >> 8 capped at 255.
        const float fb = band_boost(h, look.ms, y) * (dark_row(look.ms, y) ? 0.58f : 1.0f) *
                         static_cast<float>(k) / 100.0f * 256.0f;
        const u32 bright = std::min(static_cast<u32>(fb), 511u);  // at most 1.22 × 256

        const u32 bi = row_band[static_cast<std::size_t>(y)];
        const SignalBand& band = bands[bi];
        bool lit = false;
        if (band.kind >= 2) {
            const u32 cy = (static_cast<u32>(y) * ky) ^ (t90 * kt);
            for (std::size_t i = 0; i < n; ++i) noise[i] = mix32(cy ^ (static_cast<u32>(r.x0) + static_cast<u32>(i)) * kx);
            if (band.kind == 2) {
                // Snow reaches 150 + 204 before brightening, beyond a byte: brightened here.
                const bool first = y == 0 || y == band_start[bi];
                const u32 base = first ? 150 : 34;
                for (std::size_t e = 0; e < 4 * n; ++e)
                    out_bytes[e] = static_cast<std::uint8_t>(
                        std::min(((base + ((noise_bytes[e] * 205u) >> 8)) * bright) >> 8, 255u));
                lit = true;
            } else {
                for (std::size_t e = 0; e < 4 * n; ++e)
                    out_bytes[e] = static_cast<std::uint8_t>(noise_bytes[e] / 14 + 3);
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
            // One column run at a time: within it each channel reads one frame row at one
            // column offset, so away from the canvas's sides a pixel is three plain loads.
            for (std::int32_t xa = r.x0; xa < r.x1;) {
                const u32 run = cols[static_cast<std::size_t>(xa)];
                const std::int32_t xb = std::min(r.x1, run_end[run]);
                const SignalCell& cell = cells[run];
                const std::int64_t dr = std::clamp<std::int64_t>(y + band.dy + cell.dy, 0, h - 1);
                std::array<const std::uint8_t*, 3> from{};
                std::array<std::int64_t, 3> at{};
                std::array<bool, 3> snapped{};
                for (std::size_t c = 0; c < 3; ++c) {
                    const bool moved = (cell.mask >> c) & 1;
                    from[c] = f.at(0, moved ? dr : y);
                    at[c] = shift + offset[c] + (moved ? band.dx + cell.dx : 0);
                    snapped[c] = moved && band.kind == 1;
                }
                auto one = [&](std::int32_t x) {
                    u32 p = 0;
                    for (std::size_t c = 0; c < 3; ++c) {
                        std::int64_t col = std::clamp<std::int64_t>(x + at[c], 0, last);
                        if (snapped[c]) col = snap[band.snap][static_cast<std::size_t>(col)];
                        p |= u32{from[c][col * 4 + static_cast<std::int64_t>(c)]} << (8 * c);
                    }
                    out[static_cast<std::size_t>(x - r.x0)] = p;
                };
                std::int64_t lo = xa, hi = xb;
                if (band.kind == 1) hi = lo;  // snapped columns: every pixel looks its column up
                for (std::size_t c = 0; c < 3; ++c) {
                    lo = std::max(lo, -at[c]);
                    hi = std::min(hi, w - at[c]);
                }
                hi = std::max(hi, lo);
                lo = std::min<std::int64_t>(lo, xb);
                hi = std::min<std::int64_t>(hi, xb);
                for (std::int32_t x = xa; x < lo; ++x) one(x);
                if (hi > lo) {
                    const std::uint8_t* p0 = from[0] + (lo + at[0]) * 4;
                    const std::uint8_t* p1 = from[1] + (lo + at[1]) * 4;
                    const std::uint8_t* p2 = from[2] + (lo + at[2]) * 4;
                    u32* dst = out.data() + (lo - r.x0);
                    for (std::int64_t i = 0; i < hi - lo; ++i)
                        dst[i] = (load_pixel(p0 + 4 * i) & 0xFFu) | (load_pixel(p1 + 4 * i) & 0xFF00u) |
                                 (load_pixel(p2 + 4 * i) & 0xFF0000u);
                }
                for (std::int32_t x = static_cast<std::int32_t>(hi); x < xb; ++x) one(x);
                xa = xb;
            }
        }

        // Bytes brightened as (v × (bright & 255)) >> 8, plus v itself with saturation when
        // bright reaches 256 (the lesser of v and 255 less the part, plus the part).
        if (!lit) {
            const auto part = static_cast<std::uint16_t>(bright & 0xFF);
            if (bright < 256) {
                for (std::size_t e = 0; e < 4 * n; ++e)
                    out_bytes[e] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(out_bytes[e] * part) >> 8);
            } else {
                for (std::size_t e = 0; e < 4 * n; ++e) {
                    const std::uint8_t c = out_bytes[e];
                    const auto t = static_cast<std::uint8_t>(static_cast<std::uint16_t>(c * part) >> 8);
                    out_bytes[e] = static_cast<std::uint8_t>(std::min(c, static_cast<std::uint8_t>(255 - t)) + t);
                }
            }
        }
        std::uint32_t* row = v.row(y) + r.x0;
        for (std::size_t i = 0; i < n; ++i) {
            const u32 rgb = out[i] & 0xFFFFFFu;
            row[i] = 0xFF000000u | (rgb == 0x010001u ? 0x010002u : rgb);
        }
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
    // A row depends only on its grid row and on being dark, so each grid row builds at most
    // its plain and its dark row once and copies them.
    const std::size_t n = static_cast<std::size_t>(r.x1 - r.x0);
    std::array<std::vector<u32>, 2> built{std::vector<u32>(n), std::vector<u32>(n)};
    std::array<u32, 2> built_for{std::numeric_limits<u32>::max(), std::numeric_limits<u32>::max()};
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const std::size_t d = y % 4 == 3 ? 1 : 0;
        const u32 base = b.rows[static_cast<std::size_t>(y)];
        std::vector<u32>& row = built[d];
        if (built_for[d] != base) {
            const auto& l = lut[d];
            int phase = r.x0 % 3;  // 0 boosts red, 1 green, 2 blue
            for (std::int32_t x = r.x0; x < r.x1; ++x) {
                const Bgr& c = b.colours[base + b.columns[static_cast<std::size_t>(x)]];
                row[static_cast<std::size_t>(x - r.x0)] = opaque(l[phase == 2][c.b], l[phase == 1][c.g], l[phase == 0][c.r]);
                if (++phase == 3) phase = 0;
            }
            built_for[d] = base;
        }
        std::memcpy(v.row(y) + r.x0, row.data(), n * sizeof(u32));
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
void frost_across(const FrostGrid& g, std::uint8_t* across) {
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
void frost_down(const FrostGrid& g, const std::uint8_t* across, std::uint8_t* tinted) {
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
    const std::int32_t hx0 = reg.x0 >> 1;
    const std::size_t squares = static_cast<std::size_t>(std::max(((reg.x1 - 1) >> 1) - hx0 + 1, 1));
    const std::int32_t X0 = 2 * hx0;
    const std::size_t span = 2 * squares;
    // Cell column of the sample column X0 + u - r, and cell row offset of the sample row
    // y0 - 1 + t - r, both clamped into the working area and the grid.
    std::vector<u32> cell_col(span + 2 * rr);
    for (std::size_t u = 0; u < cell_col.size(); ++u) {
        const std::int32_t sx = std::clamp(X0 + static_cast<std::int32_t>(u) - r, ax0, ax1 - 1);
        cell_col[u] = static_cast<u32>(std::min(static_cast<std::size_t>((sx - ax0) >> 1), cols - 1));
    }
    std::vector<u32> cell_row(static_cast<std::size_t>(reg.y1 - reg.y0) + 2 * rr + 2);
    for (std::size_t t = 0; t < cell_row.size(); ++t) {
        const std::int32_t sy = std::clamp(reg.y0 - 1 + static_cast<std::int32_t>(t) - r, ay0, ay1 - 1);
        cell_row[t] = static_cast<u32>(std::min(static_cast<std::size_t>((sy - ay0) >> 1), rows - 1) * cols);
    }
    std::vector<u32> off_x(squares), off_y(squares);
    std::vector<std::uint16_t> low(squares), high(squares);
    std::array<std::vector<u32>, 2> sample{std::vector<u32>(span), std::vector<u32>(span)};
    // Per pixel the grain in its three colour bytes, as 16-bit pairs (n | n << 8, n).
    std::array<std::vector<std::uint16_t>, 2> noise{std::vector<std::uint16_t>(2 * span),
                                                    std::vector<std::uint16_t>(2 * span)};
    for (std::int32_t hy = reg.y0 >> 1; hy <= (reg.y1 - 1) >> 1; ++hy) {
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
        const u32* rows_at = cell_row.data() + (2 * hy - (reg.y0 - 1));
        for (std::size_t k = 0; k < squares; ++k) {
            const u32* at = cell_col.data() + off_x[k] + 2 * k;
            const u32 c0 = at[0], c1 = at[1];
            const u32 r0 = rows_at[off_y[k]], r1 = rows_at[off_y[k] + 1];
            sample[0][2 * k] = load_pixel(tinted + std::size_t{4} * (r0 + c0));
            sample[0][2 * k + 1] = load_pixel(tinted + std::size_t{4} * (r0 + c1));
            sample[1][2 * k] = load_pixel(tinted + std::size_t{4} * (r1 + c0));
            sample[1][2 * k + 1] = load_pixel(tinted + std::size_t{4} * (r1 + c1));
        }
        for (std::int32_t y = std::max(2 * hy, reg.y0); y < std::min(2 * hy + 2, reg.y1); ++y) {
            // Tint plus grain, saturating per byte (the lesser of the byte and 255 less the
            // grain, plus the grain); the opaque fourth byte stays 255. Blue is at least
            // 0.66 × 0 + 85 - 10, so no pixel can be the key colour.
            const auto* in = reinterpret_cast<const std::uint8_t*>(sample[y & 1].data());
            const auto* add = reinterpret_cast<const std::uint8_t*>(noise[y & 1].data());
            auto* out = reinterpret_cast<std::uint8_t*>(v.row(y) + X0);
            for (std::size_t e = static_cast<std::size_t>(reg.x0 - X0) * 4; e < static_cast<std::size_t>(reg.x1 - X0) * 4; ++e)
                out[e] = static_cast<std::uint8_t>(std::min(in[e], static_cast<std::uint8_t>(255 - add[e])) + add[e]);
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

namespace {

// Adds `rows` frame rows of `n` bytes each, starting at `p` and `stride` bytes apart, into one
// sum per byte: the vertical half of the block sums, a plain loop the compiler vectorises.
template <typename Sum>
void add_rows(const std::uint8_t* p, std::size_t stride, std::int64_t rows, std::size_t n, Sum* sums) {
    std::fill(sums, sums + n, Sum{0});
    for (std::int64_t y = 0; y < rows; ++y, p += stride)
        for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<Sum>(sums[i] + p[i]);
}

}  // namespace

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
