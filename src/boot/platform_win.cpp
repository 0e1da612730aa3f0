// The Windows sound thread, and a display's rotation read from its DXGI output.
#include "core/win.hpp"

#include <dxgi1_2.h>

#include "audio/run.hpp"
#include "boot/boot.hpp"
#include "boot/platform.hpp"
#include "capture/duplicator.hpp"
#include "capture/dxgi_win.hpp"
#include "core/com_win.hpp"

namespace engine {

std::optional<std::uint32_t> display_rotation(const capture::MonitorInfo& monitor) {
    auto factory = capture::create_factory();
    if (!factory) return std::nullopt;
    core::Com<IDXGIAdapter1> adapter;
    if (FAILED((*factory)->EnumAdapters1(monitor.adapter, adapter.out()))) return std::nullopt;
    core::Com<IDXGIOutput> output;
    if (FAILED(adapter->EnumOutputs(monitor.output, output.out()))) return std::nullopt;
    DXGI_OUTPUT_DESC desc{};
    if (FAILED(output->GetDesc(&desc))) return std::nullopt;
    // The layout may have changed since the listing: another output's rotation is no answer.
    if (capture::decode_units(desc.DeviceName) != monitor.device || capture::rect_of(desc.DesktopCoordinates) != monitor.rect) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(capture::quarter_turns(static_cast<std::uint32_t>(desc.Rotation)));
}

namespace platform {

void sound_thread(std::shared_ptr<Shared> shared) { audio::run(std::move(shared)); }

}  // namespace platform
}  // namespace engine
