/*
 * Accepts a signer only when its root thumbprint equals the trusted one and its usages include the
 * identity, compared case-sensitively.
 */
#include "updater/verify/publisher.hpp"

#include <algorithm>

namespace updater {

bool by_publisher(const std::vector<std::string>& usages, std::span<const std::uint8_t, 32> root,
                  std::span<const std::uint8_t, 32> trusted, std::string_view identity) {
    if (usages.empty() || !std::ranges::equal(root, trusted)) return false;
    return std::ranges::any_of(usages, [&](const std::string& usage) { return usage == identity; });
}

}  // namespace updater
