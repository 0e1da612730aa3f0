// The styles of a broken television signal: Scanlines' dark lines, rolling band and flicker
// over the block means, Glitch's shifted rows and split channels, and SignalLoss' bands of
// displaced picture, snow and dark noise.
#include "canvas/styles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "canvas/styles_detail.hpp"

namespace canvas {

using namespace detail;

namespace {

// The rolling bright band, dark lines and flicker shared by Scanlines and SignalLoss.
float band_boost(std::int32_t h, u32 ms, std::int32_t y) {
    // The band's centre travels from 90 rows above the canvas to 90 rows below it every 3200 ms,
    // so it enters and leaves without a jump. With h = 1080 and ms % 3200 = 1600, c = 1260 × 0.5 -
    // 90 = 540.
    const float c = static_cast<float>(h + 180) * (static_cast<float>(ms % 3200) / 3200.0f) - 90.0f;
    const float d = std::fabs(static_cast<float>(y) - c);
    // The gain falls linearly from 1.22 at the centre to 1 at 90 rows away, so 45 rows off gives
    // 1.11.
    return d < 90.0f ? 1.0f + 0.22f * (1.0f - d / 90.0f) : 1.0f;
}
// One row in three is dark and the pattern moves down a row every 110 ms: rows 2, 5, 8 in phase 0,
// then 0, 3, 6 in phase 1. Adding 3 before subtracting the phase keeps the unsigned difference
// from wrapping at row 0.
bool dark_row(u32 ms, std::int32_t y) {
    const u32 phase = (ms / 110) % 3;
    return (static_cast<u32>(y) + 3 - phase) % 3 == 2;
}
// A brightness percentage from 94 to 100, hashed from the 100 ms tick, so all rows painted for the
// same ms share one level.
u32 flicker(u32 ms) {
    const u32 q = (ms / 100) * kx;
    return ((q ^ (q >> 15)) % 7) + 94;
}

// Number of grid columns of a block grid (every canvas column maps to one, the last to the last).
std::size_t grid_columns(const Blocks& b) { return b.columns.empty() ? 0 : b.columns.back() + 1; }

// The pixels x0..x1 of one row from one value per grid column.
void expand_row(std::uint32_t* row, Region r, const Blocks& b, const std::vector<u32>& per_column) {
    for (std::int32_t x = r.left; x < r.right; ++x) row[x] = per_column[b.columns[static_cast<std::size_t>(x)]];
}

// How one cell, a column run within a row run, displaces the picture: bit c of the mask says
// whether byte c of a pixel (0 blue, 1 green, 2 red) moves, and dx and dy are added to the band's
// own displacement.
struct SignalCell {
    u32 mask = 0;
    std::int64_t dx = 0;
    std::int64_t dy = 0;
};

}  // namespace

void detail::paint_scanlines(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    // The lines darken the picture as pixelated, whose colours already follow the key rule;
    // the block colours of a row are lit once and then spread over its pixels.
    const Blocks b = Blocks::create(frame, v.width, v.height, size_in(look.pixel_size, 2, 1024), r, 0);
    const std::vector<u32> painted = cell_pixels(b, [](const Bgr& c) { return opaque(c.b, c.g, c.r); });
    const std::size_t ncols = grid_columns(b);
    std::vector<u32> lit(ncols);
    const u32 k = flicker(look.ms);
    // One factor holds for a whole row, so 256 products serve all its blocks and channels; the
    // table is refilled per row because the factor depends on y.
    std::array<std::uint8_t, 256> lut{};
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        const float f = band_boost(v.height, look.ms, y) * (dark_row(look.ms, y) ? 0.55f : 1.0f) *
                        static_cast<float>(k) / 100.0f;
        // Near the band's centre the factor exceeds 1, and 220 × 1.22 = 268 no longer fits a byte,
        // hence sat8 before the narrowing.
        for (u32 c = 0; c < 256; ++c) lut[c] = static_cast<std::uint8_t>(sat8(static_cast<float>(c) * f));
        // b.rows gives the index of the grid row's first cell, not a grid row number, so adding a
        // grid column reaches the cell.
        const u32* cells = painted.data() + b.rows[static_cast<std::size_t>(y)];
        for (std::size_t i = 0; i < ncols; ++i) {
            const u32 p = cells[i];
            lit[i] = opaque(lut[p & 0xFF], lut[(p >> 8) & 0xFF], lut[(p >> 16) & 0xFF]);
        }
        expand_row(v.row(y), r, b, lit);
    }
}

