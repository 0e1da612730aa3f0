// The settings window's native shell (Windows build only): a borderless, per-monitor-DPI
// window whose move, resize and minimise the system performs from the caller's hit areas,
// input through the toolkit's Win32 backend, a Direct3D 11 swap chain drawn by its DX11
// backend, passes only when the repaint schedule says so, and the accessibility record served
// as the window's UI Automation tree. It does not decide what the window shows or when it
// closes; its caller does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "gui/pass.hpp"

struct ImGuiContext;

namespace gui {

class AccessServer;

// The graphics device stopped working: the failing call's HRESULT, the device's removal
// reason (S_OK when the device itself does not know one) and a readable text.
struct LostDevice {
    std::uint32_t hresult = 0;
    std::uint32_t reason = 0;
    std::string message;
};

struct WindowOptions {
    std::string title = "Pixelshroud";
    // Inner size and its minimum in points; a size below the minimum (or not a number)
    // becomes the minimum, a minimum below 1 becomes 1.
    float width = 560, height = 860;
    float min_width = 460, min_height = 520;
    bool visible = true;
    bool active = true;  // take the focus when shown
    // Called once, on the window's thread, the first time the device is found lost; the
    // window then makes passes without drawing until its caller closes it.
    std::function<void(const LostDevice&)> on_lost;
    // The result of every Present and ResizeBuffers passes through this (with the call's
    // name) before the window looks at it: the seam through which tests make a working
    // device look lost.
    std::function<std::int32_t(const char* call, std::int32_t result)> device_result;
    // Read each drawn frame back from the swap chain before it is presented (tests).
    bool keep_frames = false;
    // Installs the toolkit's fonts for a density in physical pixels per point: called when the
    // window opens and again when its monitor's scale changes. Without it the toolkit's
    // default font is used. The atlas's pixels are dropped once its texture is made.
    std::function<void(float pixels_per_point)> fonts;
};

// A frame as drawn: rows top to bottom, one 0xAARRGGBB value a pixel.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// A texture the toolkit can draw (ImTextureID); owned, released when dropped.
class Texture {
  public:
    Texture() = default;
    explicit Texture(void* view) : view_(view) {}
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();
    void* id() const { return view_; }

  private:
    void* view_ = nullptr;
};

// What other threads may ask of a window (the engine's change callback, the tray): a pass
// soon, its visibility, closing it. A remote may outlive its window; once the window is gone
// every call does nothing.
class Remote {
  public:
    void request_repaint();
    void show();
    void hide();
    void minimise();
    void restore();
    void focus();
    void close();

    struct State;
    explicit Remote(std::shared_ptr<State> state) : state_(std::move(state)) {}

  private:
    std::shared_ptr<State> state_;
};

class Window {
  public:
    // Opens the window (on the calling thread, which then owns it) with its device, swap
    // chain and toolkit context. Fails with the failing call's error.
    static core::Result<std::unique_ptr<Window>> create(WindowOptions options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Runs the window's loop until it is destroyed (or the thread is asked to quit): waits on
    // messages with the time-out to the next due pass, then runs that pass with `frame` and
    // draws it. A lost device goes to `on_lost` and does not end the loop; the caller closes
    // the window when it has seen it.
    core::Status run(const std::function<void()>& frame);

    // Safe from any thread: a pass soon; the window's visibility; closing it. The same as the
    // remote's calls, while the window lives.
    void request_repaint() { remote().request_repaint(); }
    void show() { remote().show(); }
    void hide() { remote().hide(); }
    void minimise() { remote().minimise(); }
    void restore() { remote().restore(); }
    void focus() { remote().focus(); }
    void close() { remote().close(); }
    // A handle for other threads that is safe to keep after the window is gone.
    Remote remote() const;

    // The window's thread only.
    void* native_handle() const;
    ImGuiContext* context() const;
    float pixels_per_point() const;
    const Shell& shell() const;
    // The window's UI Automation provider: its root for readers inside the program, and where
    // its events go.
    AccessServer& access();
    // The last frame read back (with `keep_frames`), if any was drawn.
    const std::optional<Image>& last_frame() const;
    // A texture from `width` x `height` BGRA pixels with straight alpha, rows top to bottom.
    // Fails on a size outside 1 .. 16384 or a pixel count that does not match.
    core::Result<Texture> texture(int width, int height, std::span<const std::uint32_t> bgra);

    struct Impl;

  private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace gui
