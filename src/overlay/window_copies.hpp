// The overlay's render target: copies from the canvas's memory device context into a window.
#pragma once

#include <span>

#include "overlay/render.hpp"

namespace overlay {

class WindowCopies final : public Target {
  public:
    explicit WindowCopies(void* hwnd) : hwnd_(hwnd) {}

    // One device context for all the rectangles of a frame; empty rectangles copy nothing.
    core::Status copy(const canvas::Canvas& canvas, std::span<const canvas::Region> old,
                      std::span<const canvas::Region> fresh) override;
    core::Status present(const canvas::Canvas& canvas) override;

  private:
    void* hwnd_;  // HWND
};

}  // namespace overlay
