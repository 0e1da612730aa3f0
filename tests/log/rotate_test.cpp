// Rotation: which names count as numbered files, when a file is full, which files stay.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "support/log_lines.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using log_lines::texts;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// The largest value of 128 bits, 2^128 - 1. It is kept as text because no integer literal can be
// that large; as a number the tests spell it as the complement of zero.
constexpr const char* u128_max = "340282366920938463463374607431768211455";

// Sorting gives the listing a fixed order that tests can index. A digit sorts before a letter, so
// events.<number>.log comes ahead of events.log.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names = paths::list_names(folder).value();
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RotationNumber, DigitsOptionallyAfterOnePlus) {
    struct Case {
        const char* name;
        std::optional<core::u128> number;
    };
    // Leading zeros are accepted and don't change the number, so events.007.log counts as 7. The
    // largest 128-bit value still parses, while one more gives nothing instead of wrapping round
    // to 0. Letter case, the prefix and the ending must match exactly.
    const Case cases[] = {
        {"events.17.log", 17},
        {"events.+7.log", 7},
        {"events.007.log", 7},
        {"events.0.log", 0},
        {"events.340282366920938463463374607431768211455.log",
         ~static_cast<core::u128>(0)},
        {"events.340282366920938463463374607431768211456.log", std::nullopt},
        {"events.log", std::nullopt},
        {"events..log", std::nullopt},
        {"events.+.log", std::nullopt},
        {"events.++7.log", std::nullopt},
        {"events.-5.log", std::nullopt},
        {"events.x.log", std::nullopt},
        {"events.007x.log", std::nullopt},
        {"events.7.LOG", std::nullopt},
        {"Events.7.log", std::nullopt},
        {"events.7.log.tmp", std::nullopt},
        {"events7.log", std::nullopt},
        {"error.7.log", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logs::rotation_number(c.name, "events"), c.number) << c.name;
    }
    EXPECT_EQ(logs::decimal(~static_cast<core::u128>(0)), u128_max);
    EXPECT_EQ(logs::decimal(0), "0");
}

TEST(Rotation, AFileIsFullFromExactlyFiveMebibytes) {
    // The size is checked before the new line is added, and the line's own length doesn't count.
    // One byte short of the limit the line still goes in, so that file ends up longer than
    // full_size.
    for (const std::uint64_t size : {logs::full_size - 1, logs::full_size}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const std::string filler(size, 'x');
        write_file(dir / "events.log", filler);
        logs::Log log(dir.path());
        log.write("events.log", "next");
        const auto names = names_in(dir.path());
        if (size < logs::full_size) {
            EXPECT_EQ(names, std::vector<std::string>{"events.log"});
            // A stamp of 19 characters plus " UTC  " makes 25 bytes, and "next" with its line feed
            // makes 5.
            EXPECT_EQ(paths::file_size(dir / "events.log").value(), size + 25 + 5);
        } else {
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(names[1], "events.log");
            // The number comes from the clock, so its value can't be predicted; the test checks
            // that it parses and that the old content moved over whole.
            ASSERT_TRUE(logs::rotation_number(names[0], "events"));
            EXPECT_EQ(read_file(dir / names[0]), filler);
            EXPECT_EQ(texts(dir / "events.log"), std::vector<std::string>{"next"});
        }
    }
}

TEST(Rotation, KeepsTheThreeLargestNumbersAndNoStrangers) {
    TempDir dir;
    const std::vector<std::string> strangers = {"events.-5.log", "events..log", "events.x.log",
                                                "events.007x.log", "error.1.log", "notes.txt"};
    for (const auto& name : strangers) write_file(dir / name, "keep");
    for (const char* name : {"events.1.log", "events.2.log", "events.+3.log", "events.4.log"}) {
        write_file(dir / name, "old");
    }
    write_file(dir / "events.log", "full");
    // The limit of 4 bytes equals the length of "full", so the first write rotates. That makes
    // five numbered files: 1, 2, 3, 4 and the new one, of which 1 and 2 must go.
    logs::Log log(dir.path(), 4);
    log.write("events.log", "fresh");

    std::vector<std::string> numbered;
    for (const auto& name : names_in(dir.path())) {
        if (logs::rotation_number(name, "events")) numbered.push_back(name);
    }
    // Names must be ordered by number here. As text, a clock number beginning with 1 would come
    // before events.4.log.
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) {
        return logs::rotation_number(a, "events") < logs::rotation_number(b, "events");
    });
    ASSERT_EQ(numbered.size(), 3u);
    EXPECT_EQ(numbered[0], "events.+3.log");
    EXPECT_EQ(numbered[1], "events.4.log");
    EXPECT_EQ(read_file(dir / numbered[2]), "full");  // numbered by the clock's nanoseconds
    for (const auto& name : strangers) EXPECT_EQ(read_file(dir / name), "keep") << name;
    EXPECT_EQ(texts(dir / "events.log"), std::vector<std::string>{"fresh"});
}

TEST(Rotation, NumbersPastAFileFromTheFuture) {
    TempDir dir;
    // Far past any clock reading in nanoseconds, as after a clock that went back.
    write_file(dir / "error.900000000000000000000000000.log", "future");
    write_file(dir / "error.log", "full");
    logs::Log log(dir.path(), 1);
    log.write("error.log", "fresh");
    // The clock's number would be smaller than the existing one, so the new file takes the largest
    // number plus one and still counts as the newest.
    EXPECT_EQ(read_file(dir / "error.900000000000000000000000001.log"), "full");
    EXPECT_EQ(read_file(dir / "error.900000000000000000000000000.log"), "future");
}

}  // namespace
