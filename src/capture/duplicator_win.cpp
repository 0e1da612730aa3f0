// Making a duplicator for a listed display, and reading staging textures back.
#include <algorithm>
#include <cstring>
#include <utility>

#include "capture/d3d_win.hpp"
#include "capture/duplicator.hpp"

namespace capture {

// Turns a listed display back into live DXGI objects by its adapter and output positions, and
// makes a Direct3D 11 device for it. Positions can point at another display after a layout change,
// so the device name and rectangle are compared with the record before a device is made. The
// device, its context and the output then move into the graphics side that the returned duplicator
// owns. Below it, `read_full` copies a frame into a staging texture and passes that to
// `read_staging`, which maps it and packs its rows into a plain buffer.
core::Result<Duplicator> Duplicator::create(const MonitorInfo& info) {
    auto factory = create_factory();
    if (!factory) return core::fail(std::move(factory.error()));

    Com<IDXGIAdapter1> adapter;
    HRESULT hr = (*factory)->EnumAdapters1(info.adapter, adapter.out());
    if (FAILED(hr)) return core::fail(core::Error::hresult("EnumAdapters1", hr));
    if (!adapter) return core::fail("no DXGI adapter");

    Com<IDXGIOutput> output;
    hr = adapter->EnumOutputs(info.output, output.out());
    if (FAILED(hr)) return core::fail(core::Error::hresult("EnumOutputs", hr));
    if (!output) return core::fail("no DXGI output");

    DXGI_OUTPUT_DESC desc{};
    hr = output->GetDesc(&desc);
    if (FAILED(hr)) return core::fail(core::Error::hresult("GetDesc", hr));
    const std::string device = decode_units(desc.DeviceName);
    const Rect rect = rect_of(desc.DesktopCoordinates);
    if (device != info.device || rect != info.rect) {
        return core::fail(layout_changed(info.adapter, info.output, device, rect));
    }

    Com<IDXGIOutput1> output1;
    hr = output->QueryInterface(__uuidof(IDXGIOutput1), out_slot(output1));
    if (FAILED(hr)) return core::fail(core::Error::hresult("QueryInterface IDXGIOutput1", hr));
    if (!output1) return core::fail(core::Error::hresult("QueryInterface IDXGIOutput1", E_POINTER));

    Com<ID3D11Device> d3d;
    Com<ID3D11DeviceContext> context;
    // An explicit adapter goes with the UNKNOWN driver type; Direct3D rejects a hardware type
    // beside it. The adapter has to be the output's own, since an output can only be duplicated by
    // a device on the same adapter.
    hr = D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                           D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                           d3d.out(), nullptr, context.out());
    if (FAILED(hr)) return core::fail(core::Error::hresult("D3D11CreateDevice", hr));
    if (!d3d) return core::fail("no D3D11 device");
    if (!context) return core::fail("no D3D11 context");

    // Clamped before the cast, because a negative extent would become a huge unsigned size.
    const auto width = static_cast<std::size_t>(std::max(0, rect.right - rect.left));
    const auto height = static_cast<std::size_t>(std::max(0, rect.bottom - rect.top));
    return Duplicator(
        std::make_unique<D3dGraphics>(std::move(d3d), std::move(context), std::move(output1)),
        width, height);
}

core::Status read_full(ID3D11DeviceContext* context, ID3D11Texture2D* staging, ID3D11Texture2D* frame,
                       std::uint32_t width, std::uint32_t height, Buffers& buffers) {
    if (staging == nullptr) return core::fail("no capture textures");
    context->CopyResource(staging, frame);
    return read_staging(context, staging, width, height, buffers.full);
}

core::Status read_staging(ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                          std::uint32_t width, std::uint32_t height,
                          std::vector<std::uint8_t>& out) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag, Map blocks until the GPU has finished the copy queued before
    // it.
    const HRESULT hr = context->Map(texture, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) return core::fail(core::Error::hresult("Map staging", hr));
    const std::size_t row = std::size_t{width} * 4;
    out.resize(row * height);
    const auto* source = static_cast<const std::uint8_t*>(mapped.pData);
    // Drivers may pad rows. A width of 1366 needs 5464 bytes a row; with a pitch of 5632, row 2 is
    // read from byte 11264 and written at byte 10928.
    if (mapped.RowPitch == row) {
        if (!out.empty()) std::memcpy(out.data(), source, out.size());
    } else {
        for (std::size_t y = 0; y < height; ++y) {
            std::memcpy(out.data() + y * row, source + y * mapped.RowPitch, row);
        }
    }
    context->Unmap(texture, 0);
    return {};
}

}  // namespace capture
