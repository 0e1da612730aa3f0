// The reduced screen levels the detectors look at, and the integer box filters that make
// them and fit a piece of one into a model's input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace vision::resample {

// A pixel rectangle: top-left corner and size, in the pixels of whatever it is laid on.
struct Rect {
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t width = 0;
    std::size_t height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// One reduced level of a captured frame, lent to a scan: 4 bytes a pixel (blue, green, red,
// alpha), rows packed. One level pixel spans `factor` display pixels along each axis.
struct Source {
    std::span<const std::uint8_t> pixels;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t factor = 1;

    // The level rectangle under a rectangle given in display pixels: never empty, never
    // outside the level (a rectangle past the edge is pulled onto the last column or row).
    // Width, height and factor must be at least 1.
    Rect crop(const Rect& display) const;

    // Fails when the level is empty (or its factor 0) or its pixels hold fewer bytes than its
    // size needs, so that no reader reads past them.
    core::Status check() const;
};

// Averages factor x factor blocks of a frame (4 bytes a pixel, rows packed) into `out`:
// (width / factor) x (height / factor) pixels, alpha 255, the leftover columns and rows
// unused. Sums are truncated, never rounded. `out` keeps its capacity from call to call. A
// frame smaller than one block, or a factor of 0, gives an empty `out`; rows that `pixels`
// does not hold in full are treated as absent.
void downsample(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height,
                std::size_t factor, std::vector<std::uint8_t>& out);

// Fits `crop` of a level (`stride_width` pixels a row) into an out_w x out_h image of red,
// green, blue bytes, anchored top left with a black border, each output pixel the average of
// up to 4 x 4 evenly spaced sub-samples. Returns the level pixels per output pixel: output
// point (u, v) lies on level point (crop.x + u * scale, crop.y + v * scale). The crop should
// lie inside the level; sub-samples that fall outside the pixels given read as black.
float resample(std::span<const std::uint8_t> pixels, std::size_t stride_width, const Rect& crop,
               std::size_t out_w, std::size_t out_h, std::vector<std::uint8_t>& out);

// Byte value / 255 for every byte: the unit values the models take.
inline constexpr std::array<float, 256> unit_values = [] {
    std::array<float, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 255.0f;
    return table;
}();

// The same fit written straight into three planes of out_w x out_h unit values (red, then
// green, then blue) in one pass over the level: each value is unit_values of the byte
// resample gives there. Returns the same scale; writes nothing unless `planes` holds
// 3 * out_w * out_h values.
float resample_planes(std::span<const std::uint8_t> pixels, std::size_t stride_width, const Rect& crop,
                      std::size_t out_w, std::size_t out_h, std::span<float> planes);

}  // namespace vision::resample
