// The publisher every installer must come from: the thumbprint of its root certificate and the
// signing identity (an enhanced key usage) its signer certificate carries. They are the
// build's deployment values: the publisher's, or in a test build those of the test PKI.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deployment/values.hpp"

namespace updater {

inline constexpr const std::array<std::uint8_t, 32>& TRUSTED_ROOT = deployment::trusted_root;
inline const std::string_view& SIGNING_IDENTITY = deployment::signing_identity;  // 58 characters

// True when a signer with these usages and this root is the publisher: the usages are not
// empty, the root is `trusted` byte for byte and one usage is `identity` exactly. The signer's
// name and own thumbprint take no part.
bool by_publisher(const std::vector<std::string>& usages, std::span<const std::uint8_t, 32> root,
                  std::span<const std::uint8_t, 32> trusted, std::string_view identity);

}  // namespace updater
