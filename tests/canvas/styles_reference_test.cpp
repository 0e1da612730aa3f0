// The frame-reading styles against plain per-pixel versions written straight from their
// definitions: the painted pixels must be the same, bit for bit, over random and structured
// frames, sizes and clocks, with regions at the canvas's edges, one pixel wide and at odd places.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/canvas_fixture.hpp"
#include "canvas/styles.hpp"

namespace {

using canvas::Canvas;
using canvas::Look;
using canvas::Region;
using canvas::Style;
using i64 = std::int64_t;
using u32 = std::uint32_t;

// Recomputes eight styles one pixel at a time and compares the result with what Canvas::paint
// leaves on the whole canvas. A generated frame goes to both sides; Ref::paint first prepares the
// blurred grid or the signal layout if the style needs it, then calls that style's function for
// each pixel of the region. Block means are cached in Ref by block size, so a Ref belongs to one
// unchanging frame. Since results must agree to the bit, truncations and the order of float
// operations are part of each definition. These odd multipliers spread coordinates, counters and
// clock steps over 32 bits before they are mixed.
constexpr u32 kx = 0x9e3779b1u;
constexpr u32 ky = 0x85ebca77u;
constexpr u32 kt = 0xc2b2ae35u;

// The channels are 32 bits wide because the same type holds running sums before they are divided.
// Even a full block of 1024 by 1024 pixels at 255 sums to 267386880, which fits.
struct Rgb3 {
    u32 c[3] = {0, 0, 0};  // blue, green, red
};

// A captured frame and the slow definitions of the styles over it.
struct Ref {
    int w = 0;
    int h = 0;
    // Four bytes per pixel in the order blue, green, red, alpha, with rows packed without padding.
    // The styles here never read the alpha byte.
    std::vector<std::uint8_t> frame;

    Ref(int width, int height, std::vector<std::uint8_t> bytes) : w(width), h(height), frame(std::move(bytes)) {}

    // Does no bounds check, so callers clamp x and y to the frame first.
    u32 ch(i64 x, i64 y, int c) const {
        return frame[static_cast<std::size_t>((y * w + x) * 4 + c)];
    }
    // Packs an opaque pixel. A result with the key's colour, red 1, green 0 and blue 1, gets blue
    // 2 instead, so painted pixels cannot be mistaken for the key. Each argument must be at most
    // 255, or it would spill into the next channel.
    static u32 pixel(u32 b, u32 g, u32 r) {
        if (r == 1 && g == 0 && b == 1) b = 2;
        return 0xFF000000u | r << 16 | g << 8 | b;
    }
    static u32 sat8(float f) {
        // Written as a negated comparison so that NaN also gives 0. Above that the value is
        // truncated, not rounded: 254.9 becomes 254.
        if (!(f > 0.0f)) return 0;
        if (f >= 255.0f) return 255;
        return static_cast<u32>(f);
    }

