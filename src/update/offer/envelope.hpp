// Proof that a check answer comes from the update service and answers this very request. The
// service signs the exact bytes of its answer with ECDSA P-256 over SHA-256 and sends them
// inside an envelope:
//     {"payload": "<the answer's JSON text>", "signature": "<base64 of r then s, 32 bytes each>"}
// The signed text names the request's nonce and the channel it answers, besides the offer:
//     {"channel": "default" or "testers", "nonce": "<the request's nonce>", "update": ...}
// so a captured answer can neither be altered, nor replayed to a later request, nor served to
// the other channel.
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

// What the signed text of an answer must name to answer one request.
struct Binding {
    std::string_view nonce;    // the request's nonce
    std::string_view channel;  // "default" or "testers"
};

// The payload object of a proven answer that names the request's nonce and channel. Fails
// like `signed_payload`, and when either is missing or differs.
core::Result<nlohmann::json> bound_payload(std::string_view body, const Verify& verify, const Binding& binding);

// True when the 64 bytes (X then Y, big-endian) are a point of the P-256 curve: both below the
// field's prime and y^2 = x^3 - 3x + b. An all-zero stand-in key is no point.
bool on_p256(std::span<const std::uint8_t, 64> public_key);

// `curve` behind a check of the key itself: a key that is not a point of P-256 refuses every
// signature before any is looked at, whatever `curve` would say of it.
Verify key_checked(std::span<const std::uint8_t, 64> public_key, Verify curve);

// A verifier of signatures by the key (X then Y, as `deployment::answer_key` holds it): CNG in
// the Windows build; the native build has no signature code of its own, and its verifier
// refuses everything. Both refuse everything for a key that `on_p256` refuses.
Verify answer_verifier(std::span<const std::uint8_t, 64> public_key);

}  // namespace update
