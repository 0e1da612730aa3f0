// Wall-clock time in the forms the program stores and prints: seconds and nanoseconds since
// 1970 (0 for a clock set before 1970), and UTC civil date and time.
#pragma once

#include <cstdint>
#include <string>

namespace core {

// A 128-bit unsigned count (a GCC extension, kept behind one name).
__extension__ typedef unsigned __int128 u128;

std::uint64_t unix_seconds_now();
// Nanoseconds since 1970 as a 128-bit count (rotation numbers use it).
u128 unix_nanos_now();

struct CivilTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};
// The proleptic Gregorian UTC date and time of `seconds` since 1970 (negative: before 1970).
CivilTime civil_from_unix(std::int64_t seconds);
// Seconds since 1970 of a UTC civil date and time.
std::int64_t unix_from_civil(const CivilTime& time);
// "YYYY-MM-DD HH:MM:SS" of `seconds` since 1970.
std::string utc_text(std::int64_t seconds);

}  // namespace core