    // The truncated mean of the s-pixel block (bx, by) clipped to the canvas, from a grid of
    // every block's mean worked out once per size.
    mutable std::map<i64, std::vector<Rgb3>> means;
    // The first request for a size fills the whole grid, and later ones only look it up. Blocks
    // start at the canvas origin and the last ones may be cut short: with w = 61 and s = 16 there
    // are 4 columns, the last 13 pixels wide.
    Rgb3 block_mean(i64 s, i64 bx, i64 by) const {
        const i64 across = (w + s - 1) / s;
        auto [grid, fresh] = means.try_emplace(s);
        if (fresh) {
            grid->second.resize(static_cast<std::size_t>(across * ((h + s - 1) / s)));
            std::vector<i64> count(grid->second.size());
            for (i64 y = 0; y < h; ++y)
                for (i64 x = 0; x < w; ++x) {
                    // Evaluated from left to right, so y / s drops to a whole block row before it
                    // is multiplied by the row length.
                    const std::size_t cell = static_cast<std::size_t>(y / s * across + x / s);
                    for (int c = 0; c < 3; ++c) grid->second[cell].c[c] += ch(x, y, c);
                    ++count[cell];
                }
            // Divides by the pixels actually counted, so the cut blocks at the right and bottom
            // keep their true mean.
            for (std::size_t i = 0; i < count.size(); ++i)
                for (auto& v : grid->second[i].c) v /= static_cast<u32>(count[i]);
        }
        return grid->second[static_cast<std::size_t>(by * across + bx)];
    }
    // The block colour of pixel (x, y) on the grid over `r` widened by `margin` left and right.
    Rgb3 block_at(i64 s, Region r, i64 margin, i64 x, i64 y) const {
        // A sample beyond these limits takes the nearest block inside them. The 1 is subtracted
        // because the right edge is exclusive: with s = 9, a region ending at 36 ends in block 3,
        // not 4.
        const i64 gx0 = std::max<i64>(r.left - margin, 0) / s;
        const i64 gx1 = (std::min<i64>(w, r.right + margin) - 1) / s;
        const i64 gy0 = r.top / s;
        const i64 gy1 = (r.bottom - 1) / s;
        return block_mean(s, std::clamp(x / s, gx0, gx1), std::clamp(y / s, gy0, gy1));
    }

    // A soft band of light moves down the canvas every 3200 ms, its centre going from 90 rows
    // above the top to 90 below the bottom. The gain is 1.22 at the centre and falls to 1 at 90
    // rows away. With h = 47 and ms = 1600 the centre is at 227 * 0.5 - 90 = 23.5.
    static float boost(int h, u32 ms, i64 y) {
        const float c = static_cast<float>(h + 180) * (static_cast<float>(ms % 3200) / 3200.0f) - 90.0f;
        float d = static_cast<float>(y) - c;
        if (d < 0) d = -d;
        return d < 90.0f ? 1.0f + 0.22f * (1.0f - d / 90.0f) : 1.0f;
    }
    // Picks every third row and moves the pattern down one row each 110 ms. Adding 3 first keeps
    // the unsigned subtraction from wrapping at row 0.
    static bool dark(u32 ms, i64 y) { return (static_cast<u32>(y) + 3 - (ms / 110) % 3) % 3 == 2; }
    // Gives a percentage from 94 to 100 that holds for 100 ms.
    static u32 flicker(u32 ms) {
        const u32 q = (ms / 100) * kx;
        return ((q ^ (q >> 15)) % 7) + 94;
    }

    u32 pixelate(i64 s, i64 x, i64 y) const {
        const Rgb3 m = block_mean(s, x / s, y / s);
        return pixel(m.c[0], m.c[1], m.c[2]);
    }

    // Lines over the pixelated picture as painted, the key rule already applied to it.
    u32 scanlines(u32 ps, u32 ms, i64 x, i64 y) const {
        const u32 p = pixelate(std::clamp(ps, 2u, 1024u), x, y);
        // The factors are multiplied from left to right; regrouping them could change the last bit
        // of the float and so a truncated channel.
        const float f = boost(h, ms, y) * (dark(ms, y) ? 0.55f : 1.0f) * static_cast<float>(flicker(ms)) / 100.0f;
        u32 o[3];
        for (int c = 0; c < 3; ++c) o[c] = sat8(static_cast<float>((p >> (8 * c)) & 0xFF) * f);
        return pixel(o[0], o[1], o[2]);
    }

