// Real filter windows: their class, styles and sizes, a frame drawn into the swap chain's
// buffer and presented, the alpha Windows holds, a click of the system's pointer going through
// to the window below, the window procedure, and the loop on the real screen publishing (or,
// where capture exclusion is refused, withholding) the handle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filters/d3d_win.hpp"
#include "filters/filter_loop.hpp"
#include "support/bounded.hpp"
#include "support/fake_clock.hpp"
#include "support/run_log.hpp"

namespace {

using filters::Com;

// The tests vary only the rectangle, given as left, top, right, bottom in desktop coordinates;
// left and top may be negative for a display left of or above the main one.
capture::MonitorInfo display(capture::Rect rect) {
    return {"\\\\.\\DISPLAY1", "filters-test", "Panel", rect, 0, 0};
}

// Whether this system leaves windows out of screen capture at all.
bool exclusion_offered() {
    // Asked by trying it on a hidden window of this process, because the affinity can only be set
    // on a process's own windows. The static keeps the first answer for the whole run, so every
    // test compares against the same one. A probe that could not be created counts as not offered.
    static const bool offered = [] {
        HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"probe", WS_POPUP, 0, 0, 8, 8,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        const bool accepted = probe != nullptr && SetWindowDisplayAffinity(probe, WDA_EXCLUDEFROMCAPTURE);
        if (probe != nullptr) DestroyWindow(probe);
        return accepted;
    }();
    return offered;
}

class FilterWindowTest : public testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use *renderer without
    // checking it.
    void SetUp() override {
        testing_support::log_dir();
        auto made = filters::Renderer::create();
        ASSERT_TRUE(made.has_value()) << made.error().text();
        renderer = std::make_unique<filters::Renderer>(std::move(*made));
    }
    // Outlives the windows made from it: those are locals of the test body, and the fixture's
    // members go only after the body has ended.
    std::unique_ptr<filters::Renderer> renderer;
};

TEST_F(FilterWindowTest, IsALayeredClickThroughTopmostPopupOverTheDisplay) {
    auto window = filters::FilterWindow::create(display({100, 50, 740, 530}), *renderer);
    ASSERT_TRUE(window.has_value()) << window.error().text();
    // A plain copy of the handle, so that it can still be asked about after the window object is
    // gone.
    HWND hwnd = (*window)->hwnd.get();
    EXPECT_EQ((*window)->handle(), reinterpret_cast<std::uintptr_t>(hwnd));

    wchar_t name[64]{};
    GetClassNameW(hwnd, name, 64);
    EXPECT_EQ(std::wstring(name), L"PixelshroudFilters");
    GetWindowTextW(hwnd, name, 64);
    EXPECT_EQ(std::wstring(name), L"Pixelshroud filters");
    // Windows adds WS_CLIPSIBLINGS to every top-level window by itself.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & ~(WS_VISIBLE | WS_CLIPSIBLINGS),
              static_cast<DWORD>(WS_POPUP));
    // Masked to the bits the window must have, so other extended styles do not fail the test.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)) & 0x080800A8u, 0x080800A8u);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.right, 740);
    EXPECT_EQ(rect.bottom, 530);

    // Starts at a value that is not expected, so a query that left it unwritten would not pass for
    // 0.
    BYTE alpha = 99;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 0) << "created invisible";
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
    // The object's own alpha has to agree with what Windows holds for the window.
    EXPECT_EQ((*window)->alpha, 0);
    // Either answer passes as long as it matches the probe's: a window must not claim to be
    // excluded where Windows refuses it.
    EXPECT_EQ((*window)->excluded(), exclusion_offered());

    ASSERT_TRUE((*window)->set_alpha(200).has_value());
    ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 200);

    // Empties the owning pointer inside the result, which destroys the window at once; the handle
    // copied above then names nothing.
    window->reset();
    EXPECT_FALSE(IsWindow(hwnd)) << "dropping destroys the window";
}

// The mouse messages a thread's windows were given, by window, as that thread pumps them.
struct Clicks {
    std::vector<std::pair<HWND, UINT>> seen;
    int count(HWND window, UINT message) const {
        int n = 0;
        for (const auto& [w, m] : seen) n += w == window && m == message;
        return n;
    }
    // Drains what is waiting and returns without blocking. PeekMessageW with no window given sees
    // only the calling thread's messages, so each thread needs a Clicks of its own.
    void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Noted before dispatch, with the window Windows chose. The range takes in plain moves
            // as well as buttons, so a window that was merely hovered over is counted too.
            if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) seen.emplace_back(msg.hwnd, msg.message);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
};

