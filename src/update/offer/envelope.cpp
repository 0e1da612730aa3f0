// Opening the signed envelope of a check answer; the signature check itself is the verifier's.
#include "update/offer/envelope.hpp"

#include <algorithm>
#include <utility>

#include "update/offer/strict_json.hpp"

namespace update {
namespace {

// Takes an answer body from raw text to a JSON object that is proven and belongs to one request.
// bound_payload calls signed_payload, which has open_envelope split the body into text and
// signature, lets `verify` judge the two and only then parses the text. bound_payload compares the
// nonce and channel last, so they are read from signed text alone. A failure at any step returns
// an error in place of the payload.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

core::Error bad(std::string message) { return core::Error(std::move(message), core::ErrorKind::invalid_data); }

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Text without its padding is refused here. Empty text passes and gives an empty vector, not
    // nullopt.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        std::size_t padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Padding counts only in the last two places of the last group. A '=' elsewhere falls
            // through to base64_value, which returns -1 and so refuses the text.
            if (c == '=' && last && j >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            const int value = base64_value(c);
            // The padding test refuses a character after '=', as in "QQ=A".
            if (value < 0 || padding > 0) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // "TWE=" makes the group 0x4D6100, so 4D 61 is kept and the zero third byte dropped;
        // "TWF=" leaves 0x40 in that byte and is refused below.
        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 8),
                                       static_cast<std::uint8_t>(group)};
        // Bits below the last whole byte must be zero, so each text has one reading only.
        if ((padding == 1 && bytes[2] != 0) || (padding == 2 && (bytes[1] != 0 || bytes[2] != 0))) {
            return std::nullopt;
        }
        out.insert(out.end(), bytes, bytes + (3 - padding));
    }
    return out;
}

core::Result<Envelope> open_envelope(std::string_view body) {
    auto json = parse_strict(body);
    if (!json) return core::fail(std::move(json.error()).context("the answer is not a signed envelope"));
    if (!json->is_object()) return core::fail(bad("the answer is not a signed envelope"));
    const auto payload = json->find("payload");
    const auto signature = json->find("signature");
    if (payload == json->end() || !payload->is_string() || signature == json->end() || !signature->is_string()) {
        return core::fail(bad("the answer is not signed"));
    }
    const auto bytes = base64_decode(signature->get_ref<const std::string&>());
    // The length test also makes the copy below fill envelope.signature exactly, without running
    // past it.
    if (!bytes || bytes->size() != 64) return core::fail(bad("the answer's signature is malformed"));
    Envelope envelope;
    // This is the string after JSON unescaping, and the signature covers these bytes. Parsing and
    // writing them out again could change spacing or key order and break the check.
    envelope.payload = payload->get<std::string>();
    std::copy(bytes->begin(), bytes->end(), envelope.signature.begin());
    return envelope;
}

core::Result<nlohmann::json> signed_payload(std::string_view body, const Verify& verify) {
    auto envelope = open_envelope(body);
    if (!envelope) return core::fail(std::move(envelope.error()));
    if (auto checked = verify(envelope->payload, envelope->signature); !checked) {
        return core::fail(std::move(checked.error()).context("the answer's signature does not hold"));
    }
    auto payload = parse_strict(envelope->payload);
    if (!payload) return core::fail(std::move(payload.error()).context("the signed answer is not JSON"));
    if (!payload->is_object()) return core::fail(bad("the signed answer is not a JSON object"));
    return payload;
}

core::Result<nlohmann::json> bound_payload(std::string_view body, const Verify& verify, const Binding& binding) {
    auto payload = signed_payload(body, verify);
    if (!payload) return payload;
    // A missing key or a value of another type gives false; without the is_string test, get_ref
    // would throw on a number.
    const auto names = [&](const char* key, std::string_view expected) {
        const auto it = payload->find(key);
        return it != payload->end() && it->is_string() && it->get_ref<const std::string&>() == expected;
    };
    if (!names("nonce", binding.nonce)) return core::fail(bad("the answer is for another request"));
    if (!names("channel", binding.channel)) return core::fail(bad("the answer is for another update channel"));
    return payload;
}

}  // namespace update
