// The result codes of the DXGI calls whose failures a capture pass tells apart, written out so
// that portable code and its tests can name them without the Windows headers.
#pragma once

#include <cstdint>

namespace capture::codes {

constexpr std::int32_t code(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }

inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t not_implemented = code(0x80004001);  // E_NOTIMPL
inline constexpr std::int32_t access_denied = code(0x80070005);    // E_ACCESSDENIED
inline constexpr std::int32_t not_found = code(0x887A0002);        // DXGI_ERROR_NOT_FOUND
inline constexpr std::int32_t device_removed = code(0x887A0005);   // DXGI_ERROR_DEVICE_REMOVED
inline constexpr std::int32_t device_reset = code(0x887A0007);     // DXGI_ERROR_DEVICE_RESET
inline constexpr std::int32_t mode_change = code(0x887A0025);  // DXGI_ERROR_MODE_CHANGE_IN_PROGRESS
inline constexpr std::int32_t access_lost = code(0x887A0026);  // DXGI_ERROR_ACCESS_LOST
inline constexpr std::int32_t wait_timeout = code(0x887A0027);  // DXGI_ERROR_WAIT_TIMEOUT
inline constexpr std::int32_t session_disconnected =
    code(0x887A0028);  // DXGI_ERROR_SESSION_DISCONNECTED

}  // namespace capture::codes
