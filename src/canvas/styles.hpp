// The routines behind the censor styles that other painting operations share: the hash of
// every random-looking pattern, the colour wheel, the thermal palette, block means of the
// captured frame and the run splitter of the broken-signal style.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/region.hpp"
#include "settings/settings.hpp"

namespace canvas {

// 32-bit integer hash (lowbias32).
constexpr std::uint32_t mix32(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// A fully saturated colour of the wheel at `hue` degrees (any value, wrapped to 0..360);
// every channel lies in 10..255, so it is never black and never the key.
settings::Rgb hue_rgb(float hue);

struct Bgr {
    std::uint8_t b = 0;
    std::uint8_t g = 0;
    std::uint8_t r = 0;
    friend bool operator==(const Bgr&, const Bgr&) = default;
};

// The thermal camera palette from dark violet to pale yellow, built once per process.
const std::array<Bgr, 256>& thermal_lut();

// Block means of a frame on a grid of `size`-pixel cells aligned to the canvas, covering a
// region widened left and right by a margin. Any canvas pixel maps to its cell, or to the
// nearest edge cell when it lies outside the grid.
struct Blocks {
    std::vector<std::uint32_t> columns;  // per canvas column: grid column
    std::vector<std::uint32_t> rows;     // per canvas row: index of its grid row's first cell
    std::vector<Bgr> colours;            // row-major truncated means

    // `frame` must hold w × h pixels; `region` must be non-empty and inside the canvas.
    static Blocks create(std::span<const std::uint8_t> frame, std::int32_t w, std::int32_t h,
                         std::int32_t size, Region region, std::int32_t margin);

    const Bgr& at(std::int32_t x, std::int32_t y) const {
        return colours[rows[static_cast<std::size_t>(y)] + columns[static_cast<std::size_t>(x)]];
    }
};

// One band of rows of the broken-signal style.
struct SignalBand {
    std::uint8_t kind = 0;  // 0 displaced, 1 displaced and snapped, 2 snow, 3 dark noise
    std::uint8_t snap = 0;  // snap level 0..2 of kind 1
    std::int64_t dx = 0;
    std::int64_t dy = 0;
};

// The bands of rows of the broken-signal style over a canvas of w × h at time step t90.
struct SignalBands {
    std::vector<SignalBand> bands;
    std::vector<std::int32_t> starts;    // first row of each band
    std::vector<std::uint32_t> row_band;  // per canvas row: its band
};
SignalBands signal_bands(std::int32_t w, std::int32_t h, std::uint32_t t90);

// Splits `count` positions into consecutive runs of min_len + (hash mod len_range) positions
// and gives each position the index of its run. Every run covers at least one position.
std::vector<std::uint32_t> signal_runs(std::uint32_t count, std::uint32_t seed, std::uint32_t salt,
                                       std::uint32_t min_len, std::uint32_t len_range);

// The Ascii style's character for a block luminance: " .:-=+*#%@" from dark to light.
char16_t ascii_char(std::uint32_t luminance);

// The Ascii style's lines of characters over `region` with cells of `cell` pixels aligned
// to the canvas, each character chosen from the block mean at its cell's top left.
std::vector<AsciiLine> ascii_lines(const Blocks& blocks, Region region, std::int32_t cell);

}  // namespace canvas
