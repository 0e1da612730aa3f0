/*
 * Checks SHA-256 hashing against known digests and pins down how a hash object may be used. Each
 * test creates a hash, feeds it with update and ends it with finish or finish_bytes, called on an
 * rvalue because finishing uses the object up. Creation and every later step can fail, so results
 * are tested before their values are relied on.
 */
#include "hash/sha256.hpp"

#include <gtest/gtest.h>

namespace {

std::string digest_of(std::initializer_list<std::string_view> pieces) {
    auto hash = hash::Sha256::create();
    EXPECT_TRUE(hash.has_value()) << hash.error().text();
    for (const auto piece : pieces) EXPECT_TRUE(hash->update(piece));
    auto text = std::move(*hash).finish();
    EXPECT_TRUE(text.has_value()) << text.error().text();
    // A failed finish becomes an empty string, which equals no expected digest, so the caller's
    // comparison fails too and names the case.
    return text.value_or("");
}

TEST(Sha256, StandardVectors) {
    struct Case {
        const char* name;
        std::initializer_list<std::string_view> pieces;
        const char* digest;
    };
    // The 56-letter message spills into a second 64-byte block: 56 bytes, one padding byte and the
    // 8-byte length make 65.
    const Case cases[] = {
        {"nothing", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"empty pieces", {"", ""},
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc at once", {"abc"},
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc a byte at a time", {"a", "b", "c"},
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) EXPECT_EQ(digest_of(c.pieces), c.digest) << c.name;
}

TEST(Sha256, MillionLetterA) {
    auto hash = hash::Sha256::create();
    ASSERT_TRUE(hash.has_value());
    const std::string thousand(1000, 'a');
    // 1000 is 15 * 64 + 40, so pieces end inside a block and the leftover bytes must carry over to
    // the next update.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(hash->update(thousand));
    auto text = std::move(*hash).finish();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, BytesDigestMatchesTheText) {
    auto a = hash::Sha256::create();
    auto b = hash::Sha256::create();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->update("abc") && b->update("abc"));
    auto bytes = std::move(*a).finish_bytes();
    auto text = std::move(*b).finish();
    ASSERT_TRUE(bytes && text);
    ASSERT_EQ(bytes->size(), 32u);
    ASSERT_EQ(text->size(), 64u);
    std::string hex;
    // Two digits per byte keep leading zeros: 0x01 gives "01", and 32 bytes give 64 characters.
    for (auto byte : *bytes) hex += fmt::format("{:02x}", byte);
    EXPECT_EQ(hex, *text);
    EXPECT_EQ(text->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Sha256, HashesRunIndependently) {
    auto a = hash::Sha256::create();
    auto b = hash::Sha256::create();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->update("ab"));
    ASSERT_TRUE(b->update("x"));
    // Were state shared, b's "x" would land between these pieces and a would digest "abxc".
    ASSERT_TRUE(a->update("c"));
    EXPECT_EQ(std::move(*a).finish().value(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // b is dropped unfinished and releases its handles.
}

TEST(Sha256, AFinishedHashRefusesMoreWork) {
    auto hash = hash::Sha256::create();
    ASSERT_TRUE(hash);
    // The result still holds a hash after this, only a moved-from one, so calling through it
    // reaches the refusal tested below.
    hash::Sha256 moved = std::move(*hash);
    auto update = hash->update("abc");
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().message(), "hashing failed");
    auto finished = std::move(*hash).finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message(), "hashing failed");
    EXPECT_TRUE(std::move(moved).finish());
}

}  // namespace
