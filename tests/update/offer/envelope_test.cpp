// The signed envelope of a check answer, with a stand-in verifier that accepts exactly one
// signature per message, so every way an answer can fail its proof is seen natively.
#include <gtest/gtest.h>

#include <string>

#include "update/offer/envelope.hpp"
#include "update/offer/strict_json.hpp"

namespace update {
namespace {

using Json = nlohmann::json;

// The stand-in's signature of a message: its bytes folded into 64.
std::array<std::uint8_t, 64> toy_signature(std::string_view message) {
    std::array<std::uint8_t, 64> sig{};
    // Byte i lands in slot i % 64, so a message under 64 characters, such as the 31 of offer,
    // keeps one byte per slot and leaves the rest zero. In longer ones a later byte is added to 31
    // times the slot, cut to 8 bits; 31 is odd, so changing one byte still changes its slot.
    for (std::size_t i = 0; i < message.size(); ++i) sig[i % 64] = static_cast<std::uint8_t>(sig[i % 64] * 31 + message[i]);
    return sig;
}

core::Status toy_verify(std::string_view message, std::span<const std::uint8_t, 64> signature) {
    const auto expected = toy_signature(message);
    if (!std::equal(expected.begin(), expected.end(), signature.begin())) return core::fail("refused");
    return {};
}

std::string base64(std::span<const std::uint8_t> bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes are packed into 24 bits, with zero for those past the end, then cut into
        // four groups of six. The single byte M (0x4D) gives n = 0x4D0000, so groups 19 and 16, T
        // and Q, and the two absent bytes become =, for TQ==.
        const std::uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

std::string envelope(const std::string& payload, const std::string& signature) {
    return Json{{"payload", payload}, {"signature", signature}}.dump();
}

// The signature covers the payload text before JSON escaping. A bad payload wrapped this way
// passes the proof and has to be refused for its content.
std::string signed_envelope(const std::string& payload) { return envelope(payload, base64(toy_signature(payload))); }

const std::string offer = R"({"update":{"version":"1.0.13"}})";

TEST(SignedPayload, GivesThePayloadObjectOfAProvenAnswer) {
    auto payload = signed_payload(signed_envelope(offer), toy_verify);
    ASSERT_TRUE(payload) << payload.error().text();
    EXPECT_EQ((*payload)["update"]["version"], "1.0.13");
}

TEST(SignedPayload, RefusesEveryAnswerWithoutAProof) {
    // This is 88 characters long: 64 bytes make 21 full groups and one left-over byte, so it ends
    // in ==. The unpadded row drops just those two, and the 63-byte row encodes to 84 characters
    // without padding, which leaves the length as its only fault.
    const std::string good_sig = base64(toy_signature(offer));
    std::string altered = offer;
    // offer holds 13 once, in the version, so the signature made for 1.0.13 is presented with
    // 1.0.14.
    altered.replace(altered.find("13"), 2, "14");
    auto short_sig = toy_signature(offer);
    std::string bang_sig = good_sig;  // the first character made one no base64 text has
    bang_sig[0] = '!';
    // The rows break different stages: the envelope's shape, the signature's encoding, the proof,
    // and the payload's own JSON. In envelope_repeats_a_key the last payload matches the
    // signature, so a reader that lets the last key win would accept it; payload_repeats_a_key
    // does the same one level down, under a matching signature.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"plain_answer", offer},
        {"no_signature", Json{{"payload", offer}}.dump()},
        {"signature_not_text", Json{{"payload", offer}, {"signature", 5}}.dump()},
        {"payload_not_text", Json{{"payload", Json::parse(offer)}, {"signature", good_sig}}.dump()},
        {"not_base64", envelope(offer, bang_sig)},
        {"unpadded", envelope(offer, good_sig.substr(0, good_sig.size() - 2))},
        {"signature_too_short", envelope(offer, base64(std::span(short_sig).first(63)))},
        {"version_altered", envelope(altered, good_sig)},
        {"payload_a_list", signed_envelope("[1]")},
        {"payload_not_json", signed_envelope("{\"update\":")},
        {"payload_repeats_a_key", signed_envelope(R"({"update":null,"update":{"version":"1.0.13"}})")},
        {"garbage_after_envelope", signed_envelope(offer) + "x"},
        {"envelope_repeats_a_key", R"({"payload":"{}","payload":)" + Json(offer).dump() + R"(,"signature":")" +
                                       good_sig + "\"}"},
        {"not_json", "<html>"},
        {"empty", ""},
    };
    for (const auto& c : cases) EXPECT_FALSE(signed_payload(c.body, toy_verify)) << c.name;
}

// The curve's generator point, X then Y.
std::array<std::uint8_t, 64> key_from_hex(std::string_view hex) {
    std::array<std::uint8_t, 64> key{};
    // Two hex digits make one byte, so hex must have 128 digits: the first 64 are X, the rest Y.
    for (std::size_t i = 0; i < 64; ++i) key[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return key;
}
constexpr std::string_view generator =
    "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";

// The Y of the curve's point whose X is zero.
constexpr std::string_view x_zero_y = "66485c780e2f83d72433bd5d84a06bb6541c2af31dae871728bf856a174f93f4";

// p - y also solves the curve's equation, since y enters it only as a square, while y_off_by_one
// turns the last byte from f5 into f6 and leaves the curve. x_is_the_prime solves the equation
// modulo p, so it takes a range check on X to refuse it.
TEST(AnswerKey, OnlyAPointOfTheCurveIsAKey) {
    const struct {
        const char* name;
        std::string hex;
        bool point;
    } cases[] = {
        {"generator", std::string(generator), true},
        {"generator_negated",  // y replaced by p - y
         std::string(generator.substr(0, 64)) + "b01cbd1c01e58065711814b583f061e9d431cca994cea1313449bf97c840ae0a", true},
        {"all_zero", std::string(128, '0'), false},
        {"y_off_by_one", std::string(generator.substr(0, 127)) + "6", false},
        // (0, y) is a point; X written as p, the same residue as 0, is no key.
        {"x_zero", std::string(64, '0') + std::string(x_zero_y), true},
        {"x_is_the_prime", "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff" + std::string(x_zero_y),
         false},
        {"all_ones", std::string(128, 'f'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(on_p256(key_from_hex(c.hex)), c.point) << c.name;
}

TEST(AnswerKey, AKeyThatIsNoPointRefusesSignaturesTheCurveCheckWouldPass) {
    // A curve check that passes anything, as one given a degenerate key may.
    int asked = 0;
    // The count tells a refusal made before this check from one made by it.
    const Verify passes_anything = [&](std::string_view, std::span<const std::uint8_t, 64>) -> core::Status {
        ++asked;
        return {};
    };
    const std::string forged = envelope(offer, base64(std::array<std::uint8_t, 64>{}));
    EXPECT_FALSE(signed_payload(forged, key_checked(std::array<std::uint8_t, 64>{}, passes_anything)));
    EXPECT_FALSE(signed_payload(forged, answer_verifier(std::array<std::uint8_t, 64>{})));
    EXPECT_EQ(asked, 0) << "the zero key reached the signature check";
    // The same envelope passes under a real point, which shows that its shape was fine and that
    // the refusals above came from the key.
    EXPECT_TRUE(signed_payload(forged, key_checked(key_from_hex(generator), passes_anything)));
    EXPECT_EQ(asked, 1);
}

TEST(Base64, DecodesOnlyCanonicalPaddedText) {
    EXPECT_EQ(base64_decode("TWFu"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
    EXPECT_EQ(base64_decode("TWE="), (std::vector<std::uint8_t>{'M', 'a'}));
    EXPECT_EQ(base64_decode("TQ=="), (std::vector<std::uint8_t>{'M'}));
    EXPECT_EQ(base64_decode(""), std::vector<std::uint8_t>{});
    // In order: a length not divisible by four, data after padding, three = signs, left-over bits
    // that are not zero, a line break, padding at the front, and a second group after padding.
    // TR== would give M just as TQ== does, since R (17) and Q (16) differ only in the dropped
    // bits.
    for (const char* bad : {"TWF", "TQ=a", "T===", "TR==", "TW\nu", "=QQQ", "TQ==TWFu"}) {
        EXPECT_FALSE(base64_decode(bad)) << bad;
    }
}

TEST(ParseStrict, RefusesRepeatedKeysAndTrailingText) {
    // b occurs twice here but in separate objects, so a repeat counts only within one object.
    EXPECT_TRUE(parse_strict(" {\"a\":[{\"b\":1},{\"b\":2}]} \n"));
    EXPECT_FALSE(parse_strict(R"({"a":{"b":1,"b":2}})"));
    EXPECT_FALSE(parse_strict("{} {}"));
    EXPECT_FALSE(parse_strict("{\"a\":1"));
}

}  // namespace
}  // namespace update
