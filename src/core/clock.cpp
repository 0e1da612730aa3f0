// Calendar arithmetic after the well-known days-from-civil method: eras of 400 years.
#include "core/clock.hpp"

#include <chrono>

#include <fmt/format.h>

namespace core {

std::uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a
    // huge number.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

u128 unix_nanos_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return nanos > 0 ? static_cast<u128>(nanos) : 0;
}

namespace {

// Division rounding down, where C++ rounds toward zero, so moments before 1970 fall in the right
// day: for -1 second and 86400 it gives day -1, leaving 86399 seconds, 23:59:59 on 1969-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

CivilTime civil_from_unix(std::int64_t seconds) {
    const std::int64_t days = floor_div(seconds, 86400);
    const std::int64_t rest = seconds - days * 86400;
    // Counts days from 0000-03-01 instead of 1970-01-01. With years starting in March, the leap
    // day comes last and shifts no other month.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The era's last day, 146096, becomes 145999
    // and so year 399, not 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March, by the 153 days that each run of five takes: day 31 gives month 1 and,
    // below, day 1, which is April 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year,
            static_cast<unsigned>(month),
            static_cast<unsigned>(day),
            static_cast<unsigned>(rest / 3600),
            static_cast<unsigned>(rest / 60 % 60),
            static_cast<unsigned>(rest % 60)};
}

// The inverse of civil_from_unix. The month must be 1 to 12, while a day past the month's end runs
// on into the next.
std::int64_t unix_from_civil(const CivilTime& time) {
    const std::int64_t y = time.year - (time.month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = time.month;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + time.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

std::string utc_text(std::int64_t seconds) {
    const CivilTime t = civil_from_unix(seconds);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
}

}  // namespace core