    // Splits the channels sideways and makes some 12-row strips jump. With ps = 9, the channels
    // lie o = 4 pixels apart and a strip moves by up to m = 18.
    u32 glitch(u32 ps, u32 ms, Region r, i64 x, i64 y) const {
        const i64 s = std::clamp(ps, 4u, 1024u);
        const i64 o = std::max<i64>(s / 2, 3);
        const i64 m = 2 * s;
        const u32 t = ms / 120;
        const u32 b = static_cast<u32>(y / 12);
        i64 shift = 0;
        // Remainders 79 to 99 pass, so about 21 strips in 100 move. The modulus 2 * m + 1 then
        // gives every whole shift from -m to m.
        if (canvas::mix32((t * 7) ^ (b * 31)) % 100 >= 79)
            shift = static_cast<i64>(canvas::mix32(b ^ (t * 13)) % static_cast<u32>(2 * m + 1)) - m;
        const i64 sx = x + shift;
        const i64 from[3] = {sx - o, sx, sx + o};
        u32 out[3];
        // Blue is read to the left of green and red to the right. The margin o + m is the furthest
        // a sample can lie from its pixel, so the block grid reaches as far as the shifts do.
        for (int c = 0; c < 3; ++c)
            out[c] = block_at(s, r, o + m, std::clamp<i64>(from[c], 0, w - 1), y).c[c];
        return pixel(out[0], out[1], out[2]);
    }

    u32 crt(u32 ps, Region r, i64 x, i64 y) const {
        const Rgb3 b = block_at(std::clamp(ps, 3u, 1024u), r, 0, x, y);
        const float row = y % 4 == 3 ? 0.45f : 1.0f;
        // Columns 0, 1 and 2 of each triple boost red, green and blue in turn. For a white block
        // the boosted channel saturates at 255, while the others give 0.62 * 255 + 6, truncated to
        // 164, or 77 on every fourth row.
        const int boosted = 2 - static_cast<int>(x % 3);  // channel index: red, green, blue
        u32 o[3];
        for (int c = 0; c < 3; ++c)
            o[c] = sat8((c == boosted ? 1.15f : 0.62f) * static_cast<float>(b.c[c]) * row + 6.0f);
        return pixel(o[0], o[1], o[2]);
    }

    u32 thermal(u32 ps, Region r, i64 x, i64 y) const {
        const Rgb3 b = block_at(std::clamp(ps, 3u, 1024u), r, 0, x, y);
        // The weights add up to 1000, so the brightness stays within 0 to 255.
        const u32 l = (299 * b.c[2] + 587 * b.c[1] + 114 * b.c[0]) / 1000;
        constexpr float stops[5][3] = {{10, 6, 40}, {90, 20, 140}, {220, 40, 70}, {250, 170, 30}, {255, 250, 210}};
        const float a = static_cast<float>(l) / 255.0f * 4.0f;
        // Brightness 255 gives a = 4, which has no segment of its own; limiting j to 3 makes t = 1
        // and lands exactly on the last stop.
        const int j = std::min(static_cast<int>(a), 3);
        const float t = a - static_cast<float>(j);
        u32 rgb[3];
        for (int k = 0; k < 3; ++k) rgb[k] = sat8(stops[j][k] + (stops[j + 1][k] - stops[j][k]) * t);
        // The stops are listed red first, while pixel takes blue first.
        return pixel(rgb[2], rgb[1], rgb[0]);
    }

    u32 posterize(u32 ps, Region r, i64 x, i64 y) const {
        const i64 s = std::max<i64>(std::min(ps, 1024u) / 2, 3);
        const Rgb3 b = block_at(s, r, 0, x, y);
        // The top two bits give 0 to 3, and multiplying by 85 spreads them to 0, 85, 170 and 255.
        return pixel((b.c[0] >> 6) * 85, (b.c[1] >> 6) * 85, (b.c[2] >> 6) * 85);
    }

