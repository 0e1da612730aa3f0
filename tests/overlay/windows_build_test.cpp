// The registry's text of the build number read as a number.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "overlay/windows_build.hpp"

namespace {

// Runs a table of UTF-16 texts through overlay::parse_build and compares each result with the
// expected number, or with nullopt where the text must be refused.
struct BuildCase {
    const char* name;
    std::u16string units;
    // Empty when the text must be refused, which keeps a refusal distinct from a build of 0.
    std::optional<std::uint32_t> build;
};

class ParseBuild : public testing::TestWithParam<BuildCase> {};

TEST_P(ParseBuild, Reads) { EXPECT_EQ(overlay::parse_build(GetParam().units), GetParam().build); }

using namespace std::string_literals;

// Trailing NULs go before white space: " 19041 \0" reads as 19041, but in "19041\0 " the space
// shields the NUL, which then counts as a bad character. The s suffix keeps embedded NULs that a
// plain literal would end at. The surrogate is a separate literal because a hex escape would
// swallow the digits after it. 4294967295 is the largest 32-bit value, so one more is refused
// rather than wrapped to 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseBuild,
    testing::Values(
        BuildCase{"plain", u"19041", 19041},
        BuildCase{"trailing_nuls", u"19045\0\0"s, 19045},
        BuildCase{"white_space_both_ends", u" \t22631\u3000 \r\n", 22631},
        BuildCase{"white_space_then_nuls", u" 19041 \0"s, 19041},
        BuildCase{"plus_sign", u"+19041", 19041},
        BuildCase{"largest", u"4294967295", 4294967295u},
        BuildCase{"leading_zeros", u"0019041", 19041},
        BuildCase{"too_large", u"4294967296", std::nullopt},
        BuildCase{"far_too_large", u"99999999999999999999", std::nullopt},
        BuildCase{"empty", u"", std::nullopt},
        BuildCase{"only_nuls", u"\0\0"s, std::nullopt},
        BuildCase{"only_plus", u"+", std::nullopt},
        BuildCase{"two_plus_signs", u"++19041", std::nullopt},
        BuildCase{"minus_sign", u"-19041", std::nullopt},
        BuildCase{"space_after_plus", u"+ 19041", std::nullopt},
        BuildCase{"inner_space", u"19 041", std::nullopt},
        BuildCase{"inner_nul", u"19041\0 "s, std::nullopt},
        BuildCase{"letters", u"19041a", std::nullopt},
        BuildCase{"fullwidth_digits", u"\uFF11\uFF19", std::nullopt},
        BuildCase{"unpaired_surrogate", u"\xD800"s + u"19041", std::nullopt}),
    [](const testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

}  // namespace
