// The overlay window against real USER and GDI: its attributes, click-through, what render
// puts on it, its stacking, window procedure and teardown.
//
// The refused-exclusion test comes first on purpose: the log writes each key once a run, so
// it must be the first overlay this program creates.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/pixels.hpp"
#include "core/win.hpp"
#include "log/log.hpp"
#include "overlay/overlay.hpp"
#include "overlay/window_win.hpp"
#include "support/log_lines.hpp"
#include "support/temp_dir.hpp"

namespace {

using canvas::Region;

// The tests put real overlay windows on a made-up monitor of 200 by 150 pixels and ask Windows
// what came of it. Pixel tests paint the window in a marker colour, render, read the window back
// and count colours, so a pixel that was not copied still shows the marker. Tests about order hook
// the messages sent to the thread and note the state at that moment. Everything runs on one
// thread, as the hook and the message pump serve only the thread that calls them.
constexpr std::int32_t W = 200;
constexpr std::int32_t H = 150;

// The origin is not 0,0, so mixing up screen and window coordinates shows. Right and bottom are
// exclusive. The log test expects an event that speaks of display 3, as these fields do.
capture::MonitorInfo monitor(capture::Rect rect = {40, 30, 40 + W, 30 + H}) {
    capture::MonitorInfo m;
    m.device = "\\\\.\\DISPLAY3";
    m.key = "key";
    m.name = "Display 3";
    m.rect = rect;
    return m;
}

// Throws because gtest's fatal assertions need a function that returns void; gtest reports the
// exception as a failure of the running test.
overlay::Overlay make_overlay() {
    auto made = overlay::Overlay::create(monitor());
    if (!made) throw std::runtime_error(made.error().text());
    return std::move(*made);
}

HWND hwnd_of(const overlay::Overlay& o) { return static_cast<HWND>(o.hwnd()); }

// If the name cannot be read, the buffer stays empty and the window is not taken for an overlay.
bool is_overlay(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return std::wstring_view(name) == overlay::class_name;
}

// Runs `seen` for every message sent to a window of this thread while it lives.
class SentMessages {
  public:
    // The function is stored before the hook goes in, so the first message already finds it. Only
    // one of these may live at a time: a second would replace the function, and its end would
    // clear it.
    explicit SentMessages(std::function<void(const CWPSTRUCT&)> seen) {
        current() = std::move(seen);
        hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &SentMessages::hook, nullptr,
                                  GetCurrentThreadId());
    }
    // The hook is removed first, so no message arrives once the function is gone. The function
    // holds references to the test's locals.
    ~SentMessages() {
        if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
        current() = nullptr;
    }
    SentMessages(const SentMessages&) = delete;
    SentMessages& operator=(const SentMessages&) = delete;
    bool hooked() const { return hook_ != nullptr; }

  private:
    // A hook procedure is a plain function with no room for user data, so it reaches the function
    // through this static.
    static std::function<void(const CWPSTRUCT&)>& current() {
        static std::function<void(const CWPSTRUCT&)> f;
        return f;
    }
    // Windows calls this before the window procedure gets the message, so `seen` finds the state
    // from before it is handled. Posted messages do not come through here. The message is passed
    // on in every case.
    static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam) {
        if (code == HC_ACTION && current()) current()(*reinterpret_cast<const CWPSTRUCT*>(lparam));
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    HHOOK hook_ = nullptr;
};

// The window's pixels as 0x00RRGGBB, read back through its device context.
std::vector<std::uint32_t> read_window(HWND hwnd, std::int32_t w, std::int32_t h) {
    // The filler has its top byte set, which no pixel read back has. If the copy fails, no colour
    // is counted.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0xFFFFFFFFu);
    HDC window = GetDC(hwnd);
    HDC memory = CreateCompatibleDC(window);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height stores the top row first, so pixel (x, y) lies at y * w + x, as count
    // expects. Rows of 32-bit pixels need no padding.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, w, h, window, 0, 0, SRCCOPY)) {
        // GDI may batch its drawing, so it must be flushed before the bitmap's memory is read
        // directly.
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        // The top byte of a BI_RGB pixel has no meaning and is masked off before comparing.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = p[i] & 0x00FFFFFFu;
    }
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(hwnd, window);
    return out;
}

