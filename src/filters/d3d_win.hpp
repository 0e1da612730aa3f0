// The Windows side of the screen filters: the shader compiler, the Direct3D 11 renderer all
// filter windows share, and the layered, click-through filter window with its swap chain.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "capture/monitor.hpp"
#include "core/com_win.hpp"
#include "core/error.hpp"
#include "core/handle.hpp"
#include "core/win.hpp"
#include "filters/screen.hpp"
#include "filters/shader.hpp"

#include <d3d11.h>

namespace filters {

using core::Com;

// Compiles the embedded shader source's entry point for the target profile ("vs" and
// "vs_4_0", "ps" and "ps_4_0") through d3dcompiler_47.dll.
core::Result<std::vector<std::uint8_t>> compile(const char* entry, const char* target);
// The same for any source under the name "filters.hlsl".
core::Result<std::vector<std::uint8_t>> compile_source(std::string_view source, const char* entry,
                                                       const char* target);

// The Direct3D objects every filter window of one loop draws with.
struct Renderer {
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    Com<IDXGIFactory> factory;  // of the device's adapter, for the swap chains
    Com<ID3D11VertexShader> vs;
    Com<ID3D11PixelShader> ps;
    Com<ID3D11Buffer> params;   // the shader's 112-byte constant buffer

    static core::Result<Renderer> create();
};

// Fills the renderer's parameters and draws the filter triangle into `target`, a view of
// `width` by `height` pixels.
core::Status render(const Renderer& renderer, ID3D11RenderTargetView* target, float width,
                    float height, const Params& params);

// The filter window class is registered once per process.
inline std::once_flag REGISTER;

// WM_ERASEBKGND is answered without drawing; everything else goes to DefWindowProcW.
LRESULT CALLBACK wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

void destroy_window(HWND window);
using WindowHandle = core::Unique<HWND, &destroy_window>;

// One display's filter window: topmost, never active, click-through, shown with alpha 0 and
// drawn at half the display's resolution.
class FilterWindow : public Window {
  public:
    // Makes and shows the window over the display; `excluded` tells whether Windows agreed to
    // leave it out of screen capture.
    static core::Result<std::unique_ptr<FilterWindow>> create(const capture::MonitorInfo& monitor,
                                                              const Renderer& renderer);
    // Destroys the window, then releases the swap chain and the view.
    ~FilterWindow() override;

    std::uintptr_t handle() const override { return reinterpret_cast<std::uintptr_t>(hwnd.get()); }
    bool excluded() const override { return excluded_; }
    float pixel() const override { return pixel_; }
    void restack() override;
    core::Status set_alpha(std::uint8_t alpha) override;

    // Draws one frame and presents it without waiting for a busy adapter.
    core::Status draw(const Renderer& renderer, const Params& params);

    Com<IDXGISwapChain> swap_chain;
    Com<ID3D11RenderTargetView> target;  // of the swap chain's buffer 0
    WindowHandle hwnd;
    float width = 0;   // the buffer size, for the viewport
    float height = 0;

  private:
    float pixel_ = 1;  // display width over buffer width
    bool excluded_ = false;
};

}  // namespace filters