    // The half-resolution blurred grid of the frosted glass over region `g`.
    struct Frost {
        // The radius r counts grid cells when blurring and canvas pixels when scattering. The
        // a-bounds are canvas pixels with ax1 and ay1 exclusive; cols and rows count cells of 2 by
        // 2 pixels.
        i64 r, ax0, ax1, ay0, ay1, cols, rows;
        std::vector<Rgb3> blurred;  // rows × cols
    };
    Frost frost(u32 ps, Region g) const {
        Frost f{};
        const i64 s = std::clamp(ps, 6u, 1024u);
        f.r = s / 2;
        // Scattering moves a sample by up to s / 2 pixels, and the blur reaches r cells, up to s
        // pixels, beyond that. The margin is the sum of both.
        const i64 m = s + s / 2;
        // Rounding down to an even pixel keeps the cells on the same canvas positions whatever the
        // region: a start at 17 becomes 16.
        f.ax0 = std::max<i64>(g.left - m, 0) / 2 * 2;
        f.ax1 = std::min<i64>(w, g.right + m);
        f.ay0 = std::max<i64>(g.top - m, 0) / 2 * 2;
        f.ay1 = std::min<i64>(h, g.bottom + m);
        // Rounds up, so an odd width keeps a last cell: 61 pixels give 31 cells, the last sampled
        // at offset 60.
        f.cols = (f.ax1 - f.ax0 + 1) / 2;
        f.rows = (f.ay1 - f.ay0 + 1) / 2;
        std::vector<Rgb3> across(static_cast<std::size_t>(f.cols * f.rows));
        for (i64 j = 0; j < f.rows; ++j)
            for (i64 i = 0; i < f.cols; ++i) {
                Rgb3 sum;
                // The window is cut at the grid's ends and the sum divided by the cells it really
                // holds, so the borders do not darken.
                const i64 lo = std::max<i64>(i - f.r, 0), hi = std::min<i64>(f.cols, i + f.r + 1);
                for (i64 k = lo; k < hi; ++k)
                    for (int c = 0; c < 3; ++c) sum.c[c] += ch(f.ax0 + 2 * k, f.ay0 + 2 * j, c);
                for (auto& v : sum.c) v /= static_cast<u32>(hi - lo);
                across[static_cast<std::size_t>(j * f.cols + i)] = sum;
            }
        f.blurred.resize(across.size());
        for (i64 j = 0; j < f.rows; ++j)
            for (i64 i = 0; i < f.cols; ++i) {
                // The second pass averages the means already truncated by the first. Swapping the
                // passes or summing both at once could give other bytes.
                Rgb3 sum;
                const i64 lo = std::max<i64>(j - f.r, 0), hi = std::min<i64>(f.rows, j + f.r + 1);
                for (i64 k = lo; k < hi; ++k)
                    for (int c = 0; c < 3; ++c) sum.c[c] += across[static_cast<std::size_t>(k * f.cols + i)].c[c];
                for (auto& v : sum.c) v /= static_cast<u32>(hi - lo);
                f.blurred[static_cast<std::size_t>(j * f.cols + i)] = sum;
            }
        return f;
    }
    static u32 frosted(const Frost& f, i64 x, i64 y) {
        // The halved coordinates give each 2 by 2 square one hash, so its four pixels are
        // displaced together.
        const u32 a = canvas::mix32((static_cast<u32>(y >> 1) * ky) ^ (static_cast<u32>(x >> 1) * kx));
        const u32 reach = static_cast<u32>(2 * f.r + 1);
        // The remainder runs from 0 to 2r, so subtracting r gives a shift from -r to r. The
        // vertical shift takes higher bits of the same hash.
        const i64 sx = std::clamp<i64>(x + (a % reach) - f.r, f.ax0, f.ax1 - 1);
        const i64 sy = std::clamp<i64>(y + ((a >> 11) % reach) - f.r, f.ay0, f.ay1 - 1);
        const Rgb3& c = f.blurred[static_cast<std::size_t>(std::min((sy - f.ay0) >> 1, f.rows - 1) * f.cols +
                                                            std::min((sx - f.ax0) >> 1, f.cols - 1))];
        const int p = static_cast<int>((x & 1) | ((y & 1) << 1));
        // Each pixel of the square rotates the hash by its own amount, 5, 12, 19 or 26, and draws
        // a grain from -10 to 10.
        const int n = static_cast<int>((std::rotl(a, 7 * p + 5) >> 22) % 21) - 10;
        const int tb = static_cast<int>(0.66f * static_cast<float>(c.c[0]) + 85.0f);
        const int tg = static_cast<int>(0.66f * static_cast<float>(c.c[1]) + 80.24f);
        const int tr = static_cast<int>(0.66f * static_cast<float>(c.c[2]) + 80.24f);
        // Bright glass can leave the byte range: blue 255 is tinted to 253, and a grain of 10
        // would make 263.
        return pixel(static_cast<u32>(std::clamp(tb + n, 0, 255)), static_cast<u32>(std::clamp(tg + n, 0, 255)),
                     static_cast<u32>(std::clamp(tr + n, 0, 255)));
    }

