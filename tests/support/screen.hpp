// A synthetic captured frame for the face readers' tests: BGRA pixels painted with
// rectangles, and its half- and quarter-size levels made the way the frame loop makes them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vision/resample/resample.hpp"

namespace testing_support {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

inline constexpr Rgb red{255, 0, 0};

class Screen {
  public:
    Screen(std::size_t width, std::size_t height) : width_(width), height_(height), frame_(width * height * 4, 0) {
        for (std::size_t i = 3; i < frame_.size(); i += 4) frame_[i] = 255;
    }

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }

    // Paints a rectangle of display pixels, clipped to the frame.
    void paint(std::size_t x, std::size_t y, std::size_t w, std::size_t h, Rgb colour) {
        paint_into(frame_, width_, height_, x, y, w, h, colour);
    }

    // The half-size level, then the quarter-size level, reduced from the frame as it is now.
    std::array<vision::resample::Source, 2> levels() {
        vision::resample::downsample(frame_, width_, height_, 2, half_);
        vision::resample::downsample(frame_, width_, height_, 4, quarter_);
        return sources();
    }

    // The levels as last made, without reducing the frame again (for tests that paint one
    // level directly).
    std::array<vision::resample::Source, 2> sources() const {
        return {vision::resample::Source{half_, width_ / 2, height_ / 2, 2},
                vision::resample::Source{quarter_, width_ / 4, height_ / 4, 4}};
    }

    // Paints a rectangle of level pixels into level 0 (half) or 1 (quarter) as last made.
    void paint_level(std::size_t level, std::size_t x, std::size_t y, std::size_t w, std::size_t h, Rgb colour) {
        const std::size_t factor = level == 0 ? 2 : 4;
        paint_into(level == 0 ? half_ : quarter_, width_ / factor, height_ / factor, x, y, w, h, colour);
    }

  private:
    static void paint_into(std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height, std::size_t x,
                           std::size_t y, std::size_t w, std::size_t h, Rgb colour) {
        for (std::size_t row = y; row < std::min(y + h, height); ++row) {
            for (std::size_t col = x; col < std::min(x + w, width); ++col) {
                std::uint8_t* p = &pixels[(row * width + col) * 4];
                p[0] = colour.b;
                p[1] = colour.g;
                p[2] = colour.r;
            }
        }
    }

    std::size_t width_;
    std::size_t height_;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> half_;
    std::vector<std::uint8_t> quarter_;
};

}  // namespace testing_support
