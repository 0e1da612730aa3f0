// Which rectangles of a display's canvas reach its overlay window each frame: the previous
// frame's changed rectangles are cleared and copied again, the current frame's are copied,
// and reverse mode copies the whole canvas.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/look.hpp"
#include "canvas/region.hpp"
#include "core/error.hpp"

namespace shape {
struct Shaped;
}

namespace overlay {

// Where the canvas's pixels go: the overlay window in the program, a recorder in tests.
class Target {
  public:
    virtual ~Target() = default;
    // Copies each rectangle of `old`, then each of `fresh`, from the canvas to the same place
    // in the window; the first failed copy stops and is returned.
    virtual core::Status copy(const canvas::Canvas& canvas, std::span<const canvas::Region> old,
                              std::span<const canvas::Region> fresh) = 0;
    // Copies the whole canvas.
    virtual core::Status present(const canvas::Canvas& canvas) = 0;
};

// How far render grows each region before copying it: the reach of the look's border.
std::int32_t border_margin(const canvas::Look& look);

// What one overlay carries from frame to frame besides the pixels themselves.
class Changes {
  public:
    // Paints one frame on `canvas` and copies what changed to `target`. In normal mode only
    // the rectangles painted last frame (now cleared to the key) and this frame's regions
    // grown by the border margin are copied; a frame with nothing to clear and nothing to
    // paint touches neither the canvas nor the target. Nothing is rolled back on a failed
    // copy: the new rectangles are already remembered.
    core::Status render(canvas::Canvas& canvas, std::span<const canvas::Region> regions,
                        std::span<const shape::Shaped> shapes, std::span<const std::uint8_t> frame,
                        const canvas::Look& look, Target& target);

    // The rectangles the last normal frame copied, each already grown by its margin; empty
    // after a reverse-mode frame.
    const std::vector<canvas::Region>& dirty() const { return dirty_; }
    // The last frame was painted in reverse mode, so the whole canvas must be cleared first.
    bool reversed() const { return reversed_; }

  private:
    std::vector<canvas::Region> dirty_;
    std::vector<canvas::Region> spare_;  // last frame's list, kept for its storage
    bool reversed_ = false;
};

}  // namespace overlay