// An ordinary window of this thread, the kind a filter window lies over.
HWND window_below(RECT r) {
    // The class is registered once per process, since a second registration under the same name
    // would fail. If it fails, the null returned below is caught by the caller's assertion.
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PixelshroudFiltersTestBelow";
        return RegisterClassW(&wc);
    }();
    if (atom == 0) return nullptr;
    // No extended styles, so this window can be activated and takes the mouse as usual. The caller
    // has to destroy it.
    return CreateWindowExW(0, L"PixelshroudFiltersTestBelow", L"below", WS_POPUP | WS_VISIBLE, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// A left click at a point of the primary display, through the system's input as a mouse
// gives it.
void click_at(POINT p) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // Three events: a move to the point, the press and the release.
    INPUT input[3]{};
    for (INPUT& i : input) {
        i.type = INPUT_MOUSE;
        // Absolute mouse positions run from 0 to 65535 across the primary display, whatever its
        // resolution. Adding half the width rounds to the nearest step: on a 1920 wide display x =
        // 420 gives (420 * 65535 + 960) / 1919 = 14343.
        i.mi.dx = static_cast<LONG>((p.x * 65535 + width / 2) / (width - 1));
        i.mi.dy = static_cast<LONG>((p.y * 65535 + height / 2) / (height - 1));
        i.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    // The button flags are added to the move flags, so press and release carry the position too
    // and land on the point even if the pointer was moved in between.
    input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    // SendInput returns how many events it inserted, fewer than 3 if input is blocked. A failed
    // ASSERT leaves only this function, so callers have to wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(SendInput(3, input, sizeof(INPUT)), 3u);
}

// A filter window at full strength on a thread of its own that draws it and pumps its
// messages, as the filter loop does, over an active window of the test's thread: the
// pointer's click goes to that window, which keeps the focus, and the filter window is never
// given a mouse message.
TEST_F(FilterWindowTest, AClickOfThePointerGoesThroughToTheWindowBelow) {
    const RECT area{100, 50, 740, 530};
    HWND below = window_below(area);
    ASSERT_NE(below, nullptr);
    // Windows may refuse to hand over the foreground, so the result is checked below before
    // anything relies on it.
    SetForegroundWindow(below);
    Clicks clicks;
    clicks.pump();
    ASSERT_EQ(GetForegroundWindow(), below);

    std::atomic<bool> ready{false};
    // A plain string is enough: the thread writes it before it stores the atomic, and the test
    // reads it only after seeing that store.
    std::string failed;  // written before `ready`
    std::atomic<int> filter_mouse{0};
    // Windows delivers messages to the thread that created the window, so creation, drawing,
    // pumping and destruction all happen in here. The test's thread leaves the renderer alone
    // meanwhile, as a Direct3D 11 device context must not be used by two threads at once. Declared
    // after the variables it captures, the jthread is stopped and joined before they go, even when
    // an ASSERT returns early.
    std::jthread drawing([&](std::stop_token stop) {
        auto window = filters::FilterWindow::create(display({area.left, area.top, area.right, area.bottom}), *renderer);
        if (!window) {
            failed = window.error().text();
            ready = true;
            return;
        }
        // Zeroed parameters leave the rainbow off; the swirl at 1 and the window alpha at 255 make
        // the window as opaque as it gets, the hardest case for letting a click through.
        filters::Params params{};
        params.swirl_a = 1;
        params.pixel = (*window)->pixel();
        (void)(*window)->set_alpha(255);
        (*window)->restack();
        Clicks own;
        ready = true;
        while (!stop.stop_requested()) {
            (void)(*window)->draw(*renderer, params);
            own.pump();
            Sleep(16);
        }
        // Counted once the loop has ended and read by the test after the join. Any mouse message
        // counts, even a move.
        filter_mouse = static_cast<int>(own.seen.size());
    });
    ASSERT_TRUE(testing_support::eventually([&] { return ready.load(); }));
    ASSERT_TRUE(failed.empty()) << failed;
    clicks.pump();
    EXPECT_EQ(GetForegroundWindow(), below) << "the filter window took the foreground";

    // The centre of the area: (100 + 740) / 2 = 420 and (50 + 530) / 2 = 290.
    const POINT at{420, 290};
    // Windows' own hit test already has to look past the filter window before any click is sent.
    EXPECT_EQ(WindowFromPoint(at), below);
    ASSERT_NO_FATAL_FAILURE(click_at(at));
    // The click arrives in this thread's queue, so the condition has to pump while it waits. The
    // release comes after the press, so both have been seen once this holds.
    EXPECT_TRUE(testing_support::eventually([&] {
        clicks.pump();
        return clicks.count(below, WM_LBUTTONUP) > 0;
    })) << "the click never reached the window below";
    // Stopped and joined first, because filter_mouse gets its value only when the thread ends.
    drawing.request_stop();
    drawing.join();
    EXPECT_EQ(clicks.count(below, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(filter_mouse.load(), 0) << "the filter window was given the pointer";
    EXPECT_EQ(GetForegroundWindow(), below);
    // The active window and the focus belong to a thread's input queue, so these are asked on the
    // thread that owns the window below.
    EXPECT_EQ(GetActiveWindow(), below);
    EXPECT_EQ(GetFocus(), below);
    DestroyWindow(below);
}

TEST_F(FilterWindowTest, BuffersAreHalfTheDisplay) {
    struct Row {
        const char* name;
        capture::Rect rect;
        float width, height, pixel;
    };
    // pixel is the display's width over the buffer's, not a fixed 2: 1920 / 960 is 2, but 3 by 3
    // has a buffer of 1 by 1, so one buffer pixel covers 3 display pixels.
    const Row rows[] = {
        {"1920 by 1080", {0, 0, 1920, 1080}, 960, 540, 2},
        {"3 by 3", {10, 10, 13, 13}, 1, 1, 3},
        {"left of the main display", {-1280, 0, 0, 1024}, 640, 512, 2},
    };
    for (const auto& row : rows) {
        auto window = filters::FilterWindow::create(display(row.rect), *renderer);
        ASSERT_TRUE(window.has_value()) << row.name << ": " << window.error().text();
        EXPECT_EQ((*window)->width, row.width) << row.name;
        EXPECT_EQ((*window)->height, row.height) << row.name;
        EXPECT_EQ((*window)->pixel(), row.pixel) << row.name;
        // Asked of the swap chain itself, so the object's sizes are checked against the real
        // buffer.
        DXGI_SWAP_CHAIN_DESC desc{};
        ASSERT_HRESULT_SUCCEEDED((*window)->swap_chain->GetDesc(&desc));
        EXPECT_EQ(static_cast<float>(desc.BufferDesc.Width), row.width) << row.name;
        EXPECT_EQ(static_cast<float>(desc.BufferDesc.Height), row.height) << row.name;
        EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_B8G8R8A8_UNORM) << row.name;
        EXPECT_EQ(desc.BufferCount, 1u) << row.name;
        EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_DISCARD) << row.name;
    }
}

TEST_F(FilterWindowTest, AFrameIsDrawnIntoTheSwapChainAndPresented) {
    auto window = filters::FilterWindow::create(display({0, 0, 64, 32}), *renderer);
    ASSERT_TRUE(window.has_value()) << window.error().text();
    filters::Params params{};
    // Indexes 2 and 3 are width and height in display pixels; the buffer drawn into is half that,
    // 32 by 16.
    params.mon[2] = 64;
    params.mon[3] = 32;
    params.desk[2] = 64;
    params.desk[3] = 32;
    params.rb_a = 1;
    params.rb_time = 1.0f / 3;  // green
    params.rb_bands = 1;
    params.pixel = (*window)->pixel();

    // Drawn without presenting, because with the discard swap effect the buffer's contents are
    // undefined after Present and could not be read back.
    ASSERT_TRUE(filters::render(*renderer, (*window)->target.get(), (*window)->width,
                                (*window)->height, params).has_value());
    Com<ID3D11Texture2D> buffer;
    ASSERT_HRESULT_SUCCEEDED((*window)->swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                                               core::out_slot(buffer)));
    D3D11_TEXTURE2D_DESC desc{};
    buffer->GetDesc(&desc);
    // The processor can read only a staging texture, and one of those may not be bound to the
    // pipeline, so the bind flags are cleared. Size and format stay as they are, because
    // CopyResource needs them to match.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    Com<ID3D11Texture2D> staging;
    ASSERT_HRESULT_SUCCEEDED(renderer->device->CreateTexture2D(&desc, nullptr, staging.out()));
    renderer->context->CopyResource(staging.get(), buffer.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_HRESULT_SUCCEEDED(renderer->context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped));
    const auto* corner = static_cast<const std::uint8_t*>(mapped.pData);
    // Rows may be padded, so rows are stepped by RowPitch, not by width * 4. For 32 by 16 the last
    // pixel starts at 15 * RowPitch + 124.
    const auto* last = corner + (desc.Height - 1) * mapped.RowPitch + (desc.Width - 1) * 4;
    // The bytes are blue, green, red, alpha. Checking the first and the last pixel shows that the
    // frame reaches both ends of the buffer.
    for (const auto* px : {corner, last}) {
        EXPECT_LE(px[0], 3);
        EXPECT_GE(px[1], 252);
        EXPECT_LE(px[2], 3);
    }
    renderer->context->Unmap(staging.get(), 0);

    for (int frame = 0; frame < 3; ++frame) {
        const auto drawn = (*window)->draw(*renderer, params);
        EXPECT_TRUE(drawn.has_value()) << frame << ": " << drawn.error().text();
    }
}

