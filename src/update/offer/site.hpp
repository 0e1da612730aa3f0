// The addresses an offer is checked against. The product web site's origin and download page are
// stand-ins under a reserved name (we hold none of the publisher's); the hosts of the update
// service and the download server come from the deployment values the build carries.
#pragma once

#include <string>
#include <string_view>

namespace update {

// The product web site's https origin, ending in "/" for the prefix test of offered pages.
inline constexpr std::string_view site_origin = "https://pixelshroud.example/";
// The page an offer falls back to when it names no usable page of its own.
inline constexpr std::string_view download_page = "https://pixelshroud.example/download";

// The download host's https origin, ending in "/" for the prefix test of installer addresses.
std::string download_origin();
// Where update checks are posted: the service's host with the path "/api/check".
std::string check_address();

}  // namespace update
