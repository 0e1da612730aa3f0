// The settings window on the real window shell: its options, the creator's wiring (fonts,
// theme, the engine's change callback, the lost device, the tray's requests, the logo and
// the App), the window commands the App gives, and the loop over the tray's state.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/win.hpp"

#include <commctrl.h>
#include <imgui.h>

#include "core/handle.hpp"
#include "engine/shared.hpp"
#include "gui/window.hpp"
#include "host/window_loop.hpp"
#include "log/log.hpp"
#include "shell/helpers.hpp"
#include "shell/icon.hpp"
#include "shell/tray.hpp"
#include "ui/app.hpp"
#include "ui/program_updater.hpp"
#include "ui/kit/look.hpp"
#include "update/offer/channel.hpp"

namespace host {

namespace {

// The closes the system asks for (Alt+F4, the taskbar) wait for the App's answer; only the
// closes the App or the tray's Quit give go through.
struct CloseGate {
    std::atomic<bool> allowed{false};
    std::atomic<bool> requested{false};
    gui::Remote remote;
};

LRESULT CALLBACK gate_close(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    auto* gate = reinterpret_cast<CloseGate*>(data);
    if (msg == WM_CLOSE && !gate->allowed.load()) {
        gate->requested.store(true);
        gate->remote.request_repaint();
        return 0;
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

class WindowCommands final : public ui::WindowCommands {
  public:
    WindowCommands(gui::Window& window, std::shared_ptr<CloseGate> gate)
        : window_(window), hwnd_(static_cast<HWND>(window.native_handle())), gate_(std::move(gate)) {}

    void hide() override { gate_->remote.hide(); }
    void minimise() override { gate_->remote.minimise(); }
    void close() override {
        gate_->allowed.store(true);
        gate_->remote.close();
    }
    void request_repaint() override { gate_->remote.request_repaint(); }
    // A pass that ran to its end on a shown window was drawn; the pass running now has not
    // been yet.
    std::uint64_t frames_painted() const override {
        const std::uint64_t passes = window_.shell().passes();
        return passes > 0 ? passes - 1 : 0;
    }
    bool take_close_request() override { return gate_->requested.exchange(false); }
    std::optional<std::pair<std::int32_t, std::int32_t>> outer_position() const override {
        RECT rect{};
        if (hwnd_ == nullptr || !GetWindowRect(hwnd_, &rect)) return std::nullopt;
        return std::pair{static_cast<std::int32_t>(rect.left), static_cast<std::int32_t>(rect.top)};
    }
    std::optional<bool> visible() const override {
        if (hwnd_ == nullptr) return std::nullopt;
        return IsWindowVisible(hwnd_) != FALSE;
    }
    std::optional<bool> minimised() const override {
        if (hwnd_ == nullptr) return std::nullopt;
        return IsIconic(hwnd_) != FALSE;
    }

  private:
    gui::Window& window_;
    HWND hwnd_;
    std::shared_ptr<CloseGate> gate_;
};

// The icon's straight-alpha RGBA bytes as the window's BGRA pixels.
std::vector<std::uint32_t> bgra_of(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint32_t> pixels(rgba.size() / 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        pixels[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
    return pixels;
}

using Icon = core::Unique<HICON, &DestroyIcon>;

// The taskbar's and Alt+Tab's picture of the window, from the same drawing as the logo. The
// window only borrows the icon: its owner must outlive the window.
Icon set_window_icon(HWND hwnd, const std::vector<std::uint32_t>& bgra, int size) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = size;
    header.bV5Height = -size;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr || bits == nullptr) {
        if (colour != nullptr) DeleteObject(colour);
        return {};
    }
    std::copy(bgra.begin(), bgra.end(), static_cast<std::uint32_t*>(bits));
    // An all-zero mask: the colour bitmap's alpha alone shapes the icon. Rows of a
    // monochrome bitmap are padded to 16 bits.
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>((size + 15) / 16 * 2 * size), 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, zeros.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    Icon icon(mask != nullptr ? CreateIconIndirect(&info) : nullptr);
    if (icon) {
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
    }
    DeleteObject(colour);
    if (mask != nullptr) DeleteObject(mask);
    return icon;
}

// A saved position on a display that is gone leaves the window where the system put it.
void place(HWND hwnd, const std::optional<Restore>& restore) {
    if (hwnd == nullptr || !restore || !restore->position) return;
    const auto [x, y] = *restore->position;
    if (MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL) == nullptr) return;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

core::Status run_window(std::shared_ptr<engine::Engine> engine, std::shared_ptr<std::atomic<bool>> quit,
                        ui::WindowMode mode, ui::WindowLost lost, const std::optional<Restore>& restore,
                        const WindowSeams& seams) {
    const std::vector<std::uint32_t> icon = bgra_of(icon::rgba(64));

    gui::WindowOptions options;
    options.title = "Pixelshroud";
    if (restore && restore->size) std::tie(options.width, options.height) = *restore->size;
    options.min_width = 460;
    options.min_height = 520;
    if (restore) options.active = restore->focus;
    // A window that is to start hidden must still paint once (the App hides it after its
    // first frame), but it does not take the focus on the way.
    if (*mode->lock() == 0) options.active = false;
    // Called inside a pass on the window's thread; the next pass, asked for here, lets the App
    // see the flag and hand over. The remote exists once the window does.
    auto remote_cell = std::make_shared<std::optional<gui::Remote>>();
    options.on_lost = [flag = lost.lost, remote_cell](const gui::LostDevice&) {
        flag->store(true);
        if (*remote_cell) (*remote_cell)->request_repaint();
    };
    options.device_result = seams.device_result;
    options.keep_frames = seams.keep_frames;
    options.fonts = [](float pixels_per_point) { ui::kit::install_fonts(pixels_per_point); };

    // Shown only once it is in its place: a restored window never appears at the system's
    // default place first.
    const bool active = options.active;
    options.visible = false;
    // Declared before the window, so that the window is gone before its icon is.
    Icon window_icon;

    auto created = gui::Window::create(std::move(options));
    if (!created) return core::fail(std::move(created.error()).context("window system error"));
    std::unique_ptr<gui::Window> window = std::move(*created);
    HWND hwnd = static_cast<HWND>(window->native_handle());
    *remote_cell = window->remote();
    auto gate = std::make_shared<CloseGate>(false, false, window->remote());

    place(hwnd, restore);
    if (hwnd != nullptr) ShowWindow(hwnd, active ? SW_SHOW : SW_SHOWNOACTIVATE);
    else window->remote().show();
    // The lost-device callback runs inside a pass, which then comes again for the App to see
    // the flag; engine threads wake the window through the change callback.
    engine->shared->on_change.set([remote = window->remote()]() mutable { remote.request_repaint(); });

    // The tray's requests, from the tray thread or replayed here for a request made while no
    // window existed.
    auto tray = std::make_shared<const std::function<void(shell::Action)>>(
        [mode, quit, gate](shell::Action action) {
            gui::Remote remote = gate->remote;
            if (action == shell::Action::Open) {
                mode->set(2);
                remote.show();
                remote.restore();
                remote.focus();
            } else {
                quit->store(true);
                remote.hide();
                gate->allowed.store(true);
                remote.close();
            }
            remote.request_repaint();
        });

    // The window installed the fonts for its density; the theme is the kit's.
    ImGui::SetCurrentContext(window->context());
    ui::kit::install_theme();

    bool gated = false;
    if (hwnd != nullptr) {
        gated = !seams.refuse_close_gate &&
                SetWindowSubclass(hwnd, gate_close, 1, reinterpret_cast<DWORD_PTR>(gate.get()));
        if (!gated) logs::event("shell.frame_subclass_failed");
        window_icon = set_window_icon(hwnd, icon, 64);
    } else {
        logs::event("ui.no_window_handle");
    }

    // Without a logo texture the title bar shows the name alone.
    auto logo = window->texture(64, 64, icon);

    ui::AppInputs inputs;
    inputs.engine = engine;
    inputs.window_mode = mode;
    inputs.window_lost = lost;
    inputs.quit = quit;
    inputs.autostart.setter = shell::set_autostart;
    inputs.window = std::make_shared<WindowCommands>(*window, gate);
    inputs.logo = logo ? static_cast<ImTextureID>(logo->id()) : ImTextureID{};
    inputs.make_texture = [w = window.get()](int width, int height, std::span<const std::uint32_t> bgra)
        -> core::Result<ui::previews::Texture> {
        auto made = w->texture(width, height, bgra);
        if (!made) return core::fail(std::move(made.error()));
        auto owner = std::make_shared<gui::Texture>(std::move(*made));
        return ui::previews::Texture{static_cast<ImTextureID>(owner->id()), owner};
    };
    // The revision is read after the copy: an engine change in between shows as a newer
    // revision on the first pass, and the engine's copy wins.
    inputs.settings = engine->shared->settings();
    inputs.settings_rev = engine->shared->settings_rev.load();
    inputs.open = [](std::string address, std::string message) { shell::open_as_user(std::move(address), std::move(message)); };
    inputs.balloon = [](std::string text) { shell::balloon(std::move(text)); };
    inputs.updater = ui::program_updater(inputs.open);
    inputs.testers = update::channel() == update::Channel::Testers;
    auto app = std::make_unique<ui::App>(std::move(inputs));

    shell::HANDS.register_action(tray);

    const core::Status ran = window->run([&] {
        app->logic();
        app->draw();
        if (seams.after_pass) seams.after_pass(*app, window.get());
    });
    // Without the gate the system's close (Alt+F4) destroyed a window that nobody let close:
    // the program stays in the tray as with the gate.
    if (ran && !gated && !gate->allowed.load()) app->closed_by_system();
    app->exit();
    app.reset();
    if (!ran) return core::fail(core::Error(ran.error()).context("window system error"));
    return {};
}

core::Status window_loop(std::shared_ptr<engine::Engine> engine, bool minimized) {
    LoopParts parts;
    parts.run_window = [engine](std::shared_ptr<std::atomic<bool>> quit, ui::WindowMode mode, ui::WindowLost lost,
                                const std::optional<Restore>& restore) {
        return run_window(engine, std::move(quit), std::move(mode), std::move(lost), restore);
    };
    parts.clear_action = [] { shell::clear_action(); };
    parts.balloon = [](std::string text) { shell::balloon(std::move(text)); };
    parts.shell_quit = [] { return shell::HANDS.quit.load(); };
    parts.take_pending_open = [] { return shell::HANDS.pending_open.exchange(false); };
    parts.last_open = [] { return shell::HANDS.last_open_time(); };
    parts.sleep = [](engine::Duration d) { std::this_thread::sleep_for(d); };
    return run_loop(parts, minimized);
}

}  // namespace host
