// The parts of the overlay that are the same in every build: ownership and the frame render.
#include "overlay/overlay.hpp"

#include <utility>

#include "overlay/window_copies.hpp"

namespace overlay {

Overlay::Overlay(canvas::Canvas canvas, void* hwnd)
    : canvas_(std::move(canvas)), hwnd_(hwnd), stacked_at_(std::chrono::steady_clock::now()) {}

// The source gives up its window handle, so its own teardown later has no window to destroy.
Overlay::Overlay(Overlay&& other) noexcept
    : canvas_(std::move(other.canvas_)),
      hwnd_(std::exchange(other.hwnd_, nullptr)),
      changes_(std::move(other.changes_)),
      stacked_at_(other.stacked_at_),
      excluded_(other.excluded_) {}

Overlay& Overlay::operator=(Overlay&& other) noexcept {
    if (this != &other) {
        // The current window must go before its handle is overwritten, or nothing could destroy it
        // any more. The self test above keeps a self-move from tearing down the window it should
        // keep.
        teardown();
        canvas_ = std::move(other.canvas_);
        hwnd_ = std::exchange(other.hwnd_, nullptr);
        changes_ = std::move(other.changes_);
        stacked_at_ = other.stacked_at_;
        excluded_ = other.excluded_;
    }
    return *this;
}

Overlay::~Overlay() { teardown(); }

core::Status Overlay::render(std::span<const canvas::Region> regions,
                             std::span<const shape::Shaped> shapes,
                             std::span<const std::uint8_t> frame, const canvas::Look& look) {
    // The window access is built anew for each frame; what must last between frames lives in
    // `changes_`.
    WindowCopies window(hwnd_);
    return changes_.render(canvas_, regions, shapes, frame, look, window);
}

// Static and apart from `changes_`, so it leaves an overlay's dirty() and reversed() as they were.
core::Status Overlay::present(const canvas::Canvas& canvas, void* hwnd) {
    return WindowCopies(hwnd).present(canvas);
}

}  // namespace overlay
