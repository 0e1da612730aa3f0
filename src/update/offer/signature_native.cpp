// The native build carries no signature code: its verifier refuses every answer, so nothing
// unproven is ever acted on. Tests give the check a verifier of their own.
#include "update/offer/envelope.hpp"

namespace update {

Verify answer_verifier(std::span<const std::uint8_t, 64> public_key) {
    return key_checked(public_key, [](std::string_view, std::span<const std::uint8_t, 64>) -> core::Status {
        return core::fail("answer signatures are checked only in the Windows build", core::ErrorKind::unsupported);
    });
}

}  // namespace update
