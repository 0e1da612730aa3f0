// The update channel, read once per process from the registry value
// HKLM\Software\Pixelshroud "UpdateChannel".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

enum class Channel : std::uint8_t { Default, Testers };

// The channel; the first call reads the registry, every later call (from any thread) returns
// that value. Every registry failure means Default.
Channel channel();

// The channel a value names: its UTF-16 units (unpaired surrogates replaced), trailing NULs
// dropped, white space trimmed, equal to "testers" in any ASCII case. Nothing means Default.
Channel channel_named(std::optional<std::u16string_view> units);

// The registry value's units as RegGetValueW returns them into 64 bytes, restricted to REG_SZ;
// nothing on any failure (and always in the native build). Not cached.
std::optional<std::u16string> read_channel_value();

}  // namespace update