// Paints the whole window in `rgb` (0x00RRGGBB) straight through its device context.
void paint_window(HWND hwnd, std::uint32_t rgb) {
    HDC window = GetDC(hwnd);
    // RGB() puts red in the lowest byte, the reverse of 0x00RRGGBB, hence the split: 0x00C800
    // becomes RGB(0, 200, 0).
    HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    // Larger than the windows used here; the device context clips it to the client area.
    RECT all{0, 0, 10000, 10000};
    FillRect(window, &all, brush);
    DeleteObject(brush);
    GdiFlush();
    ReleaseDC(hwnd, window);
}

// How many pixels of `r` hold `rgb`, or with `outside`, how many pixels outside `r` do.
std::size_t count(const std::vector<std::uint32_t>& px, Region r, std::uint32_t rgb,
                  bool outside = false) {
    std::size_t n = 0;
    for (std::int32_t y = 0; y < H; ++y) {
        for (std::int32_t x = 0; x < W; ++x) {
            const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            // Without `outside` a pixel counts when it lies in the region, with it when it does
            // not. The index assumes that the pixels were read at W by H.
            if (in != outside && px[static_cast<std::size_t>(y) * W + x] == rgb) ++n;
        }
    }
    return n;
}

// With exclusive edges, {17, 17, 63, 53} is 46 by 36, which is 1656 pixels.
std::size_t area(Region r) { return static_cast<std::size_t>(r.right - r.left) * (r.bottom - r.top); }

// Handles what is waiting and returns without blocking. Tests call it before they paint the
// marker, so that a pending paint does not cover it later.
void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// One step away from black in red and blue, so black areas stay visible while the key shows
// through. Red and blue are equal, so the value reads the same as a COLORREF.
constexpr std::uint32_t key_rgb = 0x010001;  // the colour key as 0x00RRGGBB
// Differs from the key and from each colour the tests render, so a pixel that still has it was not
// written.
constexpr std::uint32_t marker = 0x00C800;
constexpr std::uint32_t black_rgb = 0x000000;

TEST(OverlayWindow, RefusedExclusionIsOnRecordBeforeTheWindowShows) {
    testing_support::TempDir logs_dir;
    ASSERT_FALSE(logs::dir()) << "only this test may turn the process's log on";
    logs::set_dir(logs_dir.path());

    bool shown = false;
    // Not an affinity Windows reports, so a query that failed or never ran does not pass for a
    // real value.
    DWORD affinity_at_show = 0xFFFFFFFF;
    std::vector<std::string> events_at_show;
    SentMessages hook([&](const CWPSTRUCT& m) {
        // WM_SHOWWINDOW is also sent when a window hides, with wParam FALSE, and other windows may
        // send it too.
        if (m.message != WM_SHOWWINDOW || m.wParam == FALSE || !is_overlay(m.hwnd)) return;
        shown = true;
        GetWindowDisplayAffinity(m.hwnd, &affinity_at_show);
        // Read inside the hook, while the window is about to appear. Reading the log after create
        // would not prove which came first.
        events_at_show = log_lines::texts(logs_dir / "events.log");
    });
    ASSERT_TRUE(hook.hooked());

    auto made = overlay::Overlay::create(monitor());
    ASSERT_TRUE(made) << made.error().text();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(IsWindowVisible(hwnd_of(*made)));

    DWORD affinity = 0;
    GetWindowDisplayAffinity(hwnd_of(*made), &affinity);
    // Whether the exclusion works depends on the system, so either outcome passes if the window's
    // affinity or the log agrees with it.
    if (made->excluded()) {
        EXPECT_EQ(affinity, 0x11u);
        EXPECT_EQ(affinity_at_show, 0x11u);
        EXPECT_TRUE(log_lines::texts(logs_dir / "events.log").empty());
    } else {
        // Wine refuses the affinity (error 8): the window shows in capture, and says so.
        const std::vector<std::string> event{
            "Windows would not hide the censor window on display 3 from screen capture"};
        EXPECT_EQ(events_at_show, event);
        EXPECT_EQ(log_lines::texts(logs_dir / "events.log"), event);
        const auto errors = log_lines::texts(logs_dir / "error.log");
        ASSERT_EQ(errors.size(), 1u);
        // The text ends with the system's error number, so only the part before it is compared.
        EXPECT_TRUE(errors[0].starts_with(
            "Windows would not hide the censor window from screen capture (Windows error"))
            << errors[0];
    }
}

