// Reads the service's ports from the environment its launcher gives the test program.
#include "support/update_service.hpp"

#include <cstdlib>
#include <sstream>

namespace testing_support {

// Gives back four ports or all zeros: the text must hold four numbers, in the order they are read
// below, and a text that is short or not numeric leaves the defaults in place.
ServicePorts service_ports() {
    ServicePorts ports;
    const char* text = std::getenv("PIXELSHROUD_TEST_SERVICE");
    if (text == nullptr) return ports;
    std::istringstream in(text);
    unsigned pinned = 0, unpinned = 0, stranger = 0, handshake_drip = 0;
    if (in >> pinned >> unpinned >> stranger >> handshake_drip) {
        ports = {static_cast<std::uint16_t>(pinned), static_cast<std::uint16_t>(unpinned),
                 static_cast<std::uint16_t>(stranger), static_cast<std::uint16_t>(handshake_drip)};
    }
    return ports;
}

std::string service_address(std::string_view pattern, const ServicePorts& ports) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The bound keeps both lookups inside the pattern, so a "{p" at the very end is copied as
        // it stands. Letters other than p, u and d give the stranger port.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
            const char which = pattern[i + 1];
            const std::uint16_t port = which == 'p'   ? ports.pinned
                                       : which == 'u' ? ports.unpinned
                                       : which == 'd' ? ports.handshake_drip
                                                      : ports.stranger;
            out += std::to_string(port);
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string service_blob(std::size_t size) {
    std::string blob(size, '\0');
    // A byte depends on its index alone, so a shorter blob is a prefix of a longer one. Byte 251
    // is 0 again, and byte 4096 is 80, so swapped 4096-byte blocks would show.
    for (std::size_t i = 0; i < size; ++i) blob[i] = static_cast<char>(i % 251);
    return blob;
}

}  // namespace testing_support
