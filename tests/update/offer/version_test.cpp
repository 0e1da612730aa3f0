// Version texts against the running version, and the white space rules they share.
#include <gtest/gtest.h>

#include "update/offer/version.hpp"

namespace update {
namespace {

// Checks how version texts are parsed and compared and how white space is trimmed. Each ParseCase
// row becomes one run of the parameterized test, and nullopt means that the whole text is refused.
// The comparisons take only the offered text, and their results fit a running version of 1.0.12.
struct ParseCase {
    const char* name;
    const char* text;
    std::optional<Version> expected;
};

class ParseVersion : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseVersion, ReadsOnlyDottedDigitGroups) {
    EXPECT_EQ(parse_version(GetParam().text), GetParam().expected) << GetParam().text;
}

// A part may go up to 4294967295, the largest 32-bit unsigned value. One more, 4294967296, makes
// the whole text fail instead of wrapping to 0. Four parts are accepted and five are not.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseVersion,
    ::testing::Values(ParseCase{"plain", "1.0.12", Version{1, 0, 12}},
                      ParseCase{"blanks_around", " \t1.0.13\u3000", Version{1, 0, 13}},
                      ParseCase{"leading_zeros", "01.0.013", Version{1, 0, 13}},
                      ParseCase{"four_parts_largest", "4294967295.0.0.1", Version{4294967295u, 0, 0, 1}},
                      ParseCase{"part_too_large", "1.4294967296", std::nullopt},
                      ParseCase{"five_parts", "1.0.12.0.1", std::nullopt},
                      ParseCase{"empty", "", std::nullopt}, ParseCase{"only_blanks", "  ", std::nullopt},
                      ParseCase{"two_dots", "1..2", std::nullopt}, ParseCase{"trailing_dot", "1.0.", std::nullopt},
                      ParseCase{"leading_dot", ".1.0", std::nullopt},
                      ParseCase{"letter_in_front", "v1.0.13", std::nullopt},
                      ParseCase{"suffix", "1.0.13beta", std::nullopt},
                      ParseCase{"sign", "+1.0.13", std::nullopt},
                      ParseCase{"blank_inside", "1. 0.13", std::nullopt},
                      ParseCase{"path_characters", "..\\1.0.13", std::nullopt},
                      ParseCase{"slash", "1.0/13", std::nullopt},
                      ParseCase{"quote", "1.0.13\"", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct NewerCase {
    const char* text;
    bool newer;
};

TEST(IsNewer, ComparesPartByPartWithMissingPartsAsZero) {
    const NewerCase cases[] = {{"1.0.12.1", true}, {"1.1", true},      {"2", true},         {"01.0.13", true},
                               {"1.0.13", true},   {"1.0.12", false},  {"1.0.12.0", false}, {"0.9.99", false},
                               {"1.0.9", false},   {"1.0.11", false},  {"abc", false},      {"", false},
                               {"4294967295", true}};
    for (const NewerCase& c : cases) EXPECT_EQ(is_newer(c.text), c.newer) << c.text;
}

TEST(TrimWhite, RemovesUnicodeWhiteSpaceOnlyAtTheEnds) {
    // The blank between a and b stays.
    EXPECT_EQ(trim_white("\u0085\u00a0 a b\u2029\u3000"), "a b");
    // A zero-width space is not white space.
    EXPECT_EQ(trim_white("\u200ba\u200b"), "\u200ba\u200b");
    EXPECT_EQ(trim_white(" \n\t "), "");
    EXPECT_TRUE(has_white("a\u202fb"));
    EXPECT_FALSE(has_white("a\u200bb"));
}

}  // namespace
}  // namespace update
