// The Win32 window, its Direct3D 11 swap chain and its loop. The toolkit's backends do the
// input and the drawing; this file owns the window's life, decides when a pass runs and what
// the system's hit test answers, and notices a lost device.
#include "gui/window.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/com_win.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "gui/access_win.hpp"
#include "gui/context.hpp"
#include "gui/cursor.hpp"
#include "gui/keys.hpp"

#include <d3d11.h>
#include <dxgi.h>
#include <windowsx.h>

#include <imgui.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

// The backend's header keeps this declaration disabled so that it need not include
// <windows.h>; the definition is in the backend.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

namespace gui {

using core::Com;
using core::out_slot;

namespace {

constexpr wchar_t class_name[] = L"PixelshroudWindow";
constexpr UINT msg_focus = WM_APP + 1;

HCURSOR load_cursor(SystemCursor cursor) {
    LPCWSTR name = IDC_ARROW;
    switch (cursor) {
    case SystemCursor::hidden: return nullptr;
    case SystemCursor::arrow: name = IDC_ARROW; break;
    case SystemCursor::text: name = IDC_IBEAM; break;
    case SystemCursor::move: name = IDC_SIZEALL; break;
    case SystemCursor::resize_ns: name = IDC_SIZENS; break;
    case SystemCursor::resize_ew: name = IDC_SIZEWE; break;
    case SystemCursor::resize_nesw: name = IDC_SIZENESW; break;
    case SystemCursor::resize_nwse: name = IDC_SIZENWSE; break;
    case SystemCursor::hand: name = IDC_HAND; break;
    case SystemCursor::not_allowed: name = IDC_NO; break;
    }
    return LoadCursorW(nullptr, name);
}

LRESULT hit_code(Hit hit) {
    switch (hit) {
    case Hit::client: return HTCLIENT;
    case Hit::caption: return HTCAPTION;
    case Hit::resize_nw: return HTTOPLEFT;
    case Hit::resize_ne: return HTTOPRIGHT;
    case Hit::resize_sw: return HTBOTTOMLEFT;
    case Hit::resize_se: return HTBOTTOMRIGHT;
    case Hit::resize_n: return HTTOP;
    case Hit::resize_s: return HTBOTTOM;
    case Hit::resize_w: return HTLEFT;
    case Hit::resize_e: return HTRIGHT;
    }
    return HTCLIENT;
}

// Messages that change what the toolkit would show.
bool is_input(UINT msg) {
    switch (msg) {
    case WM_MOUSEMOVE: case WM_MOUSELEAVE: case WM_NCMOUSEMOVE: case WM_NCMOUSELEAVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN: case WM_XBUTTONUP: case WM_XBUTTONDBLCLK:
    case WM_MOUSEWHEEL: case WM_MOUSEHWHEEL:
    case WM_KEYDOWN: case WM_KEYUP: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_CHAR:
    case WM_SETFOCUS: case WM_KILLFOCUS: case WM_SIZE: case WM_SHOWWINDOW: case WM_PAINT:
    case WM_DPICHANGED:
        return true;
    default:
        return false;
    }
}

// The modifier keys held as the message being handled was sent.
Modifiers held_modifiers() {
    const auto held = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    return {held(VK_CONTROL), held(VK_SHIFT), held(VK_MENU), held(VK_LWIN) || held(VK_RWIN)};
}

bool is_modifier(int vk) {
    switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LWIN: case VK_RWIN:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
        return true;
    default:
        return false;
    }
}

// The queue's form of a key, character or pointer-button message; none for other messages.
std::optional<KeyQueue::Message> queued(UINT msg, WPARAM wparam, LPARAM lparam) {
    using Kind = KeyQueue::Message::Kind;
    KeyQueue::Message m;
    m.msg = msg;
    m.wparam = static_cast<std::uint64_t>(wparam);
    m.lparam = static_cast<std::int64_t>(lparam);
    m.modifiers = held_modifiers();
    switch (msg) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_KEYUP: case WM_SYSKEYUP:
        m.kind = Kind::key;
        m.code = static_cast<int>(wparam & 0xFF);
        m.down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        m.modifier = is_modifier(m.code);
        return m;
    case WM_CHAR:
        m.kind = Kind::character;
        m.code = static_cast<int>(wparam);
        return m;
    case WM_SYSCHAR:
        m.kind = Kind::other;
        return m;
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_LBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: case WM_MBUTTONUP:
    case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK: case WM_XBUTTONUP:
        m.kind = Kind::button;
        m.down = msg != WM_LBUTTONUP && msg != WM_RBUTTONUP && msg != WM_MBUTTONUP && msg != WM_XBUTTONUP;
        if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK || msg == WM_RBUTTONUP) m.code = 1;
        else if (msg == WM_MBUTTONDOWN || msg == WM_MBUTTONDBLCLK || msg == WM_MBUTTONUP) m.code = 2;
        else if (msg == WM_XBUTTONDOWN || msg == WM_XBUTTONDBLCLK || msg == WM_XBUTTONUP)
            m.code = GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 3 : 4;
        m.x = static_cast<float>(GET_X_LPARAM(lparam));
        m.y = static_cast<float>(GET_Y_LPARAM(lparam));
        return m;
    default:
        return std::nullopt;
    }
}

