// The publisher's addresses and the key that signs the update service's answers, as one build
// carries them. We hold none of the publisher's own values: these are stand-ins under a
// reserved name, and a release build must put the publisher's here, in this one file. With the
// all-zero key every answer fails its signature test, so a build that kept the stand-ins never
// acts on an offer.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace update {

// The product web site's https origin, ending in "/" for the prefix test of offered pages.
inline constexpr std::string_view site_origin = "https://pixelshroud.example/";
// The page an offer falls back to when it names no usable page of its own.
inline constexpr std::string_view download_page = "https://pixelshroud.example/download";
// The download host's https origin, ending in "/" for the prefix test of installer addresses.
inline constexpr std::string_view download_origin = "https://download.pixelshroud.example/";
// Where update checks are posted.
inline constexpr std::string_view check_address = "https://update.pixelshroud.example/api/check";
// The P-256 public key of the service's answer signatures: X then Y, 32 bytes each, big-endian.
inline constexpr std::array<std::uint8_t, 64> answer_key{};

}  // namespace update
