// Seeded smooth value noise for synthetic test frames: content that alignment and shift
// measurement can lock onto, the same for every run.
#pragma once

#include <cmath>
#include <cstdint>

namespace testing_support {

inline std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Random values on a lattice of `cell` pixels, smoothly interpolated, in [-1, 1].
inline double value_noise(std::uint32_t seed, double cell, double x, double y) {
    const double fx = x / cell, fy = y / cell;
    const double ix = std::floor(fx), iy = std::floor(fy);
    const auto at = [&](double cx, double cy) {
        const auto ux = static_cast<std::uint32_t>(static_cast<std::int32_t>(cx));
        const auto uy = static_cast<std::uint32_t>(static_cast<std::int32_t>(cy));
        return static_cast<double>(mix(seed * 0x9e3779b9U ^ mix(ux ^ mix(uy + 0x5bd1e995U)))) /
                   2147483647.5 -
               1.0;
    };
    const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    const double ax = smooth(fx - ix), ay = smooth(fy - iy);
    const double top = at(ix, iy) * (1 - ax) + at(ix + 1, iy) * ax;
    const double bottom = at(ix, iy + 1) * (1 - ax) + at(ix + 1, iy + 1) * ax;
    return top * (1 - ay) + bottom * ay;
}

}  // namespace testing_support