TEST_F(FilterWindowTest, TheProcedureAnswersEraseAndPassesTheRestOn) {
    auto window = filters::FilterWindow::create(display({0, 0, 16, 16}), *renderer);
    ASSERT_TRUE(window.has_value()) << window.error().text();
    HWND hwnd = (*window)->hwnd.get();
    // A nonzero answer tells Windows the background is dealt with, so it does not paint over the
    // frame.
    EXPECT_EQ(filters::wndproc(hwnd, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(filters::wndproc(hwnd, WM_GETTEXTLENGTH, 0, 0), 19);  // "Pixelshroud filters"
    // Shows that the window really runs on the procedure called directly above.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&filters::wndproc));
}

TEST(FilterLoopOnWindows, TheRealScreenPublishesAnExcludedWindowAndDropsItWhenCensoringStops) {
    testing_support::log_dir();
    testing_support::FakeClock clock;
    settings::Settings s;
    s.profile.filters.swirl = true;
    s.profile.filters.swirl_opacity = 0.5f;
    // Without the pulse the opacity does not depend on the time, so the alpha checked below is a
    // fixed number.
    s.profile.filters.swirl_pulse = false;
    auto shared = std::make_shared<engine::Live>(s, clock.clock());
    shared->blocking.store(true);
    const std::vector<capture::MonitorInfo> monitors{display({0, 0, 200, 100})};
    // One slot per display; 0 in it means that no window is published.
    std::vector<engine::FilterSlot> slots(1);
    std::atomic<bool> stop{false};
    std::vector<std::string> reports;
    auto screen = filters::system_screen();
    {
        // Sleeping and waiting only advance the fake clock, so the passes take no real time. The
        // loop holds references to the slots, the stop flag and the screen, which are declared
        // outside this block so that they outlive it.
        filters::Loop loop(monitors, {0, 0, 200, 100}, *shared, slots, stop, *screen,
                           {.sleep = [&](engine::Duration time) { clock.advance(time); },
                            .wait = [&](std::uint64_t seconds) { clock.advance(std::chrono::seconds(seconds)); },
                            .log = [&](std::string_view scope, const core::Error& error, std::string_view) {
                                reports.push_back(std::string(scope) + ": " + error.text());
                            }});
        for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(loop.pass());
        ASSERT_TRUE(screen->has_renderer());
        const auto handle = reinterpret_cast<HWND>(slots[0].load());
        if (exclusion_offered()) {
            EXPECT_TRUE(reports.empty()) << reports.front();
            ASSERT_NE(handle, nullptr);
            BYTE alpha = 0;
            ASSERT_TRUE(GetLayeredWindowAttributes(handle, nullptr, &alpha, nullptr));
            // 0.5 * 255 = 127.5, rounded up.
            EXPECT_EQ(alpha, 128);
            // One pass after blocking ends has to clear the slot and destroy the window, so that
            // no reader is left with a dead handle.
            shared->blocking.store(false);
            ASSERT_TRUE(loop.pass());
            EXPECT_EQ(slots[0].load(), 0u);
            EXPECT_FALSE(IsWindow(handle));
        } else {
            // Never kept and never published; reported once.
            EXPECT_EQ(handle, nullptr);
            // Three passes ran but one report is expected, so the refusal must be remembered and
            // not logged on every frame.
            EXPECT_EQ(reports, (std::vector<std::string>{
                                   "filters.not_excluded: Windows refused to hide the filter window from screen capture"}));
            EXPECT_TRUE(testing_support::logged("error.log", "Windows would not hide the screen filters from screen capture"));
            shared->blocking.store(false);
            ASSERT_TRUE(loop.pass());
        }
        EXPECT_FALSE(screen->has_renderer()) << "released when no display wants filters";
    }
    EXPECT_EQ(slots[0].load(), 0u);
}

}  // namespace
