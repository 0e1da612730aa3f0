// Without Windows there is no window to put a canvas on: creation fails with an ordinary
// error, so the portable engine code still links and learns so at run time.
#include "overlay/overlay.hpp"
#include "overlay/window_copies.hpp"
#include "overlay/windows_build.hpp"

namespace overlay {

core::Result<Overlay> Overlay::create(const capture::MonitorInfo&) {
    return core::fail("overlay windows need Windows", core::ErrorKind::unsupported);
}

void Overlay::restack(std::uintptr_t, Instant now) { stacked_at_ = now; }

void Overlay::teardown() { hwnd_ = nullptr; }

core::Status WindowCopies::copy(const canvas::Canvas&, std::span<const canvas::Region>,
                                std::span<const canvas::Region>) {
    return core::fail("overlay windows need Windows", core::ErrorKind::unsupported);
}

core::Status WindowCopies::present(const canvas::Canvas&) {
    return core::fail("overlay windows need Windows", core::ErrorKind::unsupported);
}

std::optional<std::uint32_t> windows_build() { return std::nullopt; }

}  // namespace overlay
