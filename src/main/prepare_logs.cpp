// Log preparation at start-up. Earlier versions kept their logs in the data folder's ".tmp";
// they move to "Logs" once, and what an interrupted trim left there goes.
#include "main/prepare_logs.hpp"

#include <string>
#include <system_error>

#include "core/clock.hpp"
#include "core/strings.hpp"
#include "paths/files.hpp"
#include "paths/paths.hpp"

namespace entry {
namespace {

namespace fs = std::filesystem;

// Any entry of that name, a broken link included, blocks a move onto it.
bool taken(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    return error ? status.type() != fs::file_type::not_found : fs::exists(status);
}

void gather_older_logs(const fs::path& older, const fs::path& logs_dir) {
    const auto names = paths::list_names(older);
    if (!names) return;
    (void)paths::create_folders(logs_dir);
    for (const auto& name : *names) {
        const auto from = older / core::path_from(name);
        std::error_code error;
        const auto status = fs::symlink_status(from, error);
        if (error || !fs::is_regular_file(status)) continue;
        if (name.ends_with(".log.tmp")) {
            (void)paths::remove_file(from);
        } else if (name.ends_with(".log")) {
            const auto to = logs_dir / core::path_from(name);
            if (!taken(to)) (void)paths::replace_file(from, to);
        }
    }
    (void)paths::remove_empty_folder(older);
}

}  // namespace

void prepare_logs_in(const fs::path& data_dir, logs::Log& log,
                     std::atomic<std::uint64_t>& run_start, std::uint64_t now,
                     const EarlyFailures& kept) {
    const auto logs_dir = data_dir / "Logs";
    gather_older_logs(data_dir / ".tmp", logs_dir);
    // The trimmer reads the start once the folder is set, so it is recorded first.
    run_start.store(now);
    (void)paths::create_folders(logs_dir);
    log.set_dir(logs_dir);
    if (kept.dll_directories) {
        log.error("main.dll_directories", kept.dll_directories->debug(), std::nullopt);
    }
    if (kept.image_load_policy) {
        log.error("main.image_load_policy", kept.image_load_policy->debug(), std::nullopt);
    }
}

void prepare_logs(const EarlyFailures& kept) {
    prepare_logs_in(paths::env_dir("LOCALAPPDATA"), logs::Log::process(), logs::RUN_START,
                    core::unix_seconds_now(), kept);
}

}  // namespace entry
