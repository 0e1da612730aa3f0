// One display's overlay window: a topmost, click-through, colour-keyed layered window over
// the whole display, kept out of screen capture, showing what the display's canvas painted.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/look.hpp"
#include "canvas/region.hpp"
#include "capture/monitor.hpp"
#include "core/error.hpp"
#include "overlay/render.hpp"

namespace shape {
struct Shaped;
}

namespace overlay {

// The window's colour key as a COLORREF (red 1, green 0, blue 1): the same 32 bits as the
// canvas's clear pixel, so whatever the canvas left clear lets the desktop through.
inline constexpr std::uint32_t color_key = 0x00010001u;
static_assert(color_key == canvas::key);

// The window's extended style: no activation, layered, tool window (no taskbar button),
// transparent to the mouse, topmost.
inline constexpr std::uint32_t ex_style = 0x080800A8u;

class Overlay {
  public:
    using Instant = std::chrono::steady_clock::time_point;

    // Creates the window over the display's desktop rectangle and a canvas of its size, and
    // shows it without activating it. Windows refusing to keep the window out of capture is
    // logged and leaves `excluded()` false; every other failure fails the call.
    static core::Result<Overlay> create(const capture::MonitorInfo& monitor);

    Overlay(Overlay&& other) noexcept;
    Overlay& operator=(Overlay&& other) noexcept;
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;
    // Clears the window's user data, destroys the window, then releases the canvas.
    ~Overlay();

    // Paints one frame through the canvas and copies what changed to the window (see
    // Changes::render). A failed copy is "BitBlt overlay" with the Windows error.
    core::Status render(std::span<const canvas::Region> regions,
                        std::span<const shape::Shaped> shapes, std::span<const std::uint8_t> frame,
                        const canvas::Look& look);

    // Copies the whole of `canvas` to the window `hwnd` (an HWND).
    static core::Status present(const canvas::Canvas& canvas, void* hwnd);

    // Puts the window back just below `filter_window` (an HWND as an integer), or at the top
    // of the topmost windows when that is 0, without activating it; a refusal is ignored.
    // Either way `stacked_at()` becomes `now`.
    void restack(std::uintptr_t filter_window, Instant now);

    void* hwnd() const { return hwnd_; }  // the HWND
    const canvas::Canvas& canvas() const { return canvas_; }
    const std::vector<canvas::Region>& dirty() const { return changes_.dirty(); }
    bool reversed() const { return changes_.reversed(); }
    // Windows accepted keeping the window out of screen capture.
    bool excluded() const { return excluded_; }
    // When the window was last put back in its place; its creation at first.
    Instant stacked_at() const { return stacked_at_; }

  private:
    Overlay(canvas::Canvas canvas, void* hwnd);
    void teardown();

    canvas::Canvas canvas_;
    void* hwnd_ = nullptr;
    Changes changes_;
    Instant stacked_at_;
    bool excluded_ = false;
};

}  // namespace overlay
