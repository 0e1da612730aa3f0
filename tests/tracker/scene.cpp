// Flat pyramids, detections of boxes, and the soundness checks of censors and regions.
#include "scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

namespace tracker_test {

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