TEST(OverlayWindow, Attributes) {
    // The times on either side of the creation bracket stacked_at, which creation must set from
    // the same clock.
    const auto before = std::chrono::steady_clock::now();
    auto o = make_overlay();
    const auto after = std::chrono::steady_clock::now();
    HWND hwnd = hwnd_of(o);

    wchar_t text[64] = {};
    GetWindowTextW(hwnd, text, 64);
    EXPECT_EQ(std::wstring_view(text), L"Pixelshroud overlay");
    EXPECT_TRUE(is_overlay(hwnd));
    // Windows adds WS_CLIPSIBLINGS to every top-level window.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & ~DWORD{WS_CLIPSIBLINGS},
              DWORD{WS_POPUP | WS_VISIBLE});
    // WS_EX_TRANSPARENT together with WS_EX_LAYERED sends the mouse to the window below, and
    // WS_EX_NOACTIVATE keeps the overlay from taking the focus.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)),
              static_cast<DWORD>(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW |
                                 WS_EX_TRANSPARENT | WS_EX_TOPMOST));
    EXPECT_EQ(GetParent(hwnd), nullptr);
    EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);
    EXPECT_EQ(GetMenu(hwnd), nullptr);

    RECT r{};
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, 40 + W);
    EXPECT_EQ(r.bottom, 30 + H);
    EXPECT_EQ(o.canvas().width(), W);
    EXPECT_EQ(o.canvas().height(), H);

    // The alpha is not asked for: with the colour key alone Windows does not use it, and Wine
    // does not keep it.
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags));
    EXPECT_EQ(key, 0x00010001u);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));

    // The user data holds the canvas's device context, which is all the window procedure gets to
    // paint from.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(o.canvas().dc()));
    EXPECT_NE(GetForegroundWindow(), hwnd);
    EXPECT_TRUE(o.dirty().empty());
    EXPECT_FALSE(o.reversed());
    EXPECT_GE(o.stacked_at(), before);
    EXPECT_LE(o.stacked_at(), after);
}

// A plain window that takes the mouse (a static control would let it through itself).
HWND plain_window(const wchar_t* title, DWORD ex_style, capture::Rect r) {
    // The class is registered once for the process, as a second registration under the same name
    // would fail. After a failure the atom stays 0 and callers get a null window.
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PixelshroudOverlayTestPlain";
        return RegisterClassW(&wc);
    }();
    if (atom == 0) return nullptr;
    HWND hwnd = CreateWindowExW(ex_style, L"PixelshroudOverlayTestPlain", title, WS_POPUP,
                                r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd != nullptr) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return hwnd;
}

TEST(OverlayWindow, MouseGoesThroughToTheWindowBelow) {
    HWND below = plain_window(L"below", 0, {40, 30, 40 + W, 30 + H});
    ASSERT_NE(below, nullptr);
    // Created after the other window and topmost, so it lies above it. Otherwise the hit test
    // would find `below` anyway.
    auto o = make_overlay();
    const std::vector<Region> regions{{50, 50, 120, 100, false}};
    canvas::Look look;
    look.style = canvas::Style::Black;
    ASSERT_TRUE(o.render(regions, {}, {}, look));
    pump();

    // Points are in screen coordinates. (45, 35) is (5, 5) in the window, outside the region;
    // (120, 100) is (80, 70), inside it. Painted pixels must let the mouse through as well as
    // keyed ones.
    for (POINT p : {POINT{45, 35}, POINT{40 + 80, 30 + 70}}) {  // keyed, then painted
        EXPECT_EQ(WindowFromPoint(p), below) << p.x << "," << p.y;
    }
    DestroyWindow(below);
}

