// The local HTTPS update service, as a test program started by tests/support/update_service.py
// sees it: the ports it listens on, and the bytes of its generated blobs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

struct ServicePorts {
    std::uint16_t pinned = 0;    // the test server certificate, its key pinned
    std::uint16_t unpinned = 0;  // another certificate under the test root, pinned nowhere
    std::uint16_t stranger = 0;  // a certificate under a root nobody trusts
    std::uint16_t handshake_drip = 0;  // no TLS: a handshake record sent a byte a second
};

// The ports from PIXELSHROUD_TEST_SERVICE; all zero when the program runs without the service.
ServicePorts service_ports();

// Replaces "{p}", "{u}", "{s}" and "{d}" in an address with the four ports.
std::string service_address(std::string_view pattern, const ServicePorts& ports);

// The first `size` bytes of every blob the service generates (/blob/<size>).
std::string service_blob(std::size_t size);

}  // namespace testing_support