    // The broken signal: bands, runs and cells worked out for the whole canvas.
    struct Band {
        // Kinds 0 and 1 show displaced picture, kind 1 also in flat steps; kinds 2 and 3 show
        // noise in place of the picture.
        int kind;
        // First row of the band, then its displacement in pixels, which stays 0 for the noise
        // kinds.
        i64 start, dx, dy;
        u32 snap;
    };
    struct Signal {
        i64 s;
        // The 90 ms step drives bands, cells and noise; the 120 ms step drives the row shifts.
        u32 ms, t90, t120;
        std::vector<Band> band_of_row;
        std::vector<u32> cols, rows;
    };
    // Cuts count positions into runs of min_len to min_len + range - 1 and returns each position's
    // run number. The last run is cut off at count, and range must not be 0 because it is a
    // modulus.
    static std::vector<u32> runs(i64 count, u32 seed, u32 salt, u32 min_len, u32 range) {
        std::vector<u32> out;
        for (u32 i = 0; static_cast<i64>(out.size()) < count; ++i) {
            const u32 len = min_len + canvas::mix32((i * kx) ^ (seed * ky) ^ salt) % range;
            for (u32 k = 0; k < len && static_cast<i64>(out.size()) < count; ++k) out.push_back(i);
        }
        return out;
    }
    Signal signal(u32 ps, u32 ms) const {
        Signal g{std::clamp(ps, 4u, 1024u), ms, ms / 90, ms / 120, {}, {}, {}};
        for (u32 n = 0; static_cast<int>(g.band_of_row.size()) < h; ++n) {
            const u32 r = canvas::mix32((n * kx) ^ (g.t90 * ky));
            const u32 p = r % 100;
            // Of 100 remainders, 0 to 20 give kind 2, 21 to 27 kind 3, 28 to 87 kind 0 and 88 to
            // 99 kind 1.
            Band b{p <= 20 ? 2 : p <= 27 ? 3 : p <= 87 ? 0 : 1, static_cast<i64>(g.band_of_row.size()), 0, 0, 0};
            const u32 salt[4] = {136, 119, 17, 34};
            // Both tables are indexed by kind. The lower limits keep bands several rows tall on
            // small canvases: at h = 47, kind 0 gets 8 to 16 rows.
            const int least[4] = {std::max(h / 12, 8), std::max(h / 80, 4), std::max(h / 110, 3), std::max(h / 120, 4)};
            const int range[4] = {std::max(h / 6, 9), std::max(h / 40, 5), std::max(h / 70, 4), std::max(h / 60, 5)};
            if (b.kind <= 1) {
                // The remainder is made signed before the subtraction, so shifts can be negative:
                // w = 61 gives -5 to 4.
                b.dx = static_cast<i64>(canvas::mix32(r ^ 0x44) % static_cast<u32>(std::max(w / 6, 2))) - w / 12;
                b.dy = static_cast<i64>(canvas::mix32(r ^ 0x33) % static_cast<u32>(std::max(2 * h / 3, 2))) - h / 3;
            }
            if (b.kind == 1) b.snap = canvas::mix32(r ^ 0x66) % 3;
            const u32 len = static_cast<u32>(least[b.kind]) +
                            canvas::mix32(r ^ salt[b.kind]) % static_cast<u32>(range[b.kind]);
            for (u32 k = 0; k < len && static_cast<int>(g.band_of_row.size()) < h; ++k) g.band_of_row.push_back(b);
        }
        const u32 s = static_cast<u32>(g.s);
        // With s = 9, a column run is 63 to 260 pixels wide.
        g.cols = runs(w, g.t90, 3073, 7 * s, 22 * s);
        g.rows = runs(h, g.t90, 2830, 4 * s, 12 * s);
        return g;
    }
    u32 signal_loss(const Signal& g, i64 x, i64 y) const {
        const i64 s = g.s;
        // The light is held in 256ths, so a gain of 1 becomes 256 and lit can scale by multiplying
        // and shifting.
        const float fb = boost(h, g.ms, y) * (dark(g.ms, y) ? 0.58f : 1.0f) * static_cast<float>(flicker(g.ms)) /
                         100.0f * 256.0f;
        const u32 bright = static_cast<u32>(fb);
        auto lit = [&](u32 v) { return std::min<u32>(static_cast<u32>((std::uint64_t{v} * bright) >> 8), 255); };
        const u32 sb = static_cast<u32>(y / std::max<i64>(2 * s / 3, 8));
        i64 shift = 0;
        if (canvas::mix32((sb * 31) ^ (g.t120 * 7)) % 100 >= 79)
            shift = static_cast<i64>(canvas::mix32(sb ^ (g.t120 * 13)) % static_cast<u32>(4 * s + 1)) - 2 * s;
        const Band& band = g.band_of_row[static_cast<std::size_t>(y)];
        u32 out[3];
        if (band.kind >= 2) {
            const u32 v = canvas::mix32((static_cast<u32>(y) * ky) ^ (g.t90 * kt) ^ (static_cast<u32>(x) * kx));
            // The first row of a noise band starts from 150 and can reach 354 before lit limits
            // it; the other rows span 34 to 238.
            const u32 base = (y == 0 || y == band.start) ? 150 : 34;
            for (int c = 0; c < 3; ++c) {
                const u32 byte = (v >> (8 * c)) & 0xFF;
                out[c] = lit(band.kind == 2 ? base + byte * 205 / 256 : byte / 14 + 3);
            }
        } else {
            const u32 j = g.rows[static_cast<std::size_t>(y)];
            const u32 i = g.cols[static_cast<std::size_t>(x)];
            const u32 cell = canvas::mix32((j * ky) ^ (g.t90 * kt) ^ (i * kx));
            const u32 p = cell % 25;
            // Bits 1, 2 and 4 choose blue, green and red for displacement. Of the 25 values, 7
            // move nothing, 8 red, 6 blue and green, 2 green and 2 all three.
            constexpr int masks[25] = {0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 7, 7};
            const i64 a = p >= 23 ? 1 : std::max(w / 26, 1);
            const i64 c = p >= 23 ? 1 : std::max(h / 48, 1);
            const i64 cdx = static_cast<i64>((cell >> 6) % static_cast<u32>(2 * a + 1)) - a;
            const i64 cdy = static_cast<i64>((cell >> 17) % static_cast<u32>(2 * c + 1)) - c;
            const i64 row = std::clamp<i64>(y + band.dy + cdy, 0, h - 1);
            const i64 o = std::max<i64>(s / 3, 3);
            const i64 offset[3] = {o, 0, -o};
            const i64 snap_len[3] = {4 * s, 9 * s, 18 * s};
            for (int k = 0; k < 3; ++k) {
                if (masks[p] & (1 << k)) {
                    i64 col = std::clamp<i64>(x + shift + band.dx + cdx + offset[k], 0, w - 1);
                    // Rounding down to a multiple of the step makes neighbouring pixels share one
                    // source column. It comes after the clamp, so the column stays inside the
                    // frame.
                    if (band.kind == 1) col = col / snap_len[band.snap] * snap_len[band.snap];
                    out[k] = lit(ch(col, row, k));
                } else {
                    // A channel outside the mask keeps its own row and takes only the strip shift
                    // and its channel offset.
                    out[k] = lit(ch(std::clamp<i64>(x + shift + offset[k], 0, w - 1), y, k));
                }
            }
        }
        return pixel(out[0], out[1], out[2]);
    }