TEST(OverlayWindow, RenderCopiesOnlyTheChangedRectangles) {
    auto o = make_overlay();
    HWND hwnd = hwnd_of(o);
    pump();
    // Painted behind the canvas's back, so render does not know of it and later leftovers show
    // which pixels it did not copy.
    paint_window(hwnd, marker);
    ASSERT_EQ(count(read_window(hwnd, W, H), {0, 0, W, H}, marker), area({0, 0, W, H}))
        << "the window's pixels cannot be read back here";

    canvas::Look look;
    look.style = canvas::Style::Black;
    look.border = canvas::Border::Solid;
    look.border_width = 3;
    look.border_color = {0, 0, 255};
    const Region region{20, 20, 60, 50, false};
    // The region grown by the border width of 3 on each side. The border itself is 46 × 36 less 40
    // × 30, which is 456 pixels.
    const Region grown{17, 17, 63, 53, false};
    const std::vector<Region> regions{region};

    ASSERT_TRUE(o.render(regions, {}, {}, look));
    auto px = read_window(hwnd, W, H);
    EXPECT_EQ(count(px, region, black_rgb), area(region));
    EXPECT_EQ(count(px, grown, 0x0000FF), area(grown) - area(region)) << "the border";
    EXPECT_EQ(count(px, grown, marker, true), area({0, 0, W, H}) - area(grown))
        << "nothing outside the changed rectangle is touched";

    // With nothing to draw, the rectangle of the last render still has to be cleared, border
    // included. The other 28,344 pixels keep the marker.
    ASSERT_TRUE(o.render({}, {}, {}, canvas::Look{}));
    px = read_window(hwnd, W, H);
    EXPECT_EQ(count(px, grown, key_rgb), area(grown)) << "the old rectangle shows the key";
    EXPECT_EQ(count(px, grown, marker, true), area({0, 0, W, H}) - area(grown));

    // The marker goes back on so that the next count cannot be met by pixels left from the earlier
    // renders.
    paint_window(hwnd, marker);
    look.reverse = true;
    ASSERT_TRUE(o.render(regions, {}, {}, look));
    px = read_window(hwnd, W, H);
    EXPECT_EQ(count(px, {0, 0, W, H}, marker), 0u) << "reverse mode copies the whole canvas";
    EXPECT_EQ(count(px, region, key_rgb), area(region)) << "the region is the opening";
    EXPECT_EQ(count(px, grown, black_rgb, true), area({0, 0, W, H}) - area(grown));

    // The last render covered the whole window, so leaving reverse mode must clear all of it and
    // not just the region's rectangle.
    ASSERT_TRUE(o.render({}, {}, {}, canvas::Look{}));
    px = read_window(hwnd, W, H);
    EXPECT_EQ(count(px, {0, 0, W, H}, key_rgb), area({0, 0, W, H})) << "cleared whole";
}

TEST(OverlayWindow, WindowProcedurePaintsFromTheUserDataOnly) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    overlay::register_class(instance);
    // A bare window of the overlay's class, with no Overlay behind it, so the test alone decides
    // what the user data holds.
    HWND hwnd = CreateWindowExW(0, overlay::class_name, L"probe", WS_POPUP, 300, 200, W, H,
                                nullptr, nullptr, instance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    auto red = canvas::Canvas::create(W, H);
    ASSERT_TRUE(red);
    red->fill({0, 0, W, H, false}, 0xFFFF0000u);

    struct Case {
        const char* name;
        LONG_PTR data;
        std::uint32_t expected;
    };
    // Both 0 and -1 must count as having no canvas: the paint goes through, but the marker stays.
    // With the context of the red canvas the whole window turns red.
    for (const Case& c : {Case{"none yet", 0, marker}, Case{"minus one", -1, marker},
                          Case{"canvas", reinterpret_cast<LONG_PTR>(red->dc()), 0xFF0000}}) {
        SCOPED_TRACE(c.name);
        pump();
        paint_window(hwnd, marker);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, c.data);
        InvalidateRect(hwnd, nullptr, TRUE);
        // Sends WM_PAINT at once and returns when it has been handled, so the checks below need no
        // pump.
        UpdateWindow(hwnd);
        // A procedure that skipped BeginPaint when it has no canvas would leave the area invalid,
        // and Windows would keep asking for a paint.
        EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE)) << "the paint cycle completed";
        EXPECT_EQ(count(read_window(hwnd, W, H), {0, 0, W, H}, c.expected), area({0, 0, W, H}));
    }

    paint_window(hwnd, marker);
    HDC dc = GetDC(hwnd);
    // Returning 1 says that the background is erased, so Windows does not do it. The count below
    // shows that nothing was painted, which would flicker before each paint.
    EXPECT_EQ(SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(count(read_window(hwnd, W, H), {0, 0, W, H}, marker), area({0, 0, W, H}));
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
}

