// One trimming pass over the log folder: lines older than 30 days (or than the run, when it
// has lasted longer) and lines of the older JSON format go, files left empty are deleted.
// Files are read and rewritten without the write lock; only the short swap step takes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "log/log.hpp"

namespace logs {

// Lines older than this many seconds are dropped (outside the current run).
inline constexpr std::int64_t keep_seconds = 2592000;

// The two oldest times kept, as line times: summary lines ("Daily summary ...") go by the
// 30-day limit alone, every other line by the older of that limit and the run's start.
struct Cutoffs {
    std::string ordinary;
    std::string summary;
};
Cutoffs cutoffs(std::uint64_t now, std::uint64_t run_start);

// The file's new content, or nothing when every line stays. `file_time` is the line time of
// the file's modification time: lines below the last stamped one go by it.
std::optional<std::string> trimmed(std::string_view content, std::string_view file_time,
                                   const Cutoffs& cutoffs);

// True for a line of the older format: a JSON object with a "time" member reaching from one
// of the line's braces to its end.
bool older_format(std::string_view line);

// Called with a log file's path after its new content has been computed and written aside,
// before the locked step that swaps it in.
using BeforeSwap = std::function<void(const std::filesystem::path& file)>;

// Trims every log file of the log's folder and deletes leftover temporary files.
void trim_pass(Log& log, std::uint64_t now, std::uint64_t run_start,
               const BeforeSwap& before_swap = {});

// Whether the hourly check that read `reading` starts a pass after the one made at `last`:
// once a day has passed, or when the clock went back before it.
bool pass_due(std::uint64_t last, std::uint64_t reading);

}  // namespace logs