    // The pixel of `style` at (x, y) painted over region `r`.
    std::vector<u32> paint(Style style, u32 ps, u32 ms, Region r) const {
        // Pixels outside the region stay the key, so the comparison also catches painting beyond
        // the region.
        std::vector<u32> out(static_cast<std::size_t>(w * h), canvas::key);
        Frost f{};
        Signal g{};
        if (style == Style::Frosted) f = frost(ps, r);
        if (style == Style::SignalLoss) g = signal(ps, ms);
        for (i64 y = r.top; y < r.bottom; ++y)
            for (i64 x = r.left; x < r.right; ++x) {
                u32& p = out[static_cast<std::size_t>(y * w + x)];
                switch (style) {
                    case Style::Pixelate: p = pixelate(std::clamp(ps, 2u, 1024u), x, y); break;
                    case Style::Scanlines: p = scanlines(ps, ms, x, y); break;
                    case Style::Glitch: p = glitch(ps, ms, r, x, y); break;
                    case Style::SignalLoss: p = signal_loss(g, x, y); break;
                    case Style::Crt: p = crt(ps, r, x, y); break;
                    case Style::Thermal: p = thermal(ps, r, x, y); break;
                    case Style::Frosted: p = frosted(f, x, y); break;
                    case Style::Posterize: p = posterize(ps, r, x, y); break;
                    // A style without a case fails the test instead of being compared with
                    // untouched pixels.
                    default: ADD_FAILURE() << "no reference for this style"; return out;
                }
            }
        return out;
    }
};

enum class Picture { random, structured, key, bright };

// Random bytes in every channel, smooth ramps with hard edges that reach both ends of the
// range, the key colour under random alpha (block means that the key rule must change), or
// bytes near 255 (the largest sums and saturated light).
std::vector<std::uint8_t> make_frame(int w, int h, u32 seed, Picture kind) {
    const bool structured = kind == Picture::structured;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h * 4));
    // Adding 1 keeps seed 0 from giving the state 0, which the shifts and xors below could never
    // leave.
    u32 state = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                u32 v = state >> 24;
                if (structured) {
                    const u32 ramp = static_cast<u32>((x * (3 + c) + y * (5 - c)) * 4) & 0x1FF;
                    // Folds the 9-bit ramp into a rise and fall, so 300 becomes 211, then stirs
                    // its low three bits with noise.
                    v = (ramp > 255 ? 511 - ramp : ramp) ^ (v & 7);
                    if (((x / 9) + (y / 7) + c) % 5 == 0) v = (x + y) % 2 ? 255 : 0;
                }
                if (kind == Picture::key && c < 3) v = c == 1 ? 0 : 1;
                if (kind == Picture::bright) v = 255 - (v & 3);
                bytes[static_cast<std::size_t>((y * w + x) * 4 + c)] = static_cast<std::uint8_t>(v);
            }
    return bytes;
}

