// The Windows sources of the display listing: the display configuration's names for each GDI
// device, and the walk over DXGI's adapters and outputs.
#include "capture/monitors.hpp"

#include <vector>

#include "capture/codes.hpp"
#include "capture/dxgi_win.hpp"

namespace capture {
namespace {

static_assert(sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) == 84);
static_assert(sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420);
static_assert(codes::not_found == DXGI_ERROR_NOT_FOUND);

// Fills the header of one display-configuration record and asks for it; false when refused.
template <typename Info>
bool device_info(Info& info, DISPLAYCONFIG_DEVICE_INFO_TYPE type, const LUID& adapter, UINT32 id) {
    info.header.type = type;
    info.header.size = sizeof(info);
    info.header.adapterId = adapter;
    info.header.id = id;
    return DisplayConfigGetDeviceInfo(&info.header) == ERROR_SUCCESS;
}

// The display configuration's names, or an empty table when it cannot be queried. A layout
// change between the two calls also empties it: the next listing asks again anyway.
NameTable display_names() {
    NameTable table;
    UINT32 path_count = 0;
    UINT32 mode_count = 0;
    if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) !=
        ERROR_SUCCESS) {
        return table;
    }
    std::vector<DISPLAYCONFIG_PATH_INFO> paths(path_count);
    std::vector<DISPLAYCONFIG_MODE_INFO> modes(mode_count);
    if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count,
                           modes.data(), nullptr) != ERROR_SUCCESS) {
        return table;
    }
    paths.resize(std::min<std::size_t>(path_count, paths.size()));
    for (const auto& path : paths) {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
        if (!device_info(source, DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, path.sourceInfo.adapterId,
                         path.sourceInfo.id)) {
            continue;
        }
        DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
        if (!device_info(target, DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, path.targetInfo.adapterId,
                         path.targetInfo.id)) {
            continue;
        }
        // A source shown on several targets keeps the names of the last of them.
        table[decode_units(source.viewGdiDeviceName)] = DisplayNames{
            decode_units(target.monitorFriendlyDeviceName), decode_units(target.monitorDevicePath)};
    }
    return table;
}

class DxgiOutputs final : public Outputs {
  public:
    explicit DxgiOutputs(IDXGIFactory1* factory) : factory_(factory) {}

    core::Result<bool> open_adapter(std::uint32_t index) override {
        output_.reset();
        const HRESULT hr = factory_->EnumAdapters1(index, adapter_.out());
        if (hr == DXGI_ERROR_NOT_FOUND) return false;
        if (FAILED(hr)) return core::fail(core::Error::hresult("EnumAdapters1", hr));
        if (!adapter_) return core::fail("no DXGI adapter");
        return true;
    }

    core::Result<bool> open_output(std::uint32_t index) override {
        if (!adapter_) return core::fail("no DXGI adapter");
        const HRESULT hr = adapter_->EnumOutputs(index, output_.out());
        if (hr == DXGI_ERROR_NOT_FOUND) return false;
        if (FAILED(hr)) return core::fail(core::Error::hresult("EnumOutputs", hr));
        if (!output_) return core::fail("no DXGI output");
        return true;
    }

    core::Result<OutputDesc> describe() override {
        if (!output_) return core::fail("no DXGI output");
        DXGI_OUTPUT_DESC desc{};
        const HRESULT hr = output_->GetDesc(&desc);
        if (FAILED(hr)) return core::fail(core::Error::hresult("GetDesc", hr));
        return OutputDesc{decode_units(desc.DeviceName), rect_of(desc.DesktopCoordinates),
                          desc.AttachedToDesktop != FALSE};
    }

  private:
    IDXGIFactory1* factory_;
    Com<IDXGIAdapter1> adapter_;
    Com<IDXGIOutput> output_;
};

}  // namespace

core::Result<std::vector<MonitorInfo>> monitors() {
    const NameTable names = display_names();
    auto factory = create_factory();
    if (!factory) return core::fail(std::move(factory.error()));
    DxgiOutputs outputs(factory->get());
    return list_monitors(outputs, names);
}

}  // namespace capture
