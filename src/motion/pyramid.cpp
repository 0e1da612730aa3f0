// Building the gray pyramid, cutting templates, and the level coordinate helpers.
#include "motion/pyramid.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "motion/numeric.hpp"

namespace motion {

namespace {

// gray = (B + 5 G + 2 R) >> 3 for n pixels of blue, green, red, alpha bytes.
void gray(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    // The index is shared by both loops: for 35 pixels the vector loop does 32 and the plain loop
    // the last 3.
    std::size_t i = 0;
#if defined(__SSE2__)
    // Per pixel as two 16-bit halves: (B, R) weighed (1, 2) and (G, A) weighed (5, 0), each pair
    // summed by one multiply-add into the pixel's 32-bit lane.
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    const __m128i blue_red = _mm_set1_epi32(0x00020001);
    const __m128i green_alpha = _mm_set1_epi32(0x00000005);
    const auto four = [&](const std::uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i br = _mm_madd_epi16(_mm_and_si128(v, low_bytes), blue_red);
        const __m128i ga = _mm_madd_epi16(_mm_srli_epi16(v, 8), green_alpha);
        // The weights add up to 8, so the sum is at most 2040 and the shifted result at most 255.
        // That is why neither saturating pack below changes a value.
        return _mm_srli_epi32(_mm_add_epi32(br, ga), 3);
    };
    for (; i + 16 <= n; i += 16) {
        const std::uint8_t* p = src + 4 * i;
        const __m128i a = _mm_packs_epi32(four(p), four(p + 16));
        const __m128i b = _mm_packs_epi32(four(p + 32), four(p + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
    }
#endif
    // Does the remainder, or the whole run without SSE2, with the same integer formula, so both
    // paths agree to the bit: blue 10, green 100, red 50 give 610 >> 3 = 76.
    for (; i < n; ++i) {
        const unsigned b = src[4 * i], g = src[4 * i + 1], r = src[4 * i + 2];
        dst[i] = static_cast<std::uint8_t>((b + 5 * g + 2 * r) >> 3);
    }
}

// Clearing the vector keeps its memory, so a later build of the same size need not allocate again.
void clear_level(Level& level) {
    level.pixels.clear();
    level.width = 0;
    level.height = 0;
}

}  // namespace

// Level 0 is the gray form of the quarter-size image and level 1 its 2 x 2 averages, so their
// pixels span 4 and 8 display pixels. Both levels are rewritten or emptied on each path, so
// nothing of an earlier frame remains.
void Pyramid::build(std::span<const std::uint8_t> quarter, std::size_t frame_width, std::size_t frame_height) {
    Level& l0 = levels[0];
    Level& l1 = levels[1];
    const std::size_t w0 = frame_width / 4;
    const std::size_t h0 = frame_height / 4;
    // A copy too short for the frame it claims to be (or a size whose pixel count overflows)
    // gives an empty pyramid rather than a read past its end. Empty levels are 0 x 0.
    if (w0 == 0 || h0 == 0 || w0 > quarter.size() / 4 / h0) {
        clear_level(l0);
        clear_level(l1);
        return;
    }
    const std::size_t n0 = w0 * h0;
    // Every byte is overwritten below, so a buffer of the right size is kept as it is.
    l0.pixels.resize(n0);
    l0.width = w0;
    l0.height = h0;
    gray(quarter.data(), l0.pixels.data(), n0);

    // An odd last column or row of level 0 has no partner and is left out of level 1: a width of
    // 481 gives 240.
    const std::size_t w1 = w0 / 2;
    const std::size_t h1 = h0 / 2;
    if (w1 == 0 || h1 == 0) {
        clear_level(l1);
        return;
    }
    l1.pixels.resize(w1 * h1);
    l1.width = w1;
    l1.height = h1;
    for (std::size_t y = 0; y < h1; ++y) {
        const std::uint8_t* top = l0.pixels.data() + 2 * y * w0;
        const std::uint8_t* bottom = top + w0;
        std::uint8_t* dst = l1.pixels.data() + y * w1;
        for (std::size_t x = 0; x < w1; ++x) {
            // The four bytes sum to at most 1020 before the shift, which rounds down: 10, 11, 11
            // and 11 give 43 >> 2 = 10.
            const unsigned sum = top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1];
            dst[x] = static_cast<std::uint8_t>(sum >> 2);
        }
    }
}

// Samples both levels inside the box, then takes the spread and the textured cell count from level
// 0 alone. Offsets are in display pixels from the box centre on both levels, so one pose applies
// to either.
std::optional<Template> Pyramid::cut_template(const Box& box) const {
    if (empty()) return std::nullopt;
    // An endless or undefined box has no centre to measure offsets from.
    if (!std::isfinite(box.left) || !std::isfinite(box.top) || !std::isfinite(box.right) || !std::isfinite(box.bottom)) {
        return std::nullopt;
    }
    Template tmpl;
    // Added in double precision, since two large finite floats could overflow to infinity in
    // single.
    const double cx = (static_cast<double>(box.left) + box.right) / 2;
    const double cy = (static_cast<double>(box.top) + box.bottom) / 2;
    tmpl.centre = {static_cast<float>(cx), static_cast<float>(cy)};

    for (std::size_t k = 0; k < 2; ++k) {
        const Level& level = levels[k];
        // A level that is empty or too small just leaves its sample list empty. Only a shortage on
        // level 0, checked after the loop, makes the cut fail.
        if (level.empty()) continue;
        const double s = level_scale(k);
        const auto width = static_cast<std::int64_t>(level.width);
        const auto height = static_cast<std::int64_t>(level.height);
        // One pixel of margin on every side, so that all four neighbours exist.
        const std::int64_t lx0 = std::max<std::int64_t>(detail::floor_coord(box.left / s), 1);
        // The end is exclusive, so the last column sampled is width - 2 and its right neighbour is
        // the last one of the level.
        const std::int64_t lx1 = std::min<std::int64_t>(detail::ceil_coord(box.right / s), width - 1);
        const std::int64_t ly0 = std::max<std::int64_t>(detail::floor_coord(box.top / s), 1);
        const std::int64_t ly1 = std::min<std::int64_t>(detail::ceil_coord(box.bottom / s), height - 1);
        if (lx1 - lx0 < 3 || ly1 - ly0 < 3) continue;
        // At most 32 samples along the longer side, whatever the box size.
        const std::int64_t step = (std::max(lx1 - lx0, ly1 - ly0) + 31) >> 5;
        auto& out = tmpl.samples[k];
        // These quotients round up and so equal the loop counts below. For 100 x 40 pixels the
        // step is 131 >> 5 = 4, giving 25 * 10 = 250 samples.
        out.reserve(static_cast<std::size_t>(((lx1 - lx0 + step - 1) / step) * ((ly1 - ly0 + step - 1) / step)));
        // The two neighbours used for a gradient lie 2s display pixels apart, so the gradient is
        // in gray levels per display pixel: at s = 4, values 20 and 36 give 16 / 8 = 2.
        const double inv = 1.0 / (2.0 * s);
        for (std::int64_t y = ly0; y < ly1; y += step) {
            const auto row = static_cast<std::size_t>(y);
            for (std::int64_t x = lx0; x < lx1; x += step) {
                const auto col = static_cast<std::size_t>(x);
                Sample sample;
                // The added half is the pixel's centre, the counterpart of the half that
                // bilinear() takes off.
                sample.dx = static_cast<float>((static_cast<double>(x) + 0.5) * s - cx);
                sample.dy = static_cast<float>((static_cast<double>(y) + 0.5) * s - cy);
                sample.gx = static_cast<float>((level.at(col + 1, row) - level.at(col - 1, row)) * inv);
                sample.gy = static_cast<float>((level.at(col, row + 1) - level.at(col, row - 1)) * inv);
                sample.value = level.at(col, row);
                out.push_back(sample);
            }
        }
    }

    const auto& fine = tmpl.samples[0];
    const std::size_t n = fine.size();
    if (n < 16) return std::nullopt;

    double sum = 0;
    for (const Sample& s : fine) sum += s.value;
    const double mean = sum / static_cast<double>(n);
    double squares = 0;
    // The second pass needs the finished mean. Dividing by n and taking the root gives the
    // standard deviation of the level 0 samples.
    for (const Sample& s : fine) squares += (s.value - mean) * (s.value - mean);
    tmpl.spread = static_cast<float>(std::sqrt(squares / static_cast<double>(n)));

    const detail::CellGrid grid(fine);
    struct Cell {
        double count = 0, sum = 0, squares = 0;
    };
    // CellGrid has at most 4 cells a side, so 16 entries hold every index cell() can return. A
    // larger grid would need a larger array.
    std::array<Cell, 16> cells{};
    for (const Sample& s : fine) {
        Cell& c = cells[static_cast<std::size_t>(grid.cell(s))];
        c.count += 1;
        c.sum += s.value;
        c.squares += static_cast<double>(s.value) * s.value;
    }
    for (int i = 0; i < grid.cells(); ++i) {
        const Cell& c = cells[static_cast<std::size_t>(i)];
        // A cell counts when its variance, the mean square less the squared mean, is at least 36.
        // Half the samples at 100 and half at 112 just reach it. The count test comes first and
        // also keeps an empty cell from dividing by zero.
        if (c.count >= 6 && (c.squares - c.sum * c.sum / c.count) / c.count >= 36) ++tmpl.textured;
    }
    return tmpl;
}

// Converts display coordinates to level pixels, rounding toward zero and cutting to the level,
// with exclusive ends. At scale 8 a span from 10 to 50 becomes 1 to 6.
std::optional<LevelRect> to_level(const Box& box, float s, std::int32_t width, std::int32_t height) {
    const auto clamped = [](float v, std::int32_t hi) {
        // Not-a-number becomes 0 and huge values saturate before the clamp. The inner maximum
        // keeps the upper bound from falling below the lower one, which std::clamp requires.
        return std::clamp(detail::trunc_i32(v), std::int32_t{0}, std::max(hi, std::int32_t{0}));
    };
    const LevelRect rect{clamped(box.left / s, width), clamped(box.top / s, height), clamped(box.right / s, width),
                         clamped(box.bottom / s, height)};
    // This also rejects boxes that are inverted or lie wholly outside, since their clamped sides
    // are zero or negative.
    if (static_cast<std::int64_t>(rect.x1) - rect.x0 < 3 || static_cast<std::int64_t>(rect.y1) - rect.y0 < 3) {
        return std::nullopt;
    }
    return rect;
}

std::optional<float> bilinear(const Level& level, float s, float x, float y) {
    if (level.empty()) return std::nullopt;
    const float fx = x / s - 0.5f;
    const float fy = y / s - 0.5f;
    // Written so that not-a-number fails too.
    if (!(fx >= 0) || !(fy >= 0)) return std::nullopt;
    if (!(fx < static_cast<float>(level.width)) || !(fy < static_cast<float>(level.height))) return std::nullopt;
    // The range tests above must come first, because converting a negative, huge or undefined
    // float to an integer has no defined result.
    const auto ix = static_cast<std::size_t>(fx);
    const auto iy = static_cast<std::size_t>(fy);
    // The last column and row lack a neighbour: in a level 10 wide, fx = 8.9 passes and 9.0 does
    // not.
    if (ix + 1 >= level.width || iy + 1 >= level.height) return std::nullopt;
    const float ax = fx - static_cast<float>(ix);
    const float ay = fy - static_cast<float>(iy);
    const float p00 = level.at(ix, iy), p10 = level.at(ix + 1, iy);
    const float p01 = level.at(ix, iy + 1), p11 = level.at(ix + 1, iy + 1);
    // Blends along x first, then y: with ax = 0.25 and ay = 0.5, an upper pair 10, 30 gives 15, a
    // lower pair 20, 40 gives 25, and the result is 20.
    return (1 - ay) * ((1 - ax) * p00 + ax * p10) + ay * ((1 - ax) * p01 + ax * p11);
}

}  // namespace motion
