// Loading settings.json once at start-up and saving it through settings.json.tmp. A file that
// could not be used is kept as settings.json.bad when the first save replaces it, so that
// nothing the user wrote is lost to the defaults.
#include "settings/file.hpp"

#include <mutex>
#include <set>

#include "core/strings.hpp"
#include "log/log.hpp"
#include "paths/files.hpp"
#include "paths/paths.hpp"
#include "settings/file_detail.hpp"

namespace settings {
namespace {

namespace fs = std::filesystem;

// One lock for every save (they would share the temporary file) and for the set of files
// that failed to load.
struct FileState {
    std::mutex mutex;
    std::set<fs::path> unusable;
};

FileState& state() {
    static FileState instance;
    return instance;
}

void remember(const fs::path& path, bool unusable) {
    FileState& s = state();
    std::lock_guard lock(s.mutex);
    if (unusable) {
        s.unusable.insert(path);
    } else {
        s.unusable.erase(path);
    }
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += core::path_from(suffix);
    return out;
}

}  // namespace

Loaded read_file(const fs::path& path) {
    auto text = paths::read_user_file(path);
    if (!text) {
        // Not UTF-8 or too large: the file is there but unusable. Anything else (missing,
        // refused, locked) is the first start or a passing problem, and says nothing.
        if (text.error().kind() != core::ErrorKind::invalid_data) {
            return {Settings::defaults(), std::nullopt};
        }
        remember(path, true);
        return {Settings::defaults(), std::move(text.error())};
    }
    auto settings = parse(*text);
    if (!settings) {
        remember(path, true);
        return {Settings::defaults(), std::move(settings.error())};
    }
    remember(path, false);
    return {std::move(*settings), std::nullopt};
}

Settings load(const fs::path& path) {
    Loaded loaded = read_file(path);
    if (loaded.failure) logs::error("settings.load", *loaded.failure);
    return std::move(loaded.settings);
}

Settings load() { return load(paths::env_dir("APPDATA") / "settings.json"); }

core::Status save(const fs::path& path, const Settings& settings) {
    // Only values a load would give are written, so the file always reads back: a NaN would
    // otherwise be written as null and cost the user the whole file.
    Settings written = settings;
    detail::repair(written);
    const std::string text = to_text(written);

    if (const fs::path folder = path.parent_path(); !folder.empty()) {
        if (auto created = paths::create_folders(folder); !created) return created;
    }
    fs::path temporary = path;
    temporary.replace_extension("json.tmp");

    FileState& s = state();
    std::lock_guard lock(s.mutex);
    if (auto written_out = paths::write_file(temporary, text); !written_out) {
        return core::fail(
            std::move(written_out.error()).context("writing {}", core::path_text(temporary)));
    }
    if (s.unusable.contains(path)) {
        const fs::path kept = with_suffix(path, ".bad");
        auto copied = paths::copy_file(path, kept);
        // A file that has gone meanwhile needs no keeping; one that cannot be kept is not
        // replaced either.
        if (!copied && copied.error().kind() != core::ErrorKind::not_found) {
            return core::fail(
                std::move(copied.error()).context("keeping {}", core::path_text(kept)));
        }
    }
    if (auto replaced = paths::replace_file(temporary, path); !replaced) {
        return core::fail(
            std::move(replaced.error()).context("replacing {}", core::path_text(path)));
    }
    s.unusable.erase(path);
    return {};
}

}  // namespace settings