// Splits the block picture by reading blue, green and red at three different columns, and moves
// some 12-row bands sideways as a whole. Shifts are hashed from the band number and a 120 ms tick,
// so a region painted alone matches the same rows of a full paint.
void detail::paint_glitch(PixelView v, Region r, std::span<const std::uint8_t> frame, const Look& look) {
    const std::int32_t s = size_in(look.pixel_size, 4, 1024);
    const std::int32_t o = std::max(s / 2, 3);
    const std::int32_t m = 2 * s;
    // The margin o + m is the farthest a pixel reads beyond the region: with s = 16, o = 8 and m =
    // 32, so 40 columns.
    const Blocks b = Blocks::create(frame, v.width, v.height, s, r, o + m);
    const u32 t = look.ms / 120;
    const std::int32_t last = v.width - 1;
    // Per grid row, the block colour of every column a pixel can read (the region widened by
    // the largest shift and colour offset, clamped to the canvas), so a pixel is three loads.
    const std::int32_t pad = m + o;
    const std::size_t n = static_cast<std::size_t>(r.right - r.left);
    std::vector<u32> colour(n + 2 * static_cast<std::size_t>(pad));
    std::vector<u32> out(n);
    // No grid row starts at this index, so the first row builds the table; later rows rebuild it
    // only when they enter another grid row.
    u32 built = std::numeric_limits<u32>::max();
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        const u32 base = b.rows[static_cast<std::size_t>(y)];
        if (base != built) {
            for (std::size_t i = 0; i < colour.size(); ++i) {
                // Entry i stands for canvas column r.left - pad + i; columns beyond a side repeat
                // the block at that side.
                const std::int32_t x = std::clamp(r.left - pad + static_cast<std::int32_t>(i), 0, last);
                const Bgr& c = b.colours[base + b.columns[static_cast<std::size_t>(x)]];
                colour[i] = u32{c.b} | u32{c.g} << 8 | u32{c.r} << 16;
            }
            built = base;
        }
        const u32 band = static_cast<u32>(y) / 12;
        std::int32_t shift = 0;
        // Remainders 79 to 99 shift, about 21 bands in 100. The second hash gives one of 2m + 1
        // offsets, from -m to m.
        if (mix32((t * 7) ^ (band * 31)) % 100 >= 79)
            shift = static_cast<std::int32_t>(mix32(band ^ (t * 13)) % static_cast<u32>(2 * m + 1)) - m;
        // Because pad = m + o, the extreme reads land exactly on the table's ends: shift = -m
        // makes blue start at entry 0, and shift = m makes red finish at the last one. Widening
        // the shift or the offset means widening pad and the block margin with it.
        const u32* blue = colour.data() + (pad + shift - o);
        const u32* green = colour.data() + (pad + shift);
        const u32* red = colour.data() + (pad + shift + o);
        for (std::size_t i = 0; i < n; ++i) out[i] = (blue[i] & 0xFFu) | (green[i] & 0xFF00u) | (red[i] & 0xFF0000u);
        std::uint32_t* row = v.row(y) + r.left;
        // The colour 0x010001 is written as its neighbour 0x010002, so that exact value never
        // reaches the canvas from here. The test has to precede adding the alpha byte.
        for (std::size_t i = 0; i < n; ++i) row[i] = 0xFF000000u | (out[i] == 0x010001u ? 0x010002u : out[i]);
    }
}

