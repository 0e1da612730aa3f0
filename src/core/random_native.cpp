// Random bytes from the kernel's random source, for the native build's tests.
#include <algorithm>
#include <cerrno>
#include <system_error>

#include <unistd.h>

#include "core/random.hpp"

namespace core {

Status random_bytes(std::span<std::uint8_t> bytes) {
    // getentropy gives at most 256 bytes a call.
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 256);
        if (::getentropy(bytes.data(), piece) != 0) {
            return fail(Error::from_code(std::error_code(errno, std::generic_category())).context("getentropy"));
        }
        bytes = bytes.subspan(piece);
    }
    return {};
}

}  // namespace core
