// Proof that a check answer comes from the update service. The service signs the exact bytes of
// its answer with ECDSA P-256 over SHA-256 and sends them inside an envelope:
//     {"payload": "<the answer's JSON text>", "signature": "<base64 of r then s, 32 bytes each>"}
// The offered version lives inside the signed text, so a captured answer cannot be altered to
// offer another version, nor an unsigned one slipped in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace update {

struct Envelope {
    std::string payload;                    // the exact signed text
    std::array<std::uint8_t, 64> signature{};  // r then s, big-endian
};

// Checks a signature over a message; a refusal or any failure to check is an error.
using Verify = std::function<core::Status(std::string_view message, std::span<const std::uint8_t, 64> signature)>;

// Standard base64 with padding; nothing for any other text.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The envelope read from an answer body: a JSON object with the string members "payload" and
// "signature", the latter decoding to 64 bytes. Fails with kind invalid_data.
core::Result<Envelope> open_envelope(std::string_view body);

// The answer's payload object once its signature passed `verify`. Fails when the body is no
// envelope, the signature is refused, or the signed text is not a JSON object.
core::Result<nlohmann::json> signed_payload(std::string_view body, const Verify& verify);

// The verifier of the program's own answer key (`answer_key`): CNG in the Windows build; the
// native build has no signature code of its own, and its verifier refuses everything.
Verify answer_verifier(std::span<const std::uint8_t, 64> public_key);

}  // namespace update
