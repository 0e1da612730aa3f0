/*
 * Unix seconds are turned into UTC text and calendar fields and back, on both sides of 1970, and
 * the current time is checked against a lower bound.
 */
#include "core/clock.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Clock, UtcTextOfKnownMoments) {
    EXPECT_EQ(core::utc_text(0), "1970-01-01 00:00:00");
    EXPECT_EQ(core::utc_text(1797263113), "2026-12-14 15:45:13");
    EXPECT_EQ(core::utc_text(951782400), "2000-02-29 00:00:00");  // leap day of a 400-year
    // Days must round down, not towards zero: -1 is second 86399 of day -1, hence 23:59:59 on the
    // day before.
    EXPECT_EQ(core::utc_text(-1), "1969-12-31 23:59:59");
    EXPECT_EQ(core::utc_text(-86400), "1969-12-31 00:00:00");
    EXPECT_EQ(core::utc_text(253402300799), "9999-12-31 23:59:59");
}

TEST(Clock, CivilAndUnixAreInverse) {
    for (std::int64_t s : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1797263113},
                           std::int64_t{4102444800}, std::int64_t{-2208988800}}) {
        EXPECT_EQ(core::unix_from_civil(core::civil_from_unix(s)), s) << s;
    }
}

TEST(Clock, NowIsAfter2020) {
    EXPECT_GT(core::unix_seconds_now(), 1577836800u);
    EXPECT_GT(core::unix_nanos_now(), static_cast<core::u128>(1577836800u) * 1000000000u);
}

}  // namespace
