// The publisher's deployment values. The publisher's own hosts, keys and certificates are not
// part of this source tree, so these stand-ins trust nothing: no server key is pinned, no root
// thumbprint can match a real certificate's and no answer key can verify a signature. A
// publisher's build replaces this file's values with its own.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace deployment {

// The hosts, each followed by ":port" when its server does not listen on 443.
inline constexpr std::string_view service_host = "update.invalid";
inline constexpr std::string_view download_host = "download.invalid";
inline constexpr std::array<std::array<std::uint8_t, 32>, 4> pins{};
inline constexpr std::array<std::uint8_t, 32> trusted_root{};
inline constexpr std::string_view signing_identity = "0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.00";
inline constexpr std::array<std::uint8_t, 64> answer_key{};

}  // namespace deployment
