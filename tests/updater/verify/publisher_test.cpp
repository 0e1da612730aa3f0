/*
 * Decides whether a signer is the publisher from two facts that must both hold: the 32 bytes of
 * the root equal ours, and one of the certificate's usages is exactly our identity.
 */
#include "updater/verify/publisher.hpp"

#include <gtest/gtest.h>

namespace {

using Root = std::array<std::uint8_t, 32>;

TEST(Publisher, NeedsOurRootAndOurUsage) {
    constexpr std::string_view identity = "1.3.6.1.4.1.65535.7.2.1.1.3.1.2.1.12.1.1.3.1.2.9.11.1.4.21";
    Root ours{};
    ours.fill(0xA5);
    Root theirs = ours;
    // Only the lowest bit of the last byte differs, 0xA5 becoming 0xA4, so a comparison that stops
    // early would take this root for ours.
    theirs[31] ^= 1;
    const std::string code_signing = "1.3.6.1.5.5.7.3.3";
    struct Case {
        const char* name;
        std::vector<std::string> usages;
        Root root;
        bool ours;
    };
    // The identity has 58 characters; cut to 57 it ends in ".2" instead of ".21" and is still a
    // well-formed identifier. Together with the longer one it rules out prefix matching in either
    // direction.
    const Case cases[] = {
        {"our root and usage", {code_signing, std::string(identity)}, ours, true},
        {"our usage alone", {std::string(identity)}, ours, true},
        {"another root", {code_signing, std::string(identity)}, theirs, false},
        {"no usages", {}, ours, false},
        {"code signing only", {code_signing}, ours, false},
        {"our usage with more after it", {std::string(identity) + ".1"}, ours, false},
        {"our usage cut short", {std::string(identity.substr(0, 57))}, ours, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updater::by_publisher(c.usages, c.root, ours, identity), c.ours) << c.name;
    }
}

}  // namespace
