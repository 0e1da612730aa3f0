// Rendering synthetic screens into pyramids, and the soundness checks of censors and regions.
#include "scene.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tracker_test {

namespace {

std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Smooth value noise in [-1, 1] on a lattice of `cell` display pixels.
double noise(std::uint32_t seed, double cell, double x, double y) {
    const double fx = x / cell, fy = y / cell;
    const double ix = std::floor(fx), iy = std::floor(fy);
    auto at = [&](double cx, double cy) {
        const auto ux = static_cast<std::uint32_t>(static_cast<std::int32_t>(cx));
        const auto uy = static_cast<std::uint32_t>(static_cast<std::int32_t>(cy));
        return static_cast<double>(mix(seed * 0x9e3779b9U ^ mix(ux ^ mix(uy + 0x5bd1e995U)))) / 2147483647.5 - 1.0;
    };
    auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    const double ax = smooth(fx - ix), ay = smooth(fy - iy);
    const double top = at(ix, iy) * (1 - ax) + at(ix + 1, iy) * ax;
    const double bottom = at(ix, iy + 1) * (1 - ax) + at(ix + 1, iy + 1) * ax;
    return top * (1 - ay) + bottom * ay;
}

double texture(std::uint32_t seed, double x, double y) {
    return 128 + 70 * noise(seed, 28.0, x, y) + 40 * noise(seed + 101, 11.0, x, y);
}

std::uint8_t gray(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

motion::Pyramid pyramid_of(const Screen& screen) {
    const std::int32_t qw = screen.width / 4, qh = screen.height / 4;
    std::vector<std::uint8_t> quarter(static_cast<std::size_t>(qw) * static_cast<std::size_t>(qh) * 4);
    for (std::int32_t qy = 0; qy < qh; ++qy) {
        for (std::int32_t qx = 0; qx < qw; ++qx) {
            const double x = 4.0 * qx + 2, y = 4.0 * qy + 2;
            double v = screen.background_seed == 0
                           ? 100.0
                           : texture(screen.background_seed, x - screen.background_dx, y - screen.background_dy);
            for (const Patch& p : screen.patches) {
                const double c = std::cos(p.angle), s = std::sin(p.angle);
                const double u = c * (x - p.cx) + s * (y - p.cy);
                const double w = -s * (x - p.cx) + c * (y - p.cy);
                if (std::abs(u) <= p.hw && std::abs(w) <= p.hh) v = texture(p.seed, u, w);
            }
            const std::size_t i = (static_cast<std::size_t>(qy) * static_cast<std::size_t>(qw) +
                                   static_cast<std::size_t>(qx)) * 4;
            quarter[i] = quarter[i + 1] = quarter[i + 2] = gray(v);
            quarter[i + 3] = 255;
        }
    }
    motion::Pyramid pyramid;
    pyramid.build(quarter, static_cast<std::size_t>(screen.width), static_cast<std::size_t>(screen.height));
    return pyramid;
}

motion::Pyramid flat_pyramid(std::int32_t width, std::int32_t height, std::uint8_t level) {
    const std::size_t qw = static_cast<std::size_t>(std::max(width, 0)) / 4;
    const std::size_t qh = static_cast<std::size_t>(std::max(height, 0)) / 4;
    std::vector<std::uint8_t> quarter(qw * qh * 4, level);
    motion::Pyramid pyramid;
    pyramid.build(quarter, static_cast<std::size_t>(std::max(width, 0)), static_cast<std::size_t>(std::max(height, 0)));
    return pyramid;
}

vision::parts::Detection detection_of(const tracker::Box& box, float score, vision::parts::Part part, bool rotated) {
    return {score, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, part, rotated};
}

void expect_sound(const std::vector<tracker::Censor>& censors, std::int32_t width, std::int32_t height) {
    for (const tracker::Censor& c : censors) {
        EXPECT_GE(c.rect.left, 0);
        EXPECT_GE(c.rect.top, 0);
        EXPECT_LE(c.rect.right, width);
        EXPECT_LE(c.rect.bottom, height);
        EXPECT_LT(c.rect.left, c.rect.right);
        EXPECT_LT(c.rect.top, c.rect.bottom);
        for (float v : {c.box.x0, c.box.y0, c.box.x1, c.box.y1}) EXPECT_TRUE(std::isfinite(v));
        EXPECT_TRUE(c.box.x0 >= 0 && c.box.x1 <= static_cast<float>(width) && c.box.x0 <= c.box.x1);
        EXPECT_TRUE(c.box.y0 >= 0 && c.box.y1 <= static_cast<float>(height) && c.box.y0 <= c.box.y1);
        if (const auto* e = std::get_if<tracker::Ellipse>(&c.geometry)) {
            for (float v : {e->cx, e->cy, e->rx, e->ry}) EXPECT_TRUE(std::isfinite(v));
        }
    }
}

void expect_sound(const std::vector<canvas::Region>& regions, const std::vector<shape::Shaped>& shaped,
                  std::int32_t width, std::int32_t height) {
    for (const canvas::Region& r : regions) {
        EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= width && r.y1 <= height && !r.empty())
            << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
    }
    for (const shape::Shaped& s : shaped) {
        for (float v : {s.cx, s.cy, s.rx, s.ry, s.angle, s.cut.nx, s.cut.ny, s.cut.offset}) {
            EXPECT_TRUE(std::isfinite(v));
        }
    }
}

bool covers(const canvas::Region& region, const tracker::Box& box) {
    return static_cast<float>(region.x0) <= std::ceil(box.x0) && static_cast<float>(region.y0) <= std::ceil(box.y0) &&
           static_cast<float>(region.x1) >= std::floor(box.x1) && static_cast<float>(region.y1) >= std::floor(box.y1);
}

}  // namespace tracker_test
