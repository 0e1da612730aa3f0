// What the filter loop needs of the screen: one renderer shared by every filter window and
// the windows themselves. On Windows these are the Direct3D 11 renderer and the layered
// windows; the tests drive the loop with their own.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/monitor.hpp"
#include "core/error.hpp"
#include "engine/clock.hpp"
#include "filters/shader.hpp"

namespace filters {

// One display's filter window. Dropping it destroys the window.
class Window {
  public:
    virtual ~Window() = default;

    // The window's handle as the slots publish it; never 0.
    virtual std::uintptr_t handle() const = 0;
    // Windows accepted to leave the window out of screen capture. A window without it is
    // never kept.
    virtual bool excluded() const = 0;
    // Desktop pixels per buffer pixel.
    virtual float pixel() const = 0;
    // Puts the window back at the top of the topmost band; a failure is ignored.
    virtual void restack() = 0;
    // Applies the whole window's alpha.
    virtual core::Status set_alpha(std::uint8_t alpha) = 0;

    // When the window was made or last put back at the top.
    engine::Instant stacked_at{};
    // The window alpha last applied; 0 at creation.
    std::uint8_t alpha = 0;
};

class Screen {
  public:
    virtual ~Screen() = default;

    virtual bool has_renderer() const = 0;
    virtual core::Status make_renderer() = 0;
    virtual void release_renderer() = 0;
    // A new, shown window over the display, drawn by the renderer (which exists).
    virtual core::Result<std::unique_ptr<Window>> open(const capture::MonitorInfo& monitor) = 0;
    // Fills the parameters, draws the shader into a window `open` made and presents it.
    virtual core::Status draw(Window& window, const Params& params) = 0;
    // Dispatches every message waiting for this thread's windows.
    virtual void pump() = 0;
};

// The screen of this system: the Direct3D one on Windows; elsewhere one whose renderer can
// never be made.
std::unique_ptr<Screen> system_screen();

}  // namespace filters
