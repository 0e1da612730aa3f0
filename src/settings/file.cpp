// Loading settings.json once at start-up and saving it through settings.json.tmp. A file at
// the path that could not be used is moved aside to settings.json.bad before a save replaces
// it, so that nothing the user wrote is lost to the defaults.
#include "settings/file.hpp"

#include <mutex>
#include <system_error>

#include "core/strings.hpp"
#include "log/log.hpp"
#include "paths/files.hpp"
#include "paths/paths.hpp"
#include "settings/file_detail.hpp"

namespace settings {
namespace {

namespace fs = std::filesystem;

// Every save takes its turn under this lock, since all of them write the temporary file.
std::mutex& save_lock() {
    static std::mutex lock;
    return lock;
}

// Whether something other than a folder stands at the path, readable or not.
bool file_there(const fs::path& path) {
    std::error_code error;
    const fs::file_status entry = fs::symlink_status(path, error);
    if (error || !fs::exists(entry)) return false;
    return !fs::is_directory(fs::status(path, error));
}

// The file's settings; none when no file stands at the path; an error when one does that cannot
// be used. Loading and saving judge the file alike: a save looks again, since the file may
// never have been loaded in this process or may have changed since.
core::Result<std::optional<Settings>> examine(const fs::path& path) {
    auto text = paths::read_user_file(path);
    if (!text) {
        // A missing file is the first start. One that is there but cannot be read (refused,
        // locked) is the user's as much as a damaged one.
        const core::ErrorKind kind = text.error().kind();
        if (kind == core::ErrorKind::not_found ||
            (kind != core::ErrorKind::invalid_data && !file_there(path))) {
            return std::optional<Settings>();
        }
        return core::fail(std::move(text.error()));
    }
    auto settings = parse(*text);
    if (!settings) return core::fail(std::move(settings.error()));
    return std::optional<Settings>(std::move(*settings));
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += core::path_from(suffix);
    return out;
}

}  // namespace

Loaded read_file(const fs::path& path) {
    auto found = examine(path);
    if (!found) return {Settings::defaults(), std::move(found.error())};
    if (!*found) return {Settings::defaults(), std::nullopt};
    return {std::move(**found), std::nullopt};
}

Settings load(const fs::path& path) {
    Loaded loaded = read_file(path);
    if (loaded.failure) logs::error("settings.load", *loaded.failure);
    return std::move(loaded.settings);
}

Settings load() { return load(paths::env_dir("APPDATA") / "settings.json"); }

core::Status save(const fs::path& path, const std::function<Settings()>& current) {
    if (const fs::path folder = path.parent_path(); !folder.empty()) {
        if (auto created = paths::create_folders(folder); !created) return created;
    }
    fs::path temporary = path;
    temporary.replace_extension("json.tmp");

    std::lock_guard lock(save_lock());
    // Taken only now that this save has its turn: a copy taken before could be older than
    // what a save that went first has written, and would undo it.
    Settings written = current();
    // Only values a load would give are written, so the file always reads back: a NaN would
    // otherwise be written as null and cost the user the whole file.
    detail::repair(written);
    if (auto written_out = paths::write_file(temporary, to_text(written)); !written_out) {
        return core::fail(
            std::move(written_out.error()).context("writing {}", core::path_text(temporary)));
    }
    if (!examine(path)) {
        // Moved rather than copied: a file that cannot be read can still be renamed.
        const fs::path kept = with_suffix(path, ".bad");
        auto moved = paths::replace_file(path, kept);
        // A file that has gone meanwhile needs no keeping; one that cannot be kept is not
        // replaced either.
        if (!moved && moved.error().kind() != core::ErrorKind::not_found) {
            return core::fail(
                std::move(moved.error()).context("keeping {}", core::path_text(kept)));
        }
    }
    if (auto replaced = paths::replace_file(temporary, path); !replaced) {
        return core::fail(
            std::move(replaced.error()).context("replacing {}", core::path_text(path)));
    }
    return {};
}

core::Status save(const fs::path& path, const Settings& settings) {
    return save(path, [&settings] { return settings; });
}

}  // namespace settings
