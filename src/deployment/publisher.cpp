// The publisher's deployment values. The publisher's own hosts, keys and certificates are not
// part of this source tree, so these stand-ins trust nothing: no server key is pinned, no root
// thumbprint can match a real certificate's and the answer key is no point of the curve, so the
// check refuses every answer. A publisher's build replaces this file's values with its own.
#include "deployment/values.hpp"

namespace deployment {

const std::string_view service_host = "update.invalid";
const std::string_view download_host = "download.invalid";
const std::array<std::array<std::uint8_t, 32>, 4> pins{};
const std::array<std::uint8_t, 32> trusted_root{};
const std::string_view signing_identity = "0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.00";
const std::array<std::uint8_t, 64> answer_key{};
const char values_name[] = "Pixelshroud deployment values: publisher";

}  // namespace deployment
