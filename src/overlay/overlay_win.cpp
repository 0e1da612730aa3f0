// The overlay window itself: its class, creation, stacking, copies from the canvas and
// teardown, through USER and GDI.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/win.hpp"
#include "log/log.hpp"
#include "overlay/overlay.hpp"
#include "overlay/window_copies.hpp"
#include "overlay/window_win.hpp"

namespace overlay {

namespace {

// The display affinity that keeps a window out of every screen capture, desktop duplication
// included (Windows 10 version 2004 and later).
constexpr DWORD exclude_from_capture = 0x11;

std::int32_t span_of(std::int32_t low, std::int32_t high) {
    const std::int64_t d = static_cast<std::int64_t>(high) - low;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        d, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

core::Error copy_failed() { return core::Error::windows("BitBlt overlay", GetLastError()); }

// The window's device context, or null with the last error set. GetDC of no window would
// be the whole screen's, which must never be painted on.
HDC window_dc(HWND hwnd) {
    if (hwnd == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return GetDC(hwnd);
}

bool blit(HDC to, HDC from, const canvas::Region& r) {
    return BitBlt(to, r.left, r.top, r.right - r.left, r.bottom - r.top, from, r.left, r.top, SRCCOPY) != FALSE;
}

}  // namespace

std::once_flag REGISTER;

void register_class(HINSTANCE instance) {
    std::call_once(REGISTER, [instance] {
        WNDCLASSW wc{};
        wc.style = 0;
        wc.lpfnWndProc = wndproc;
        wc.cbClsExtra = 0;
        wc.cbWndExtra = 0;
        wc.hInstance = instance;
        wc.lpszClassName = class_name;
        RegisterClassW(&wc);
    });
}

LRESULT CALLBACK wndproc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            // 0 before creation stored the canvas and again once teardown has begun.
            const LONG_PTR source = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
            if (dc != nullptr && source != 0 && source != -1) {
                const RECT& r = ps.rcPaint;
                BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       reinterpret_cast<HDC>(source), r.left, r.top, SRCCOPY);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

core::Result<Overlay> Overlay::create(const capture::MonitorInfo& monitor) {
    const capture::Rect& rect = monitor.rect;
    const std::int32_t width = span_of(rect.left, rect.right);
    const std::int32_t height = span_of(rect.top, rect.bottom);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (instance == nullptr) return core::fail(core::Error::windows({}, GetLastError()));
    register_class(instance);

    HWND hwnd = CreateWindowExW(ex_style, class_name, L"Pixelshroud overlay", WS_POPUP, rect.left,
                                rect.top, width, height, nullptr, nullptr, instance, nullptr);
    if (hwnd == nullptr) {
        return core::fail(core::Error::windows("CreateWindowExW overlay", GetLastError()));
    }

    auto made = canvas::Canvas::create(width, height);
    if (!made) {
        DestroyWindow(hwnd);
        return core::fail(std::move(made.error()));
    }

    Overlay overlay(std::move(*made), hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(overlay.canvas_.dc()));

    if (!SetLayeredWindowAttributes(hwnd, color_key, 255, LWA_COLORKEY)) {
        const DWORD code = GetLastError();
        overlay.teardown();
        return core::fail(core::Error::windows("SetLayeredWindowAttributes", code));
    }

    // Decided before the window is first shown: a window that would show in capture must
    // not appear, even for a moment, before its refusal is on record.
    if (SetWindowDisplayAffinity(hwnd, exclude_from_capture)) {
        overlay.excluded_ = true;
    } else {
        logs::error("overlay.exclude_from_capture",
                    core::Error::windows("SetWindowDisplayAffinity", GetLastError()));
        logs::event("overlay.not_excluded", {{"monitor", monitor.device}});
    }

    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return overlay;
}

void Overlay::restack(std::uintptr_t filter_window, Instant now) {
    HWND after = filter_window != 0 ? reinterpret_cast<HWND>(filter_window) : HWND_TOPMOST;
    SetWindowPos(static_cast<HWND>(hwnd_), after, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    stacked_at_ = now;
}

void Overlay::teardown() {
    if (hwnd_ == nullptr) return;
    HWND hwnd = static_cast<HWND>(hwnd_);
    // First, so that a WM_PAINT arriving during the destruction copies nothing.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    hwnd_ = nullptr;
}

core::Status WindowCopies::copy(const canvas::Canvas& canvas, std::span<const canvas::Region> old,
                                std::span<const canvas::Region> fresh) {
    HWND hwnd = static_cast<HWND>(hwnd_);
    HDC window = window_dc(hwnd);
    if (window == nullptr) return core::fail(copy_failed());
    HDC source = static_cast<HDC>(canvas.dc());
    core::Status result;
    for (const auto list : {old, fresh}) {
        for (const canvas::Region& r : list) {
            if (r.empty()) continue;
            if (!blit(window, source, r)) {
                result = core::fail(copy_failed());
                break;
            }
        }
        if (!result) break;
    }
    ReleaseDC(hwnd, window);
    return result;
}

core::Status WindowCopies::present(const canvas::Canvas& canvas) {
    HWND hwnd = static_cast<HWND>(hwnd_);
    HDC window = window_dc(hwnd);
    if (window == nullptr) return core::fail(copy_failed());
    const bool copied = blit(window, static_cast<HDC>(canvas.dc()),
                             canvas::Region{0, 0, canvas.width(), canvas.height(), false});
    core::Status result;
    if (!copied) result = core::fail(copy_failed());
    ReleaseDC(hwnd, window);
    return result;
}

}  // namespace overlay