TEST(OverlayWindow, StaysJustBelowTheFilterWindow) {
    auto o = make_overlay();
    HWND hwnd = hwnd_of(o);
    HWND filter = plain_window(L"filter", WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                               {40, 30, 40 + W, 30 + H});
    ASSERT_NE(filter, nullptr);
    // GW_HWNDNEXT is the next window down, so this says that the overlay lies directly under the
    // filter.
    ASSERT_EQ(GetWindow(filter, GW_HWNDNEXT), hwnd) << "the newer window starts on top";

    // A time in the future, so stacked_at can match only if it comes from the argument and not
    // from the clock.
    const auto t1 = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    o.restack(reinterpret_cast<std::uintptr_t>(filter), t1);
    EXPECT_EQ(GetWindow(filter, GW_HWNDNEXT), hwnd);
    EXPECT_EQ(o.stacked_at(), t1);

    const auto t2 = t1 + std::chrono::seconds(2);
    // Puts the overlay above the filter, so the last restack has to move it back down. The first
    // one found it already in place.
    o.restack(0, t2);
    EXPECT_EQ(GetWindow(hwnd, GW_HWNDNEXT), filter) << "no filter: top of the topmost windows";
    EXPECT_EQ(o.stacked_at(), t2);

    o.restack(reinterpret_cast<std::uintptr_t>(filter), t2);
    EXPECT_EQ(GetWindow(filter, GW_HWNDNEXT), hwnd);
    DestroyWindow(filter);
}

TEST(OverlayWindow, TeardownClearsTheUserDataBeforeDestroying) {
    HWND hwnd = nullptr;
    // Neither 0 nor a likely handle, so the test also fails if the hook never sees the window go.
    LONG_PTR data_at_destroy = -2;
    SentMessages hook([&](const CWPSTRUCT& m) {
        if (m.message == WM_DESTROY && m.hwnd == hwnd) {
            data_at_destroy = GetWindowLongPtrW(m.hwnd, GWLP_USERDATA);
        }
    });
    ASSERT_TRUE(hook.hooked());
    {
        auto first = make_overlay();
        hwnd = hwnd_of(first);
        {
            // The window changes owner and keeps its handle. When the inner block ends it must be
            // gone, although `first` is still alive and must not destroy it again.
            overlay::Overlay second = std::move(first);
            EXPECT_EQ(second.hwnd(), hwnd);
            EXPECT_EQ(first.hwnd(), nullptr);
            auto moved = first.render(std::vector<Region>{{0, 0, 5, 5, false}}, {}, {}, {});
            EXPECT_FALSE(moved) << "a moved-from overlay has no window to copy to";
        }
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(data_at_destroy, 0);
    }
}

// A monitor with no width makes the bitmap creation fail. WM_NCCREATE was seen once, so the window
// existed by then and create had to remove it on the way out. FindWindowW looks through all
// top-level windows of the desktop, so an overlay left open elsewhere would fail this test.
TEST(OverlayWindow, CanvasFailureLeavesNoWindow) {
    int created = 0;
    SentMessages hook([&](const CWPSTRUCT& m) {
        if (m.message == WM_NCCREATE && is_overlay(m.hwnd)) ++created;
    });
    ASSERT_TRUE(hook.hooked());
    auto made = overlay::Overlay::create(monitor({10, 10, 10, 60}));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "CreateDIBSection");
    EXPECT_EQ(created, 1);
    EXPECT_EQ(FindWindowW(overlay::class_name, nullptr), nullptr);
}

TEST(OverlayWindow, CopyToAGoneWindowFails) {
    auto o = make_overlay();
    HWND gone = plain_window(L"gone", 0, {0, 0, 10, 10});
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    auto shown = overlay::Overlay::present(o.canvas(), gone);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message(), "BitBlt overlay");
    // The same canvas copies to a live window, so the failure above comes from the window that is
    // gone.
    EXPECT_TRUE(overlay::Overlay::present(o.canvas(), o.hwnd()));
}

}  // namespace
