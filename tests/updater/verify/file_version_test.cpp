/*
 * Splits the two 32-bit halves of a file's version into four 16-bit numbers and checks them
 * against the numbers of an offer. The offer may be shorter than four numbers, and the rest must
 * then be zero in the file. It may also be absent when its text did not parse, which is a refusal
 * and not a match with zeros.
 */
#include "updater/verify/file_version.hpp"

#include <gtest/gtest.h>

namespace {

using Version = std::optional<std::vector<std::uint32_t>>;

TEST(FileVersion, TakesTheFourWordsInOrder) {
    // The high half of each value comes first: 0x0001'0002 gives 1 and 2. The second case puts
    // 0xFFFF at both ends, so a sign-extended or swapped word would show.
    EXPECT_EQ(updater::file_version(0x0001'0002, 0x0003'0004), (updater::FileVersion{1, 2, 3, 4}));
    EXPECT_EQ(updater::file_version(0xFFFF'0000, 0x0000'FFFF), (updater::FileVersion{65535, 0, 0, 65535}));
}

TEST(FileVersion, MatchesTheOfferedNumbersAndZerosBeyondThem) {
    struct Case {
        const char* name;
        Version offered;
        updater::FileVersion file;
        bool matches;
    };
    const Case cases[] = {
        {"three numbers", std::vector<std::uint32_t>{1, 0, 13}, {1, 0, 13, 0}, true},
        {"four numbers", std::vector<std::uint32_t>{1, 0, 13, 0}, {1, 0, 13, 0}, true},
        {"two numbers", std::vector<std::uint32_t>{1, 0}, {1, 0, 0, 0}, true},
        {"one number", std::vector<std::uint32_t>{2}, {2, 0, 0, 0}, true},
        {"file has a fourth number", std::vector<std::uint32_t>{1, 0, 13}, {1, 0, 13, 1}, false},
        {"two offered, file has more", std::vector<std::uint32_t>{1, 0}, {1, 0, 13, 0}, false},
        {"another third number", std::vector<std::uint32_t>{1, 0, 14}, {1, 0, 13, 0}, false},
        {"past 16 bits", std::vector<std::uint32_t>{1, 0, 65536 + 13}, {1, 0, 13, 0}, false},
        {"did not parse", std::nullopt, {1, 0, 13, 0}, false},
        {"nothing parsed", std::vector<std::uint32_t>{}, {0, 0, 0, 0}, false},
        {"five numbers", std::vector<std::uint32_t>{1, 0, 13, 0, 0}, {1, 0, 13, 0}, false},
    };
    for (const auto& c : cases) {
        const auto status = updater::match_version(c.offered, c.file);
        EXPECT_EQ(status.has_value(), c.matches) << c.name;
    }
}

TEST(FileVersion, ARefusalNamesTheFilesNumbers) {
    const auto status = updater::match_version(std::vector<std::uint32_t>{1, 0, 13}, {1, 0, 13, 1});
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().text(), "the installer is version 1.0.13.1, not the one offered");
}

}  // namespace
