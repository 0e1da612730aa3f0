// Recognition of the stamp of a log line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "log_text/text.hpp"

namespace {

using Split = std::optional<std::pair<std::string, std::string>>;

// A stamp is 19 characters of date and time followed by " UTC" and two spaces, 25 in all; the "too
// short" row has 24. The search takes the last stamp in the line, and whatever stands before it is
// dropped, even an earlier stamp. Digits must be ASCII.
TEST(SplitLine, FindsTheRightmostStamp) {
    struct Case {
        const char* name;
        std::string line;
        // Empty when the line has no stamp, which differs from a stamp with nothing after it: that
        // gives a pair whose second text is empty.
        Split expected;
    };
    const Case cases[] = {
        {"event line", "2026-12-14 15:45:13 UTC  Censoring started on 2 displays",
         std::pair{"2026-12-14 15:45:13", "Censoring started on 2 displays"}},
        {"stamp alone", "2026-12-14 15:45:13 UTC  ", std::pair{"2026-12-14 15:45:13", ""}},
        {"rightmost wins",
         "2026-01-01 00:00:00 UTC  Daily summary 2026-02-02 00:00:00 UTC  up to date",
         std::pair{"2026-02-02 00:00:00", "up to date"}},
        {"text before the stamp", "cut off2026-12-14 15:45:13 UTC  x",
         std::pair{"2026-12-14 15:45:13", "x"}},
        {"one space after UTC", "2026-12-14 15:45:13 UTC x", std::nullopt},
        {"letter for a digit", "2026-12-1a 15:45:13 UTC  x", std::nullopt},
        {"non-ASCII digit", "2026-12-1\xD9\xA1 15:45:13 UTC  x", std::nullopt},
        {"older format", R"({"time":"2026-12-14T15:45:13Z","key":"app.started"})", std::nullopt},
        {"too short", "2026-12-14 15:45:13 UTC ", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(logs::text::split_line(c.line), c.expected) << c.name;
}

}  // namespace
