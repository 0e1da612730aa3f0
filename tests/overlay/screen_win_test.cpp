// What a person sees while an overlay window comes up: pictures of the screen, read back
// through the screen's device context, around a window that stands in for the settings
// window below a whole-screen overlay.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas/look.hpp"
#include "canvas/region.hpp"
#include "core/win.hpp"
#include "overlay/overlay.hpp"
#include "support/png.hpp"

// After <windows.h>, which it needs.
#include <GL/gl.h>

namespace {

// The stand-in window's colour as 0x00RRGGBB: far from black and from the colour key.
constexpr std::uint32_t below_rgb = 0x3C8CDC;
constexpr RECT below_rect{120, 100, 520, 400};
// What the pictures show: the stand-in window and a band of the desktop around it.
constexpr RECT seen_rect{80, 60, 560, 440};

struct Picture {
    RECT at{};
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xFFRRGGBB, top row first; empty when unreadable
};

// The rectangle `r` of the screen as a person sees it now.
Picture screen(const RECT& r) {
    Picture p;
    p.at = r;
    p.width = r.right - r.left;
    p.height = r.bottom - r.top;
    HDC dc = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = p.width;
    info.bmiHeader.biHeight = -p.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, p.width, p.height, dc, r.left, r.top, SRCCOPY)) {
            GdiFlush();
            const auto* px = static_cast<const std::uint32_t*>(bits);
            p.pixels.assign(px, px + static_cast<std::size_t>(p.width) * p.height);
            for (std::uint32_t& v : p.pixels) v |= 0xFF000000u;
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, dc);
    return p;
}

// How many pixels of `r` (within the picture) do not show the stand-in window's colour.
std::size_t wrong_in(const Picture& p, const RECT& r) {
    if (p.pixels.empty()) return static_cast<std::size_t>(r.right - r.left) * (r.bottom - r.top);
    std::size_t n = 0;
    for (LONG y = r.top; y < r.bottom; ++y) {
        for (LONG x = r.left; x < r.right; ++x) {
            if ((p.pixels[static_cast<std::size_t>(y - p.at.top) * p.width + (x - p.at.left)] & 0x00FFFFFFu) != below_rgb) ++n;
        }
    }
    return n;
}

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A top-level window in one colour, drawn the way the settings window is: by the graphics
// card's driver through a swap chain, so that nothing but the window itself can restore its
// pixels once something has covered them. It draws again whenever it is asked to paint.
LRESULT CALLBACK stand_in_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wparam, lparam);
    PAINTSTRUCT ps{};
    BeginPaint(hwnd, &ps);
    glClearColor(((below_rgb >> 16) & 0xFF) / 255.0f, ((below_rgb >> 8) & 0xFF) / 255.0f,
                 (below_rgb & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SwapBuffers(GetDC(hwnd));
    EndPaint(hwnd, &ps);
    return 0;
}

class StandIn {
  public:
    StandIn() {
        static const ATOM atom = [] {
            WNDCLASSW wc{};
            wc.style = CS_OWNDC;
            wc.lpfnWndProc = stand_in_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"PixelshroudOverlayTestBelow";
            return RegisterClassW(&wc);
        }();
        if (atom == 0) return;
        hwnd_ = CreateWindowExW(0, L"PixelshroudOverlayTestBelow", L"settings", WS_POPUP, below_rect.left,
                                below_rect.top, below_rect.right - below_rect.left,
                                below_rect.bottom - below_rect.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
        if (hwnd_ == nullptr) return;
        HDC dc = GetDC(hwnd_);  // the class's own device context: never released
        PIXELFORMATDESCRIPTOR pfd{};
        pfd.nSize = sizeof pfd;
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.iPixelType = PFD_TYPE_RGBA;
        pfd.cColorBits = 24;
        const int format = ChoosePixelFormat(dc, &pfd);
        if (format == 0 || !SetPixelFormat(dc, format, &pfd)) return;
        gl_ = wglCreateContext(dc);
        if (gl_ == nullptr || !wglMakeCurrent(dc, gl_)) return;
        ShowWindow(hwnd_, SW_SHOW);
        UpdateWindow(hwnd_);
    }
    ~StandIn() {
        if (gl_ != nullptr) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(gl_);
        }
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    bool ready() const { return IsWindowVisible(hwnd_) != FALSE && gl_ != nullptr; }

  private:
    HWND hwnd_ = nullptr;
    HGLRC gl_ = nullptr;
};

// Waits until the whole stand-in window shows on the screen.
bool below_shows() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pump();
        if (wrong_in(screen(seen_rect), below_rect) == 0) return true;
        Sleep(20);
    }
    return false;
}

TEST(OverlayScreen, NoUnpaintedOverlayEverShows) {
    using clock = std::chrono::steady_clock;
    StandIn below;
    ASSERT_TRUE(below.ready());
    // Each overlay is looked at with nothing handled for it at first, as when a display's
    // run fails straight after creating it, then with its messages handled every 20 ms, as
    // the frame loop does.
    for (const bool handled : {false, true}) {
        SCOPED_TRACE(handled ? "messages handled" : "no messages handled");
        ASSERT_TRUE(below_shows()) << "the stand-in window never showed on the screen";
        capture::MonitorInfo monitor;
        monitor.device = "\\\\.\\DISPLAY1";
        monitor.rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        auto made = overlay::Overlay::create(monitor);
        ASSERT_TRUE(made) << made.error().text();
        const auto created = clock::now();
        int pictures = 0;
        std::size_t worst = 0;
        Picture worst_picture;
        do {
            const Picture now = screen(seen_rect);
            ++pictures;
            const std::size_t wrong = wrong_in(now, below_rect);
            if (wrong > worst || pictures == 1) {
                worst = wrong;
                worst_picture = now;
            }
            Sleep(20);
            if (handled) pump();
        } while (clock::now() - created < std::chrono::milliseconds(500));

        const std::string name = handled ? "overlay_coming_up_handled" : "overlay_coming_up";
        EXPECT_TRUE(testing_support::write_png(PIXELSHROUD_PNG_DIR, name, worst_picture.width, worst_picture.height,
                                               worst_picture.pixels));
        EXPECT_EQ(worst, 0u) << "of " << pictures << " pictures, the worst hides " << worst
                             << " pixels of the window below";

        // The pictures do show the overlay: a box it paints appears over the window below.
        const canvas::Region box{200, 150, 300, 250, false};
        canvas::Look look;
        look.style = canvas::Style::Black;
        ASSERT_TRUE(made->render(std::vector<canvas::Region>{box}, {}, {}, look));
        const RECT box_rect{box.left, box.top, box.right, box.bottom};
        const std::size_t box_area = static_cast<std::size_t>(box.right - box.left) * (box.bottom - box.top);
        std::size_t hidden = 0;
        for (const auto deadline = clock::now() + std::chrono::seconds(20); clock::now() < deadline;) {
            pump();
            const Picture now = screen(seen_rect);
            hidden = wrong_in(now, below_rect);
            if (hidden == box_area && wrong_in(now, box_rect) == box_area) break;
            Sleep(20);
        }
        EXPECT_EQ(hidden, box_area) << "the painted box, and only it, covers the window below";
    }
}

}  // namespace
