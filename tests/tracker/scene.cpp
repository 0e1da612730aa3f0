// Flat pyramids, detections of boxes, and the soundness checks of censors and regions.
#include "scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

namespace tracker_test {

// Negative sizes count as zero and the quarter copy rounds down: 642 by 361 gives 160 by 90 pixels
// of four bytes, while build still receives 642 by 361.
motion::Pyramid flat_pyramid(std::int32_t width, std::int32_t height, std::uint8_t level) {
    const std::size_t qw = static_cast<std::size_t>(std::max(width, 0)) / 4;
    const std::size_t qh = static_cast<std::size_t>(std::max(height, 0)) / 4;
    // The level fills the alpha byte too, unlike quarter_of, which sets alpha to 255.
    std::vector<std::uint8_t> quarter(qw * qh * 4, level);
    motion::Pyramid pyramid;
    pyramid.build(quarter, static_cast<std::size_t>(std::max(width, 0)), static_cast<std::size_t>(std::max(height, 0)));
    return pyramid;
}

vision::parts::Detection detection_of(const tracker::Box& box, float score, vision::parts::Part part, bool rotated) {
    // A detection holds a corner and a size, so the box 240, 140, 330, 220 becomes 240, 140, 90,
    // 80.
    return {score, box.left, box.top, box.right - box.left, box.bottom - box.top, part, rotated};
}

void expect_sound(const std::vector<tracker::Censor>& censors, std::int32_t width, std::int32_t height) {
    for (const tracker::Censor& c : censors) {
        EXPECT_GE(c.rect.left, 0);
        EXPECT_GE(c.rect.top, 0);
        EXPECT_LE(c.rect.right, width);
        EXPECT_LE(c.rect.bottom, height);
        // The rectangle must have an area, while the float box below may shrink to zero width or
        // height.
        EXPECT_LT(c.rect.left, c.rect.right);
        EXPECT_LT(c.rect.top, c.rect.bottom);
        for (float v : {c.box.left, c.box.top, c.box.right, c.box.bottom}) EXPECT_TRUE(std::isfinite(v));
        EXPECT_TRUE(c.box.left >= 0 && c.box.right <= static_cast<float>(width) && c.box.left <= c.box.right);
        EXPECT_TRUE(c.box.top >= 0 && c.box.bottom <= static_cast<float>(height) && c.box.top <= c.box.bottom);
        // Censors of another geometry give null here and skip this check.
        if (const auto* e = std::get_if<tracker::Ellipse>(&c.geometry)) {
            for (float v : {e->cx, e->cy, e->rx, e->ry}) EXPECT_TRUE(std::isfinite(v));
        }
    }
}

void expect_sound(const std::vector<canvas::Region>& regions, const std::vector<shape::Shaped>& shaped,
                  std::int32_t width, std::int32_t height) {
    for (const canvas::Region& r : regions) {
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && !r.empty())
            << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    }
    for (const shape::Shaped& s : shaped) {
        // Only finiteness is required: a shape may reach past the display, its region may not.
        for (float v : {s.cx, s.cy, s.rx, s.ry, s.angle, s.cut.nx, s.cut.ny, s.cut.offset}) {
            EXPECT_TRUE(std::isfinite(v));
        }
    }
}

bool covers(const canvas::Region& region, const tracker::Box& box) {
    // Rounding inwards forgives less than a pixel a side: for a box from 10.4 to 20.6, a region
    // from 11 to 20 passes, one from 12 fails.
    return static_cast<float>(region.left) <= std::ceil(box.left) && static_cast<float>(region.top) <= std::ceil(box.top) &&
           static_cast<float>(region.right) >= std::floor(box.right) && static_cast<float>(region.bottom) >= std::floor(box.bottom);
}

}  // namespace tracker_test