float sane(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

core::Error hr_error(const char* call, HRESULT hr) { return core::Error::hresult(call, hr); }

bool is_lost(HRESULT hr) { return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET; }

}  // namespace

struct Remote::State {
    std::mutex mutex;
    Schedule* schedule = nullptr;  // both null once the window is gone
    void* hwnd = nullptr;
    bool active = true;
};

struct Window::Impl {
    WindowOptions options;
    std::shared_ptr<Remote::State> remote = std::make_shared<Remote::State>();
    HWND hwnd = nullptr;
    bool destroyed = false;
    HANDLE wake = nullptr;  // auto-reset event: a request from another thread
    Shell shell{[this] { if (wake != nullptr) SetEvent(wake); }};
    AccessServer access{shell.record()};
    ImGuiContext* context = nullptr;
    bool win32_backend = false, dx11_backend = false;

    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> immediate;
    Com<IDXGISwapChain> swap_chain;
    Com<ID3D11RenderTargetView> target;
    Com<ID3D11Texture2D> staging;
    UINT buffer_width = 0, buffer_height = 0;
    bool lost = false;
    std::optional<Image> last_frame;
    float min_width_pt = 1, min_height_pt = 1;
    UINT dpi = 0;  // the density the system last gave in WM_DPICHANGED; 0 before any
    ImGuiMouseCursor last_cursor = ImGuiMouseCursor_Arrow;
    KeyQueue keys;

    ~Impl() {
        {
            std::lock_guard lock(remote->mutex);
            remote->schedule = nullptr;
            remote->hwnd = nullptr;
        }
        // The window goes first: its last messages still reach the toolkit's backend.
        if (hwnd != nullptr && !destroyed) DestroyWindow(hwnd);
        if (context != nullptr) {
            ImGui::SetCurrentContext(context);
            if (dx11_backend) ImGui_ImplDX11_Shutdown();
            if (win32_backend) ImGui_ImplWin32_Shutdown();
            win32_backend = dx11_backend = false;
            ImGui::DestroyContext(context);
            context = nullptr;
        }
        target.reset();
        staging.reset();
        swap_chain.reset();
        immediate.reset();
        device.reset();
        if (wake != nullptr) CloseHandle(wake);
    }

    float ppp() const {
        const UINT d = dpi != 0 ? dpi : hwnd != nullptr ? GetDpiForWindow(hwnd) : 96;
        return clamp_pixels_per_point(static_cast<float>(d == 0 ? 96 : d) / 96.0f);
    }

    void report_lost(HRESULT hr, const char* call) {
        if (lost) return;
        lost = true;
        LostDevice what;
        what.hresult = static_cast<std::uint32_t>(hr);
        what.reason = device ? static_cast<std::uint32_t>(device->GetDeviceRemovedReason()) : 0;
        what.message = hr_error(call, hr).text();
        if (options.on_lost) options.on_lost(what);
    }

