// Answer signatures checked by CNG against answers that openssl signed at build time.
#include <gtest/gtest.h>

#include "signed_answers.hpp"
#include "update/offer/envelope.hpp"
#include "update/offer/found.hpp"

namespace update {
namespace {

// Runs stored answers through signed_payload() with a verifier built from one key, then reads the
// update entry of the accepted payload with found_in(). The same verifier meets the three refused
// answers, so the answer alone decides the result.
TEST(AnswerVerifier, AcceptsTheKeysOwnSignatureAndNothingElse) {
    const Verify verify = answer_verifier(fixtures::answer_key);
    auto payload = signed_payload(fixtures::good_answer, verify);
    // Ends the test on a refusal, because the next step dereferences payload.
    ASSERT_TRUE(payload) << payload.error().text();
    const Found found = found_in(&(*payload)["update"]);
    ASSERT_EQ(found.kind, Found::Kind::Available);
    EXPECT_EQ(found.offer->version, "1.0.13");

    EXPECT_FALSE(signed_payload(fixtures::other_version_answer, verify)) << "replayed for another version";
    EXPECT_FALSE(signed_payload(fixtures::flipped_answer, verify)) << "altered signature";
    EXPECT_FALSE(signed_payload(fixtures::other_key_answer, verify)) << "another key";
}

TEST(AnswerVerifier, TheBuiltInStandInKeyProvesNothing) {
    std::array<std::uint8_t, 64> zero{};
    EXPECT_FALSE(signed_payload(fixtures::good_answer, answer_verifier(zero)));
}

}  // namespace
}  // namespace update