// Rows belong to horizontal bands from signal_bands: displaced picture, displaced picture with
// snapped columns, snow or dark noise. Inside picture bands, row and column runs from signal_runs
// form cells that move chosen channels further. Layouts are made for the whole canvas and hashes
// use canvas coordinates, so the result doesn't depend on which region is painted.
void detail::paint_signal_loss(PixelView v, Region r, std::span<const std::uint8_t> frame,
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

    // The three step widths a snapped band can choose from; snap maps a column to the start of its
    // step. With s = 16 the widths are 64, 144 and 288, and column 200 reads column 192, 144 or 0.
    const std::array<std::int32_t, 3> snap_len{4 * s, 9 * s, 18 * s};
    std::array<std::vector<std::int32_t>, 3> snap;
    for (std::size_t l = 0; l < 3; ++l) {
        snap[l].resize(static_cast<std::size_t>(w));
        for (std::int32_t x = 0; x < w; ++x)
            snap[l][static_cast<std::size_t>(x)] = (x / snap_len[l]) * snap_len[l];
    }

    // With s = 16 the column runs are 112 to 463 pixels wide and the row runs 64 to 255 high. The
    // salts differ so that the two splits don't follow each other.
    const std::vector<u32> cols = signal_runs(static_cast<u32>(w), t90, 3073, 7u * s, 22u * s);
    const std::vector<u32> rows = signal_runs(static_cast<u32>(h), t90, 2830, 4u * s, 12u * s);
    const std::size_t col_runs = cols.empty() ? 0 : cols.back() + 1;
    // Of 25 equally weighted draws, 7 move nothing, 8 move red, 6 move blue and green, 2 move
    // green and 2 move all three. The last two entries are the ones the p >= 23 test below singles
    // out, so reordering the table means changing that test.
    static constexpr std::array<std::uint8_t, 25> masks{0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4,
                                                        4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 7, 7};
    const std::int64_t wide_a = std::max(w / 26, 1);
    const std::int64_t wide_c = std::max(h / 48, 1);
    std::vector<std::int32_t> run_end(col_runs);  // one past the last column of each run
    // Columns ascend, so the last write for a run leaves its true end.
    for (std::int32_t x = 0; x < w; ++x) run_end[cols[static_cast<std::size_t>(x)]] = x + 1;
    std::vector<SignalCell> cells(col_runs);
    u32 cells_for = std::numeric_limits<u32>::max();

    const u32 k = flicker(look.ms);
    const std::int32_t shift_band = std::max(2 * s / 3, 8);
    const std::int32_t o = std::max(s / 3, 3);
    // Blue reads to the right and red to the left, the reverse of paint_glitch.
    const std::array<std::int64_t, 3> offset{o, 0, -o};
    // Each row is first assembled from the frame's bytes (or the noise) as they are, then
    // brightened, made opaque and written out in whole-row passes.
    const std::size_t n = static_cast<std::size_t>(r.right - r.left);
    std::vector<u32> out(n), noise(n);
    auto* out_bytes = reinterpret_cast<std::uint8_t*>(out.data());
    const auto* noise_bytes = reinterpret_cast<const std::uint8_t*>(noise.data());
    const std::int64_t last = w - 1;

    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        // Shift bands are counted from the canvas top and are independent of the signal bands, so
        // a sideways jump can fall in the middle of one.
        const u32 sb = static_cast<u32>(y / shift_band);
        std::int64_t shift = 0;
        if (mix32((sb * 31) ^ (t120 * 7)) % 100 >= 79)
            shift = static_cast<std::int64_t>(mix32(sb ^ (t120 * 13)) % static_cast<u32>(4 * s + 1)) - 2 * s;

        // Brightness: (v × bright) >> 8 capped at 255.
        const float fb = band_boost(h, look.ms, y) * (dark_row(look.ms, y) ? 0.58f : 1.0f) *
                         static_cast<float>(k) / 100.0f * 256.0f;
        // The cap keeps bright below 512, which the split into one whole value plus a part of 255
        // or less relies on.
        const u32 bright = std::min(static_cast<u32>(fb), 511u);  // at most 1.22 × 256

        const u32 bi = row_band[static_cast<std::size_t>(y)];
        const SignalBand& band = bands[bi];
        bool lit = false;
        if (band.kind >= 2) {
            const u32 cy = (static_cast<u32>(y) * ky) ^ (t90 * kt);
            // One hash yields four noise bytes, one per channel; the fourth is overwritten by the
            // alpha at the end.
            for (std::size_t i = 0; i < n; ++i) noise[i] = mix32(cy ^ (static_cast<u32>(r.left) + static_cast<u32>(i)) * kx);
            if (band.kind == 2) {
                // Snow reaches 150 + 204 before brightening, beyond a byte: brightened here.
                const bool first = y == 0 || y == band_start[bi];
                // A snow band opens with a brighter row. A noise byte of 128 adds (128 × 205) >> 8
                // = 102, giving 252 on that row and 136 on the others before brightening.
                const u32 base = first ? 150 : 34;
                for (std::size_t e = 0; e < 4 * n; ++e)
                    out_bytes[e] = static_cast<std::uint8_t>(
                        std::min(((base + ((noise_bytes[e] * 205u) >> 8)) * bright) >> 8, 255u));
                // Keeps the brightening pass below from being applied a second time.
                lit = true;
            } else {
                // Gives 3 to 21 per channel, since 255 / 14 = 18.
                for (std::size_t e = 0; e < 4 * n; ++e)
                    out_bytes[e] = static_cast<std::uint8_t>(noise_bytes[e] / 14 + 3);
            }
        } else {
            const u32 j = rows[static_cast<std::size_t>(y)];
            // Cells change only with the row run, so they are drawn once per run of rows and
            // reused until the next run or the end of the region.
            if (j != cells_for) {
                for (std::size_t i = 0; i < col_runs; ++i) {
                    const u32 g = mix32((j * ky) ^ (t90 * kt) ^ (static_cast<u32>(i) * kx));
                    const u32 p = g % 25;
                    // Cells that move all three channels are limited to one pixel each way. For
                    // the others a 1920 × 1080 canvas allows 73 columns and 22 rows.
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
            for (std::int32_t xa = r.left; xa < r.right;) {
                const u32 run = cols[static_cast<std::size_t>(xa)];
                // A run can start before the region or end beyond it; only the overlap is painted,
                // with the cell of the full run.
                const std::int32_t xb = std::min(r.right, run_end[run]);
                const SignalCell& cell = cells[run];
                const std::int64_t dr = std::clamp<std::int64_t>(y + band.dy + cell.dy, 0, h - 1);
                std::array<const std::uint8_t*, 3> from{};
                std::array<std::int64_t, 3> at{};
                std::array<bool, 3> snapped{};
                for (std::size_t c = 0; c < 3; ++c) {
                    const bool moved = (cell.mask >> c) & 1;
                    // Unmoved channels stay on their own row but still take the row's shift and
                    // the colour offset below.
                    from[c] = f.at(0, moved ? dr : y);
                    at[c] = shift + offset[c] + (moved ? band.dx + cell.dx : 0);
                    snapped[c] = moved && band.kind == 1;
                }
                // The slow path for columns near the sides or in snapped bands: it clamps first,
                // so the snap table is indexed only within 0..w-1.
                auto one = [&](std::int32_t x) {
                    u32 p = 0;
                    for (std::size_t c = 0; c < 3; ++c) {
                        std::int64_t col = std::clamp<std::int64_t>(x + at[c], 0, last);
                        if (snapped[c]) col = snap[band.snap][static_cast<std::size_t>(col)];
                        p |= u32{from[c][col * 4 + static_cast<std::int64_t>(c)]} << (8 * c);
                    }
                    out[static_cast<std::size_t>(x - r.left)] = p;
                };
                std::int64_t lo = xa, hi = xb;
                if (band.kind == 1) hi = lo;  // snapped columns: every pixel looks its column up
                for (std::size_t c = 0; c < 3; ++c) {
                    // Narrows lo..hi to the columns where x + at[c] lies on the canvas for all
                    // three channels. With w = 1920 and offsets 5, 0, -5 that leaves 5..1915.
                    lo = std::max(lo, -at[c]);
                    hi = std::min(hi, w - at[c]);
                }
                // Raising hi to lo before capping both at xb gives lo <= hi <= xb even when no
                // column qualifies, so the three loops together paint each column of the run
                // exactly once.
                hi = std::max(hi, lo);
                lo = std::min<std::int64_t>(lo, xb);
                hi = std::min<std::int64_t>(hi, xb);
                for (std::int32_t x = xa; x < lo; ++x) one(x);
                if (hi > lo) {
                    const std::uint8_t* p0 = from[0] + (lo + at[0]) * 4;
                    const std::uint8_t* p1 = from[1] + (lo + at[1]) * 4;
                    const std::uint8_t* p2 = from[2] + (lo + at[2]) * 4;
                    u32* dst = out.data() + (lo - r.left);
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
                // The product is at most 255 × 255 = 65025 and fits 16 bits.
                for (std::size_t e = 0; e < 4 * n; ++e)
                    out_bytes[e] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(out_bytes[e] * part) >> 8);
            } else {
                for (std::size_t e = 0; e < 4 * n; ++e) {
                    const std::uint8_t c = out_bytes[e];
                    // For bright = 300 the part is 44: c = 200 gives t = 34 and 234 in all, while
                    // c = 240 gives t = 41, is held to 214 and ends at 255.
                    const auto t = static_cast<std::uint8_t>(static_cast<std::uint16_t>(c * part) >> 8);
                    out_bytes[e] = static_cast<std::uint8_t>(std::min(c, static_cast<std::uint8_t>(255 - t)) + t);
                }
            }
        }
        std::uint32_t* row = v.row(y) + r.left;
        for (std::size_t i = 0; i < n; ++i) {
            // Noise rows carry random bits in the top byte, which must go before the colour
            // comparison.
            const u32 rgb = out[i] & 0xFFFFFFu;
            row[i] = 0xFF000000u | (rgb == 0x010001u ? 0x010002u : rgb);
        }
    }
}

// Stacks bands from the top row down until the canvas is full, each drawn from a hash of its
// number and the tick. bands, starts and row_band describe the same list: row_band[y] indexes the
// other two. A height of zero or less gives empty lists.
SignalBands signal_bands(std::int32_t w, std::int32_t h, std::uint32_t t90) {
    struct BandKind {
        std::uint8_t kind;
        u32 salt;
        std::int32_t least;
        std::int32_t range;
    };
    // The minimum lengths are above zero, so y advances on each pass and the loop ends. At h =
    // 1080 snow is 9 to 23 rows high, and displaced picture 90 to 269.
    const BandKind snow{2, 17, std::max(h / 110, 3), std::max(h / 70, 4)};
    const BandKind dark{3, 34, std::max(h / 120, 4), std::max(h / 60, 5)};
    const BandKind displaced{0, 136, std::max(h / 12, 8), std::max(h / 6, 9)};
    const BandKind snapped{1, 119, std::max(h / 80, 4), std::max(h / 40, 5)};
    SignalBands out;
    out.row_band.resize(static_cast<std::size_t>(std::max(h, 0)));
    for (std::int32_t y = 0, n = 0; y < h; ++n) {
        const u32 rr = mix32((static_cast<u32>(n) * kx) ^ (t90 * ky));
        const u32 p = rr % 100;
        // In 100 draws, 21 are snow, 7 dark, 60 displaced and 12 snapped.
        const BandKind& k = p <= 20 ? snow : p <= 27 ? dark : p <= 87 ? displaced : snapped;
        SignalBand band;
        band.kind = k.kind;
        if (k.kind <= 1) {
            // Roughly centred on zero: w = 1920 gives -160 to 159 columns, and h = 1080 gives -360
            // to 359 rows below.
            band.dx = static_cast<std::int64_t>(mix32(rr ^ 0x44u) % static_cast<u32>(std::max(w / 6, 2))) - w / 12;
            band.dy = static_cast<std::int64_t>(mix32(rr ^ 0x33u) % static_cast<u32>(std::max(2 * h / 3, 2))) - h / 3;
        }
        if (k.kind == 1) band.snap = static_cast<std::uint8_t>(mix32(rr ^ 0x66u) % 3);
        const std::int64_t len = k.least + static_cast<std::int64_t>(mix32(rr ^ k.salt) % static_cast<u32>(k.range));
        const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(h, y + len));
        // Has to run before push_back, while bands.size() is still this band's index.
        std::fill(out.row_band.begin() + y, out.row_band.begin() + end, static_cast<u32>(out.bands.size()));
        out.bands.push_back(band);
        out.starts.push_back(y);
        y = end;
    }
    return out;
}

// Splits count positions into consecutive runs and returns each position's run number, rising from
// 0 without gaps; callers take the last value plus one as the number of runs. The same arguments
// give the same split.
std::vector<std::uint32_t> signal_runs(std::uint32_t count, std::uint32_t seed, std::uint32_t salt,
                                       std::uint32_t min_len, std::uint32_t len_range) {
    std::vector<u32> out(count);
    const u32 base = seed * ky;
    u64 pos = 0;
    for (u32 i = 0; pos < count; ++i) {
        // A range of zero means fixed-length runs and skips the remainder, which would divide by
        // zero. The 64-bit sums can't wrap near the largest count.
        u64 len = u64{min_len} + (len_range ? mix32((i * kx) ^ base ^ salt) % len_range : 0);
        len = std::max<u64>(len, 1);  // a run of no positions would never end the split
        const u64 end = std::min<u64>(count, pos + len);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(pos), out.begin() + static_cast<std::ptrdiff_t>(end), i);
        pos = end;
    }
    return out;
}

}  // namespace canvas