    core::Status make_target() {
        Com<ID3D11Texture2D> back;
        HRESULT hr = swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), out_slot(back));
        if (FAILED(hr)) return core::fail(hr_error("IDXGISwapChain::GetBuffer", hr));
        hr = device->CreateRenderTargetView(back.get(), nullptr, target.out());
        if (FAILED(hr)) return core::fail(hr_error("ID3D11Device::CreateRenderTargetView", hr));
        D3D11_TEXTURE2D_DESC desc{};
        back->GetDesc(&desc);
        buffer_width = desc.Width;
        buffer_height = desc.Height;
        staging.reset();
        return {};
    }

    // Brings the swap chain to the client area's size. False when there is nothing to draw
    // on: a minimised or zero-sized window, or a lost device.
    bool fit_buffers() {
        RECT client{};
        GetClientRect(hwnd, &client);
        const UINT w = static_cast<UINT>(std::max<LONG>(client.right - client.left, 0));
        const UINT h = static_cast<UINT>(std::max<LONG>(client.bottom - client.top, 0));
        if (w == 0 || h == 0) return false;
        if (w == buffer_width && h == buffer_height && target) return true;
        target.reset();
        staging.reset();
        HRESULT hr = swap_chain->ResizeBuffers(0, w, h, DXGI_FORMAT_UNKNOWN, 0);
        if (options.device_result) hr = options.device_result("IDXGISwapChain::ResizeBuffers", hr);
        if (is_lost(hr)) {
            report_lost(hr, "IDXGISwapChain::ResizeBuffers");
            return false;
        }
        if (FAILED(hr)) return false;  // the old size stays unusable; the next pass tries again
        return static_cast<bool>(make_target());
    }

    void read_back() {
        Com<ID3D11Texture2D> back;
        if (FAILED(swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), out_slot(back)))) return;
        D3D11_TEXTURE2D_DESC desc{};
        back->GetDesc(&desc);
        if (!staging) {
            D3D11_TEXTURE2D_DESC s = desc;
            s.Usage = D3D11_USAGE_STAGING;
            s.BindFlags = 0;
            s.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            s.MiscFlags = 0;
            if (FAILED(device->CreateTexture2D(&s, nullptr, staging.out()))) return;
        }
        immediate->CopyResource(staging.get(), back.get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (FAILED(immediate->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) return;
        Image image;
        image.width = static_cast<int>(desc.Width);
        image.height = static_cast<int>(desc.Height);
        image.pixels.resize(static_cast<std::size_t>(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(mapped.pData) + std::size_t{y} * mapped.RowPitch;
            std::memcpy(image.pixels.data() + std::size_t{y} * desc.Width, row, std::size_t{desc.Width} * 4);
        }
        immediate->Unmap(staging.get(), 0);
        last_frame = std::move(image);
    }

    void pass(const std::function<void()>& frame) {
        ImGui::SetCurrentContext(context);
        ImGui_ImplWin32_NewFrame();
        // The backend measures in pixels; the toolkit, like the kit, works in points.
        const float scale = ppp();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
        io.DisplayFramebufferScale = ImVec2(scale, scale);
        // The fonts are rasterised for the window's density; on a monitor with another scale
        // they are rasterised again, and the renderer makes the atlas's texture anew.
        if (shell.fit_fonts()) ImGui_ImplDX11_InvalidateDeviceObjects();
        ImGui_ImplDX11_NewFrame();
        // Once the texture holds the atlas, its pixels need not stay in memory: a new texture
        // rasterises them again from the fonts.
        if (io.Fonts->TexID != nullptr) io.Fonts->ClearTexData();
        if (io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX)
            io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
        // A press or release this pass sees happened where its message says, not where the
        // pointer has gone since.
        if (const auto at = keys.pointer()) io.MousePos = ImVec2(at->first / scale, at->second / scale);
        access.set_scale(scale);
        // The pass reads the keys as they are now; a key may change once more before the next.
        // (Messages can also arrive while a pass runs: they count for the next one.)
        keys.passed();
        ImDrawData* draw = shell.pass(Clock::now(), frame);
        // Messages held back reach the toolkit now, for the next pass.
        while (const auto m = keys.next()) deliver(*m);
        if (keys.holding()) shell.schedule().animating();
        access.announce();
        // The pointer takes the shape this pass asked for now, not at the next input (the
        // system asks again with WM_SETCURSOR when it moves); one more pass follows, so the
        // frame sees the pointer as it is shown.
        const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
        if (cursor != last_cursor) {
            last_cursor = cursor;
            SetCursor(load_cursor(system_cursor(cursor)));
            shell.schedule().animating();
        }
        // The pass runs even when nothing can be drawn, so the caller's logic (closing the
        // window after a lost device, showing it again) keeps going. A hidden or minimised
        // window is not drawn: nobody sees it, and under Wine presenting to it can stall.
        if (lost || draw == nullptr || !IsWindowVisible(hwnd) || IsIconic(hwnd) || !fit_buffers()) return;
        ID3D11RenderTargetView* targets[] = {target.get()};
        immediate->OMSetRenderTargets(1, targets, nullptr);
        const float black[4] = {0, 0, 0, 1};
        immediate->ClearRenderTargetView(target.get(), black);
        scale_to_pixels(*draw);
        ImGui_ImplDX11_RenderDrawData(draw);
        if (options.keep_frames) read_back();
        HRESULT hr = swap_chain->Present(1, 0);
        if (options.device_result) hr = options.device_result("IDXGISwapChain::Present", hr);
        if (is_lost(hr)) report_lost(hr, "IDXGISwapChain::Present");
    }

    LRESULT procedure(UINT msg, WPARAM wparam, LPARAM lparam) {
        if (const auto m = queued(msg, wparam, lparam)) {
            shell.schedule().input();
            return keys.admit(*m) ? deliver(*m) : 0;
        }
        return handle(msg, wparam, lparam);
    }

    // A queued message let through: the toolkit learns it with the modifiers it was sent with
    // (its backend would read them as they are by now), the pointer is captured while a button
    // is held, as the backend does, and the system handles it as before (Alt+F4, the system
    // menu).
    LRESULT deliver(const KeyQueue::Message& m) {
        if (context != nullptr) {
            ImGuiContext* previous = ImGui::GetCurrentContext();
            ImGui::SetCurrentContext(context);
            const bool any_was_down = ImGui::IsAnyMouseDown();
            gui::deliver(m, ImGui::GetIO());
            if (m.kind == KeyQueue::Message::Kind::button) {
                if (m.down && !any_was_down && GetCapture() == nullptr) SetCapture(hwnd);
                if (!m.down && !ImGui::IsAnyMouseDown() && GetCapture() == hwnd) ReleaseCapture();
            }
            ImGui::SetCurrentContext(previous);
        }
        return DefWindowProcW(hwnd, m.msg, static_cast<WPARAM>(m.wparam), static_cast<LPARAM>(m.lparam));
    }

    LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam) {
        // The window sets the pointer itself (the backend knows only the toolkit's own shapes);
        // over the title bar and the handles the system shows its own.
        if (msg == WM_SETCURSOR && LOWORD(lparam) == HTCLIENT) {
            SetCursor(load_cursor(system_cursor(last_cursor)));
            return TRUE;
        }
        // No system frame or caption: the client area is the whole window, and a maximised
        // window's is its monitor's work area (the system lets a maximised window's edges
        // reach beyond the monitor by the frame it would have had).
        if (msg == WM_NCCALCSIZE && wparam == TRUE) {
            if (IsZoomed(hwnd)) {
                auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
                MONITORINFO monitor{};
                monitor.cbSize = sizeof(monitor);
                if (GetMonitorInfoW(MonitorFromRect(&sizes->rgrc[0], MONITOR_DEFAULTTONEAREST), &monitor))
                    sizes->rgrc[0] = monitor.rcWork;
            }
            return 0;
        }
        if (msg == WM_NCHITTEST) {
            POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            ScreenToClient(hwnd, &p);
            const float scale = ppp();
            return hit_code(shell.hits().test(static_cast<float>(p.x) / scale, static_cast<float>(p.y) / scale,
                                              IsZoomed(hwnd) != FALSE));
        }
        if (msg == WM_GETOBJECT) {
            LRESULT served = 0;
            if (access.serve(hwnd, wparam, lparam, served)) return served;
        }
        if (is_input(msg)) shell.schedule().input();
        if (context != nullptr && win32_backend) {
            ImGuiContext* previous = ImGui::GetCurrentContext();
            ImGui::SetCurrentContext(context);
            const LRESULT taken = ImGui_ImplWin32_WndProcHandler(hwnd, msg, wparam, lparam);
            ImGui::SetCurrentContext(previous);
            if (taken) return taken;
        }
        switch (msg) {
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            const float scale = ppp();
            info->ptMinTrackSize.x = static_cast<LONG>(std::ceil(min_width_pt * scale));
            info->ptMinTrackSize.y = static_cast<LONG>(std::ceil(min_height_pt * scale));
            return 0;
        }
        case WM_DPICHANGED: {
            dpi = LOWORD(wparam);
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_PAINT: {
            // The pass paints; the system only needs the area validated.
            ValidateRect(hwnd, nullptr);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case msg_focus:
            SetForegroundWindow(hwnd);
            SetFocus(hwnd);
            return 0;
        case WM_DESTROY: {
            std::lock_guard lock(remote->mutex);
            remote->hwnd = nullptr;
        }
            access.detach();
            destroyed = true;
            return 0;
        default:
            break;
        }
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            auto* self = static_cast<Impl*>(create->lpCreateParams);
            self->hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
        return self->procedure(msg, wparam, lparam);
    }
};

namespace {

core::Status register_class() {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(GetModuleHandleW(nullptr), class_name, &existing)) return {};
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &Window::Impl::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = class_name;
    if (RegisterClassExW(&wc) == 0) return core::fail(core::Error::windows("RegisterClassExW", GetLastError()));
    return {};
}

core::Status make_device(Window::Impl& w) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferCount = 2;
    desc.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.OutputWindow = w.hwnd;
    desc.SampleDesc.Count = 1;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    HRESULT hr = E_FAIL;
    // The hardware device first; the software rasteriser when there is none.
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
        hr = D3D11CreateDeviceAndSwapChain(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels,
                                           3, D3D11_SDK_VERSION, &desc, w.swap_chain.out(), w.device.out(),
                                           nullptr, w.immediate.out());
        if (SUCCEEDED(hr)) break;
    }
    if (FAILED(hr)) return core::fail(hr_error("D3D11CreateDeviceAndSwapChain", hr));
    return w.make_target();
}

}  // namespace

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

