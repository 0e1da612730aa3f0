/*
 * Text is converted between UTF-8 and wide strings, validated, repaired, counted and cut by
 * character. Bad input is expected to become U+FFFD, whose UTF-8 bytes are EF BF BD, rather than
 * to fail.
 */
#include "core/strings.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Strings, WidenAndNarrowRoundTripEveryPlane) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
    const std::wstring wide = core::widen(text);
    // Five characters, but the emoji takes a surrogate pair where wchar_t has 16 bits, giving six
    // units.
    EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 6u : 5u);
    EXPECT_EQ(core::narrow(wide), text);
}

TEST(Strings, InvalidInputBecomesReplacementCharacter) {
    // The literal is split because \xFFb would be read as a single hex escape.
    EXPECT_EQ(core::narrow(core::widen("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
    if constexpr (sizeof(wchar_t) == 2) {
        const std::wstring lone{L'x', static_cast<wchar_t>(0xD800), L'y'};
        EXPECT_EQ(core::narrow(lone), "x\xEF\xBF\xBDy");
    }
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

TEST(Strings, Utf8Validity) {
    // C0 AF would decode to U+002F, which fits in one byte, so it is overlong; ED A0 80 would be
    // U+D800 and F4 90 80 80 would be U+110000.
    const Utf8Case cases[] = {
        {"empty", "", true},
        {"ascii", "hello", true},
        {"two byte", "\xC3\xA9", true},
        {"four byte", "\xF0\x9F\x98\x80", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut sequence", "ab\xE2\x82", false},
        {"lone continuation", "\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(core::valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(Strings, LossyDecodingReplacesEachBadSequence) {
    // E2 82 starts a three-byte sequence that b cuts short, and the two bytes together give one
    // replacement; FF and FE can start nothing and give one each.
    EXPECT_EQ(core::lossy_utf8("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(core::lossy_utf8("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(core::lossy_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
}

TEST(Strings, CharacterCountsAndCuts) {
    const std::string e_acute = "\xC3\xA9";
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += e_acute;
    EXPECT_EQ(forty.size(), 80u);
    EXPECT_EQ(core::char_count(forty), 40u);
    // Three characters are six bytes here, so the cut must not count bytes.
    EXPECT_EQ(core::first_chars(forty, 3), e_acute + e_acute + e_acute);
    EXPECT_EQ(core::first_chars("abc", 5), "abc");
    EXPECT_EQ(core::first_chars("abc", 0), "");
}

TEST(Strings, BlankMeansOnlyUnicodeWhiteSpace) {
    EXPECT_TRUE(core::is_blank(""));
    EXPECT_TRUE(core::is_blank(" \t\r\n"));
    EXPECT_TRUE(core::is_blank("\xE3\x80\x80"));  // ideographic space
    EXPECT_TRUE(core::is_blank("\xC2\xA0"));      // no-break space
    EXPECT_FALSE(core::is_blank(" a "));
}

TEST(Strings, PathsRoundTripThroughUtf8) {
    const std::string name = "C\xC3\xA9/models";
    EXPECT_EQ(core::path_text(core::path_from(name)), name);
}

}  // namespace
