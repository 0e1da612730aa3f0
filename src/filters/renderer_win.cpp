// The one Direct3D 11 device, shader pair and constant buffer behind every filter window of a
// loop, and the draw of one frame into a render target.
#include <cstring>

#include "filters/d3d_win.hpp"

namespace filters {
namespace {

core::Error failed(std::string_view call, HRESULT hr) {
    return core::Error::hresult(call, static_cast<std::int32_t>(hr));
}

}  // namespace

// The renderer is handed over only when every object exists; each failure returns early with its
// own error, so callers need not check members.
core::Result<Renderer> Renderer::create() {
    Renderer renderer;
    // A null adapter means the default one. Only a hardware driver is asked for, with no software
    // fallback, so a machine without one fails here.
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                   D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                   renderer.device.out(), nullptr, renderer.context.out());
    if (FAILED(hr)) return core::fail(failed("D3D11CreateDevice filters", hr));
    // A success code with a null pointer is turned into an error too, before the pointer is used.
    if (!renderer.device) return core::fail("no D3D11 device");
    if (!renderer.context) return core::fail("no D3D11 context");

    {
        // A swap chain has to come from the factory its device belongs to, so the factory is
        // reached from the device through its adapter instead of being created separately.
        Com<IDXGIDevice> dxgi;
        hr = renderer.device->QueryInterface(__uuidof(IDXGIDevice), core::out_slot(dxgi));
        if (FAILED(hr)) return core::fail(failed({}, hr));
        if (!dxgi) return core::fail("no DXGI device");
        Com<IDXGIAdapter> adapter;
        hr = dxgi->GetAdapter(adapter.out());
        if (FAILED(hr)) return core::fail(failed({}, hr));
        if (!adapter) return core::fail("no DXGI adapter");
        hr = adapter->GetParent(__uuidof(IDXGIFactory), core::out_slot(renderer.factory));
        if (FAILED(hr)) return core::fail(failed({}, hr));
        if (!renderer.factory) return core::fail("no DXGI factory");
    }

    // Both shaders are compiled anew each time, including after an idle spell, as the loop
    // releases the renderer then.
    auto vs_code = compile("vs", "vs_4_0");
    if (!vs_code) return core::fail(std::move(vs_code.error()));
    auto ps_code = compile("ps", "ps_4_0");
    if (!ps_code) return core::fail(std::move(ps_code.error()));

    hr = renderer.device->CreateVertexShader(vs_code->data(), vs_code->size(), nullptr,
                                             renderer.vs.out());
    if (FAILED(hr)) return core::fail(failed("CreateVertexShader", hr));
    if (!renderer.vs) return core::fail("no vertex shader");
    hr = renderer.device->CreatePixelShader(ps_code->data(), ps_code->size(), nullptr,
                                            renderer.ps.out());
    if (FAILED(hr)) return core::fail(failed("CreatePixelShader", hr));
    if (!renderer.ps) return core::fail("no pixel shader");

    // Mapping with discard needs dynamic usage and CPU write access. A constant buffer's size must
    // be a multiple of 16, and 112 is 7 times 16.
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = sizeof(Params);
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    hr = renderer.device->CreateBuffer(&desc, nullptr, renderer.params.out());
    if (FAILED(hr)) return core::fail(failed("CreateBuffer", hr));
    if (!renderer.params) return core::fail("no constant buffer");
    return renderer;
}

core::Status render(const Renderer& renderer, ID3D11RenderTargetView* target, float width,
                    float height, const Params& params) {
    ID3D11DeviceContext* context = renderer.context.get();
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discard hands out fresh memory, so a draw still in progress for another window keeps its
    // values. The old contents are lost, so the whole structure is written each time.
    const HRESULT hr = context->Map(renderer.params.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(hr)) return core::fail(failed("Map filter params", hr));
    if (mapped.pData == nullptr) {
        // Even without memory the map succeeded, so it is undone before returning.
        context->Unmap(renderer.params.get(), 0);
        return core::fail("no filter params memory");
    }
    std::memcpy(mapped.pData, &params, sizeof(Params));
    context->Unmap(renderer.params.get(), 0);

    // All windows draw through one context, so the target and viewport are set for each draw;
    // otherwise those of the previous window would remain.
    context->OMSetRenderTargets(1, &target, nullptr);
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, width, height, 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // No vertex data is bound, because the vertex shader derives each corner from its index.
    context->IASetInputLayout(nullptr);
    context->VSSetShader(renderer.vs.get(), nullptr, 0);
    context->PSSetShader(renderer.ps.get(), nullptr, 0);
    ID3D11Buffer* buffer = renderer.params.get();
    // Slot 0 is the shader's register b0. Only the pixel stage reads the parameters.
    context->PSSetConstantBuffers(0, 1, &buffer);
    // The one triangle covers the whole viewport with opaque pixels, so the target needs no
    // clearing first.
    context->Draw(3, 0);
    return {};
}

}  // namespace filters
