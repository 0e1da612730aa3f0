// The filter window: a layered popup over one display, topmost, never active and
// click-through, left out of screen capture, with a swap chain at half the display's size
// that Windows stretches over the whole window.
#include <chrono>

#include "filters/d3d_win.hpp"
#include "filters/frame.hpp"
#include "log/log.hpp"

namespace filters {
namespace {

// Creates a click-through overlay window for one display, gives it a swap chain with a render
// target, and then keeps it stacked, faded and drawn. `create` works in order of dependence:
// window class, window, layered attributes, swap chain, render target, exclusion from capture,
// showing. A failure up to the render target returns an error, while a refused exclusion is logged
// and the window is still used. The window starts fully transparent, so what `draw` presents stays
// unseen until `set_alpha` raises the opacity. `draw` must get the renderer whose device made the
// swap chain and the target.
constexpr wchar_t class_name[] = L"PixelshroudFilters";
constexpr wchar_t title[] = L"Pixelshroud filters";
// WS_EX_TRANSPARENT together with WS_EX_LAYERED lets mouse input fall through to the windows
// below, and WS_EX_TOOLWINDOW keeps the window out of the taskbar and Alt+Tab.
constexpr DWORD extended_style =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
static_assert(extended_style == 0x080800A8);
// With these flags SetWindowPos ignores its position and size arguments, so `restack` can pass
// zeros without moving or collapsing the window.
constexpr UINT restack_flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
static_assert(restack_flags == 0x13);

// Call it straight after the failed function: another API call in between can overwrite the
// thread's last error.
core::Error last_error(std::string_view call) { return core::Error::windows(call, GetLastError()); }

core::Error failed(std::string_view call, HRESULT hr) {
    return core::Error::hresult(call, static_cast<std::int32_t>(hr));
}

void register_class(HINSTANCE instance) {
    // The first call registers the class, and the windows of further displays reuse it.
    std::call_once(REGISTER, [instance] {
        WNDCLASSW wc{};
        wc.style = 0;
        wc.lpfnWndProc = &wndproc;
        wc.hInstance = instance;
        wc.lpszClassName = class_name;
        // A failure shows up as the window's creation failing.
        RegisterClassW(&wc);
    });
}

}  // namespace

LRESULT CALLBACK wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A nonzero answer reports the background as erased, so Windows paints nothing of its own
    // under the presented picture.
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcW(window, message, wparam, lparam);
}

void destroy_window(HWND window) {
    DestroyWindow(window);  // a failure leaves nothing to do
}

core::Result<std::unique_ptr<FilterWindow>> FilterWindow::create(const capture::MonitorInfo& monitor,
                                                                 const Renderer& renderer) {
    const capture::Rect& rect = monitor.rect;
    // The subtraction runs in 64 bits, so edges far apart cannot overflow. Edges may be negative:
    // left -1920 and right 0 give a width of 1920.
    const std::int64_t display_width = static_cast<std::int64_t>(rect.right) - rect.left;
    const std::int64_t display_height = static_cast<std::int64_t>(rect.bottom) - rect.top;
    const std::uint32_t buffer_width = buffer_size(display_width);
    const std::uint32_t buffer_height = buffer_size(display_height);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (instance == nullptr) return core::fail(last_error("GetModuleHandleW"));
    register_class(instance);

    WindowHandle hwnd(CreateWindowExW(extended_style, class_name, title, WS_POPUP, rect.left, rect.top,
                                      static_cast<int>(display_width), static_cast<int>(display_height),
                                      nullptr, nullptr, instance, nullptr));
    if (!hwnd) return core::fail(last_error("CreateWindowExW filters"));
    // A layered window is not shown until its attributes are set; alpha 0 agrees with the `alpha`
    // stored below.
    if (!SetLayeredWindowAttributes(hwnd.get(), 0, 0, LWA_ALPHA)) {
        return core::fail(last_error("SetLayeredWindowAttributes"));
    }

    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = buffer_width;
    desc.BufferDesc.Height = buffer_height;
    desc.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = hwnd.get();
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    Com<IDXGISwapChain> swap_chain;
    HRESULT hr = renderer.factory->CreateSwapChain(renderer.device.get(), &desc, swap_chain.out());
    if (FAILED(hr)) return core::fail(failed("CreateSwapChain filters", hr));
    if (!swap_chain) return core::fail("no swap chain");
    // Without this, DXGI would answer Alt+Enter on the window by switching to full screen.
    renderer.factory->MakeWindowAssociation(hwnd.get(), DXGI_MWA_NO_ALT_ENTER);  // may fail

    Com<ID3D11RenderTargetView> target;
    {
        // The scope drops this reference to the back buffer once the view exists, which holds one
        // of its own.
        Com<ID3D11Texture2D> buffer;
        hr = swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), core::out_slot(buffer));
        if (FAILED(hr)) return core::fail(failed("GetBuffer", hr));
        if (!buffer) return core::fail("no swap chain buffer");
        hr = renderer.device->CreateRenderTargetView(buffer.get(), nullptr, target.out());
        if (FAILED(hr)) return core::fail(failed("CreateRenderTargetView", hr));
        if (!target) return core::fail("no render target view");
    }

    auto window = std::make_unique<FilterWindow>();
    window->stacked_at = std::chrono::steady_clock::now();
    window->swap_chain = std::move(swap_chain);
    window->target = std::move(target);
    window->hwnd = std::move(hwnd);
    window->width = static_cast<float>(buffer_width);
    window->height = static_cast<float>(buffer_height);
    // Taken from the width alone: 1920 desktop pixels over a 960-pixel buffer give 2.
    window->pixel_ = static_cast<float>(display_width) / static_cast<float>(buffer_width);
    window->alpha = 0;

    if (SetWindowDisplayAffinity(window->hwnd.get(), WDA_EXCLUDEFROMCAPTURE)) {
        window->excluded_ = true;
    } else {
        logs::error("filters.exclude_from_capture", last_error("SetWindowDisplayAffinity"),
                    logs::Json{{"exclude", true}});
    }
    ShowWindow(window->hwnd.get(), SW_SHOWNOACTIVATE);
    return window;
}

FilterWindow::~FilterWindow() {
    // The window goes before the view and the swap chain that draw into it, whatever order the
    // members are declared in.
    hwnd.reset();
    target.reset();
    swap_chain.reset();
}

void FilterWindow::restack() {
    SetWindowPos(hwnd.get(), HWND_TOPMOST, 0, 0, 0, 0, restack_flags);  // may fail
}

core::Status FilterWindow::set_alpha(std::uint8_t value) {
    // This changes the window alone; the `alpha` member is not touched here.
    if (!SetLayeredWindowAttributes(hwnd.get(), 0, value, LWA_ALPHA)) {
        return core::fail(last_error("SetLayeredWindowAttributes"));
    }
    return {};
}

core::Status FilterWindow::draw(const Renderer& renderer, const Params& params) {
    if (auto drawn = render(renderer, target.get(), width, height, params); !drawn) return drawn;
    // The call does not block. If the GPU is still busy with an earlier frame, this one is not
    // presented, and that counts as success.
    const HRESULT hr = swap_chain->Present(0, DXGI_PRESENT_DO_NOT_WAIT);
    if (FAILED(hr) && hr != DXGI_ERROR_WAS_STILL_DRAWING) return core::fail(failed("Present filters", hr));
    return {};
}

}  // namespace filters