core::Result<std::unique_ptr<Window>> Window::create(WindowOptions options) {
    if (auto registered = register_class(); !registered) return core::fail(std::move(registered.error()));
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    WindowOptions& o = impl->options;
    impl->min_width_pt = std::max(sane(o.min_width, 1), 1.0f);
    impl->min_height_pt = std::max(sane(o.min_height, 1), 1.0f);
    const float width_pt = std::max(sane(o.width, impl->min_width_pt), impl->min_width_pt);
    const float height_pt = std::max(sane(o.height, impl->min_height_pt), impl->min_height_pt);

    impl->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (impl->wake == nullptr) return core::fail(core::Error::windows("CreateEventW", GetLastError()));

    // The window is per-monitor aware whatever the process default is, so its pixels are the
    // monitor's and the system tells it when the monitor's scale changes.
    const DPI_AWARENESS_CONTEXT before = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::wstring title = core::widen(o.title);
    HWND hwnd = CreateWindowExW(0, class_name, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), impl.get());
    const DWORD create_error = GetLastError();
    if (before != nullptr) SetThreadDpiAwarenessContext(before);
    if (hwnd == nullptr) return core::fail(core::Error::windows("CreateWindowExW", create_error));

    // With no non-client area (WM_NCCALCSIZE), the window rectangle is the client area.
    const float scale = impl->ppp();
    SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(std::lround(width_pt * scale)),
                 static_cast<int>(std::lround(height_pt * scale)),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    if (auto made = make_device(*impl); !made) return core::fail(std::move(made.error()).context("opening the window's renderer"));

    impl->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(impl->context);
    configure_context(impl->context);
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
    impl->shell.set_fonts(std::move(o.fonts));
    impl->shell.fit_fonts();
    impl->win32_backend = ImGui_ImplWin32_Init(hwnd);
    if (!impl->win32_backend) return core::fail("the toolkit's Win32 backend did not start");
    impl->dx11_backend = ImGui_ImplDX11_Init(impl->device.get(), impl->immediate.get());
    if (!impl->dx11_backend) return core::fail("the toolkit's Direct3D 11 backend did not start");

    {
        std::lock_guard lock(impl->remote->mutex);
        impl->remote->schedule = &impl->shell.schedule();
        impl->remote->hwnd = hwnd;
        impl->remote->active = o.active;
    }
    if (o.visible) ShowWindow(hwnd, o.active ? SW_SHOW : SW_SHOWNOACTIVATE);
    impl->shell.schedule().request();
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