// The region must lie within w by h, since Ref::paint indexes its output without a check.
struct Placement {
    const char* name;
    int w, h;
    Region r;
};
const Placement placements[] = {
    {"whole_canvas", 61, 47, {0, 0, 61, 47, false}},
    {"inside_odd", 61, 47, {7, 5, 38, 30, false}},
    {"odd_start", 61, 47, {1, 3, 60, 46, false}},
    {"top_left", 61, 47, {0, 0, 13, 9, false}},
    {"bottom_right", 61, 47, {45, 33, 61, 47, false}},
    {"one_column", 61, 47, {30, 0, 31, 47, false}},
    {"last_row", 61, 47, {0, 46, 61, 47, false}},
    {"one_pixel", 61, 47, {17, 23, 18, 24, false}},
    {"wide_and_low", 203, 6, {0, 0, 203, 6, false}},
    {"tall_and_narrow", 9, 130, {2, 1, 9, 130, false}},
    {"larger", 150, 96, {11, 0, 150, 93, false}},
    // Blocks and blur windows of more than 257 pixels or cells, whose sums outgrow 16 bits.
    {"very_wide", 600, 3, {0, 0, 600, 3, false}},
    {"very_tall", 3, 600, {0, 0, 3, 600, false}},
};

const Style frame_styles[] = {Style::Pixelate, Style::Scanlines, Style::Glitch, Style::SignalLoss,
                              Style::Crt,      Style::Thermal,   Style::Frosted, Style::Posterize};

