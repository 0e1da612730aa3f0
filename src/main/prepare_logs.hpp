// Start-up's preparation of the log folder: gathering logs from the older folder, recording
// the run's start and turning the log on, then logging what failed before it was on.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/error.hpp"
#include "log/log.hpp"

namespace entry {

// Failures of the steps that run before the log can be written, kept until it can.
struct EarlyFailures {
    std::optional<core::Error> dll_directories;
    std::optional<core::Error> image_load_policy;
};

// Prepares %LOCALAPPDATA%\Pixelshroud\Logs and turns the process's log on.
void prepare_logs(const EarlyFailures& kept);

// The same under the given data folder (the one holding ".tmp" and "Logs"), for the given
// log and run-start record, with the clock reading `now` (seconds since 1970).
void prepare_logs_in(const std::filesystem::path& data_dir, logs::Log& log,
                     std::atomic<std::uint64_t>& run_start, std::uint64_t now,
                     const EarlyFailures& kept);

}  // namespace entry
