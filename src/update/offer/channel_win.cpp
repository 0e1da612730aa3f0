// The channel's registry read.
#include <algorithm>

#include "core/win.hpp"
#include "update/offer/channel.hpp"

namespace update {

std::optional<std::u16string> read_channel_value() {
    wchar_t buffer[32] = {};
    DWORD size = sizeof buffer;  // 64 bytes
    // Without RRF_NOEXPAND a REG_EXPAND_SZ value would be expanded and then pass as REG_SZ.
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Pixelshroud", L"UpdateChannel",
                                        RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, buffer, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    const std::size_t units = std::min<std::size_t>(size / 2, 32);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), units);
}

}  // namespace update
