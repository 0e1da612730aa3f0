// Synthetic frames for the motion tests: a seeded smooth texture that can be moved, scaled and
// turned by known amounts, rendered into quarter-size BGRA copies and built into pyramids.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "motion/pyramid.hpp"
#include "support/value_noise.hpp"

namespace motion_test {

// Gray as a function of a level-0 position (level-0 pixels, pixel centres at +0.5).
using Image = std::function<double(double x, double y)>;

using testing_support::value_noise;

// Textured content: two octaves of noise around mid gray, with detail at the scale of a few
// level-0 pixels so that both pyramid levels see structure.
inline Image texture(std::uint32_t seed) {
    return [seed](double x, double y) {
        return 128 + 70 * value_noise(seed, 7.0, x, y) + 40 * value_noise(seed + 101, 2.7, x, y);
    };
}

inline Image flat(double gray) {
    return [gray](double, double) { return gray; };
}

// The content of `image` moved by (dx, dy) display pixels.
inline Image moved(Image image, double dx, double dy) {
    return [image, dx, dy](double x, double y) { return image(x - dx / 4, y - dy / 4); };
}

// The content scaled by `scale` and turned by `angle` about the display point (cx, cy).
inline Image warped(Image image, double cx, double cy, double scale, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double ox = cx / 4, oy = cy / 4;
    return [=](double x, double y) {
        const double u = x - ox, v = y - oy;
        return image(ox + (c * u + s * v) / scale, oy + (-s * u + c * v) / scale);
    };
}

// `inside` within the display box, `outside` elsewhere.
inline Image pasted(Image outside, Image inside, motion::Box box) {
    return [=](double x, double y) {
        const double dx = x * 4, dy = y * 4;
        return dx >= box.left && dx < box.right && dy >= box.top && dy < box.bottom ? inside(x, y) : outside(x, y);
    };
}

// Quarter-size BGRA copy of a frame of width x height display pixels.
inline std::vector<std::uint8_t> quarter(const Image& image, std::size_t width, std::size_t height) {
    const std::size_t w = width / 4, h = height / 4;
    std::vector<std::uint8_t> bytes(w * h * 4);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const double v = image(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
            const auto g = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            std::uint8_t* p = &bytes[(y * w + x) * 4];
            p[0] = p[1] = p[2] = g;
            p[3] = 255;
        }
    }
    return bytes;
}

inline motion::Pyramid pyramid(const Image& image, std::size_t width, std::size_t height) {
    motion::Pyramid p;
    p.build(quarter(image, width, height), width, height);
    return p;
}

}  // namespace motion_test
