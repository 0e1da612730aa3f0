// The deployment's fixed values: which hosts the program talks to, which server keys it
// expects, and whose signatures it trusts. They are chosen when a program is linked, not when
// the modules are compiled: pixelshroud.exe always links the publisher's (publisher.cpp), test
// programs link the values of the tests' own certificates (made by tests/support/test_pki.sh).
// See CMakeLists.txt for how the program is held to that.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace deployment {

// The hosts, each followed by ":port" when its server does not listen on 443.
extern const std::string_view service_host;
extern const std::string_view download_host;
// SHA-256 digests of the DER SubjectPublicKeyInfo of keys the service's chain may hold.
extern const std::array<std::array<std::uint8_t, 32>, 4> pins;
// The SHA-256 thumbprint of the root that signs installers, and the signing identity (an
// enhanced key usage of 58 characters) the signer certificate carries.
extern const std::array<std::uint8_t, 32> trusted_root;
extern const std::string_view signing_identity;
// The P-256 public key (X then Y) that signs check answers.
extern const std::array<std::uint8_t, 64> answer_key;

// A text that names the set of values in the linked program, so a built program can be told
// apart without running it: values_marker followed by "publisher" or "test".
inline constexpr std::string_view values_marker = "Pixelshroud deployment values: ";
extern const char values_name[];

}  // namespace deployment