core::Status Window::run(const std::function<void()>& frame) {
    Impl& w = *impl_;
    while (!w.destroyed) {
        const auto wait = w.shell.schedule().wait_ms(Clock::now());
        MsgWaitForMultipleObjectsEx(1, &w.wake, wait ? *wait : INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (!w.destroyed && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Not ours: the thread's owner asked its loop to end. Put it back for them.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return {};
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (w.destroyed) break;
        if (w.shell.schedule().due(Clock::now())) w.pass(frame);
    }
    return {};
}

Remote Window::remote() const { return Remote(impl_->remote); }

// Each call holds the lock while it reaches the window, so the window cannot go in between.
// The calls only post or set an event: none waits for the window's thread.
void Remote::request_repaint() {
    std::lock_guard lock(state_->mutex);
    if (state_->schedule != nullptr) state_->schedule->request();
}
void Remote::show() {
    std::lock_guard lock(state_->mutex);
    if (state_->hwnd != nullptr) ShowWindowAsync(static_cast<HWND>(state_->hwnd), state_->active ? SW_SHOW : SW_SHOWNOACTIVATE);
}
void Remote::hide() {
    std::lock_guard lock(state_->mutex);
    if (state_->hwnd != nullptr) ShowWindowAsync(static_cast<HWND>(state_->hwnd), SW_HIDE);
}
void Remote::minimise() {
    std::lock_guard lock(state_->mutex);
    if (state_->hwnd != nullptr) ShowWindowAsync(static_cast<HWND>(state_->hwnd), SW_MINIMIZE);
}
void Remote::restore() {
    std::lock_guard lock(state_->mutex);
    if (state_->hwnd != nullptr) ShowWindowAsync(static_cast<HWND>(state_->hwnd), SW_RESTORE);
}
void Remote::focus() {
    std::lock_guard lock(state_->mutex);
    if (state_->hwnd != nullptr) PostMessageW(static_cast<HWND>(state_->hwnd), msg_focus, 0, 0);
}
void Remote::close() {
    std::lock_guard lock(state_->mutex);
    if (state_->hwnd != nullptr) PostMessageW(static_cast<HWND>(state_->hwnd), WM_CLOSE, 0, 0);
}

void* Window::native_handle() const { return impl_->hwnd; }
ImGuiContext* Window::context() const { return impl_->context; }
float Window::pixels_per_point() const { return impl_->ppp(); }
const Shell& Window::shell() const { return impl_->shell; }
AccessServer& Window::access() { return impl_->access; }
const std::optional<Image>& Window::last_frame() const { return impl_->last_frame; }

core::Result<Texture> Window::texture(int width, int height, std::span<const std::uint32_t> bgra) {
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        return core::fail(fmt::format("a texture of {} x {} pixels", width, height), core::ErrorKind::invalid_data);
    if (bgra.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return core::fail(fmt::format("{} pixels for a texture of {} x {}", bgra.size(), width, height),
                          core::ErrorKind::invalid_data);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = bgra.data();
    data.SysMemPitch = static_cast<UINT>(width) * 4;
    Com<ID3D11Texture2D> texture;
    HRESULT hr = impl_->device->CreateTexture2D(&desc, &data, texture.out());
    if (FAILED(hr)) return core::fail(hr_error("ID3D11Device::CreateTexture2D", hr));
    ID3D11ShaderResourceView* view = nullptr;
    hr = impl_->device->CreateShaderResourceView(texture.get(), nullptr, &view);
    if (FAILED(hr)) return core::fail(hr_error("ID3D11Device::CreateShaderResourceView", hr));
    return Texture(view);
}

Texture::Texture(Texture&& other) noexcept : view_(std::exchange(other.view_, nullptr)) {}
Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        if (view_ != nullptr) static_cast<ID3D11ShaderResourceView*>(view_)->Release();
        view_ = std::exchange(other.view_, nullptr);
    }
    return *this;
}
Texture::~Texture() {
    if (view_ != nullptr) static_cast<ID3D11ShaderResourceView*>(view_)->Release();
}

}  // namespace gui