// Must name each style whose result depends on ms; the others are compared at one clock only.
bool animated(Style s) { return s == Style::Scanlines || s == Style::Glitch || s == Style::SignalLoss; }

TEST(StylesReference, EveryFrameStyleMatchesItsDefinitionPixelForPixel) {
    // The sizes 0 and 5000 lie beyond the limits of every style, so both ends of each clamp are
    // used.
    const u32 sizes[] = {0, 5, 9, 16, 33, 5000};
    const u32 clocks[] = {0, 1234, 98765, 4294967000u};
    for (const Placement& k : placements)
        for (Picture picture : {Picture::random, Picture::structured, Picture::key, Picture::bright}) {
            // Built once per frame, so the cached block means serve all styles, sizes and clocks
            // below.
            Ref ref{k.w, k.h, make_frame(k.w, k.h, static_cast<u32>(k.w * 131 + k.h), picture)};
            Canvas c = testing_support::make(k.w, k.h);
            for (Style style : frame_styles)
                for (u32 ps : sizes)
                    for (u32 ms : clocks) {
                        if (ms != clocks[1] && !animated(style)) continue;
                        // Resets the canvas so that pixels from the previous style cannot hide
                        // ones that this style fails to paint.
                        c.fill({0, 0, k.w, k.h, false}, canvas::key);
                        Look look;
                        look.pixel_size = ps;
                        look.ms = ms;
                        look.style = style;
                        c.paint(k.r, ref.frame, look);
                        const std::vector<u32> want = ref.paint(style, ps, ms, k.r);
                        const auto got = c.pixels();
                        const auto bad = std::mismatch(want.begin(), want.end(), got.begin());
                        if (bad.first != want.end()) {
                            const auto at = bad.first - want.begin();
                            FAIL() << canvas::style_names[static_cast<std::size_t>(style)] << " " << k.name
                                   << " picture " << static_cast<int>(picture) << " ps " << ps << " ms " << ms
                                   << " at " << at % k.w << "," << at / k.w << ": want " << std::hex << *bad.first
                                   << " got " << *bad.second;
                        }
                    }
        }
}

// The clocks above must reach every kind of broken-signal band and the row shifts, or the
// comparison would leave parts of that style untried.
TEST(StylesReference, SignalClocksReachEveryBandKind) {
    std::array<bool, 4> seen{};
    // These repeat the clocks of the comparison test and must change with them. Dividing by 90
    // gives the same step that Ref::signal uses for its bands.
    for (u32 ms : {0u, 1234u, 98765u, 4294967000u})
        for (const Placement& k : placements)
            for (const auto& b : canvas::signal_bands(k.w, k.h, ms / 90).bands) seen[b.kind] = true;
    EXPECT_EQ(seen, (std::array<bool, 4>{true, true, true, true}));
}

}  // namespace
