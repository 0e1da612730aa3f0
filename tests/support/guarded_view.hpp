// A pixel view with a fenced margin around it, so a test sees any write that lands outside
// the view's rows and columns, not only those past the end of the allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/pixels.hpp"

namespace testing_support {

class GuardedView {
  public:
    static constexpr std::uint32_t fence = 0x5A5A5A5Au;
    static constexpr std::int32_t margin = 300;

    GuardedView(std::int32_t width, std::int32_t height, std::uint32_t fill = canvas::key)
        : width_(width), height_(height), stride_(width + 2 * margin),
          memory_(static_cast<std::size_t>(stride_) * (height + 2 * margin), fence) {
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t x = 0; x < width; ++x) at(x, y) = fill;
        }
    }

    canvas::PixelView view() {
        return {memory_.data() + static_cast<std::ptrdiff_t>(margin) * stride_ + margin, width_,
                height_, stride_};
    }
    std::uint32_t& at(std::int32_t x, std::int32_t y) {
        return memory_[static_cast<std::size_t>(y + margin) * stride_ + (x + margin)];
    }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

    // Whether every pixel outside the view still holds the fence value.
    bool fence_intact() {
        for (std::int32_t y = -margin; y < height_ + margin; ++y) {
            for (std::int32_t x = -margin; x < width_ + margin; ++x) {
                const bool inside = x >= 0 && x < width_ && y >= 0 && y < height_;
                if (!inside && at(x, y) != fence) return false;
            }
        }
        return true;
    }

    // Number of view pixels that differ from `value`.
    int count_not(std::uint32_t value) {
        int n = 0;
        for (std::int32_t y = 0; y < height_; ++y) {
            for (std::int32_t x = 0; x < width_; ++x) n += at(x, y) != value;
        }
        return n;
    }

  private:
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t stride_;
    std::vector<std::uint32_t> memory_;
};

}  // namespace testing_support
