// Loading settings.json once at start-up and saving it through settings.json.tmp. A file at
// the path that could not be used is moved aside to a kept copy (settings.json.bad, then
// settings.json.bad.2, .3, ...) before a save replaces it, so that nothing the user wrote is
// lost to the defaults.
#include "settings/file.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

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

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Windows compares file names without regard to case, so a copy's name does too.
bool starts_with_any_case(std::string_view name, std::string_view start) {
    return name.size() >= start.size() &&
           std::equal(start.begin(), start.end(), name.begin(),
                      [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

// "settings.json.bad" is copy 1 and "settings.json.bad.{n}" copy n (2 or more, written
// without leading zeros); any other name is no kept copy of the file.
std::optional<std::uint64_t> copy_number(std::string_view name, std::string_view first) {
    if (!starts_with_any_case(name, first)) return std::nullopt;
    name.remove_prefix(first.size());
    if (name.empty()) return 1;
    if (name.size() < 2 || name.size() > 19 || name[0] != '.' || name[1] == '0') return std::nullopt;
    name.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (error != std::errc() || end != name.data() + name.size() || n < 2) return std::nullopt;
    return n;
}

std::string copy_name(std::string_view first, std::uint64_t number) {
    return number == 1 ? std::string(first) : fmt::format("{}.{}", first, number);
}

fs::path folder_of(const fs::path& path) {
    const fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

struct Copy {
    std::uint64_t number;
    std::string name;  // as the folder lists it
};

struct Copies {
    std::uint64_t next = 1;   // one past the highest number any entry takes
    std::vector<Copy> files;  // the copies that are files
};

core::Result<Copies> kept_copies(const fs::path& path) {
    auto entries = paths::list_entries(folder_of(path));
    if (!entries) return core::fail(std::move(entries.error()));
    const std::string first = core::path_text(path.filename()) + ".bad";
    Copies copies;
    for (const paths::Entry& entry : *entries) {
        const std::optional<std::uint64_t> n = copy_number(entry.name, first);
        if (!n) continue;
        // Whatever stands at a copy's name keeps it taken; only files are ever removed.
        copies.next = std::max(copies.next, *n + 1);
        if (entry.kind == paths::EntryKind::file) copies.files.push_back({*n, entry.name});
    }
    return copies;
}

fs::path copy_path(const fs::path& path, std::uint64_t number) {
    return folder_of(path) / core::path_from(copy_name(core::path_text(path.filename()) + ".bad", number));
}

// Moves the unusable file at the path to the next free copy name and then removes the oldest
// copies beyond the newest `max_kept_copies`. The move never replaces anything, so an earlier
// copy is never overwritten; a removal that fails only leaves one copy more.
core::Status keep_unusable(const fs::path& path) {
    auto copies = kept_copies(path);
    if (!copies) {
        return core::fail(std::move(copies.error())
                              .context("keeping {}", core::path_text(copy_path(path, 1))));
    }
    const fs::path kept = copy_path(path, copies->next);
    if (auto moved = paths::rename_new(path, kept); !moved) {
        // A file that has gone meanwhile needs no keeping.
        if (moved.error().kind() == core::ErrorKind::not_found) return {};
        return core::fail(std::move(moved.error()).context("keeping {}", core::path_text(kept)));
    }
    std::vector<Copy>& files = copies->files;
    files.push_back({copies->next, core::path_text(kept.filename())});
    std::sort(files.begin(), files.end(), [](const Copy& a, const Copy& b) { return a.number < b.number; });
    for (std::size_t i = 0; i + max_kept_copies < files.size(); ++i) {
        (void)paths::remove_file(folder_of(path) / core::path_from(files[i].name));
    }
    return {};
}

}  // namespace

std::optional<fs::path> next_kept_copy(const fs::path& path) {
    auto copies = kept_copies(path);
    if (!copies) return std::nullopt;
    return copy_path(path, copies->next);
}

Loaded read_file(const fs::path& path) {
    auto found = examine(path);
    if (!found) return {Settings::defaults(), std::move(found.error()), next_kept_copy(path)};
    if (!*found) return {Settings::defaults(), std::nullopt, std::nullopt};
    return {std::move(**found), std::nullopt, std::nullopt};
}

Settings load(const fs::path& path) {
    Loaded loaded = read_file(path);
    if (loaded.failure) {
        std::optional<logs::Json> fields;
        if (loaded.kept_as) fields = logs::Json{{"kept_as", core::path_text(loaded.kept_as->filename())}};
        logs::error("settings.load", *loaded.failure, std::move(fields));
    }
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
        // Moved rather than copied: a file that cannot be read can still be renamed. One that
        // cannot be kept is not replaced either.
        if (auto kept = keep_unusable(path); !kept) return kept;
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
