// Pruning the installer folder.
#include "updater/folder.hpp"

#include <mutex>

#include "core/strings.hpp"
#include "paths/files.hpp"
#include "updater/notes.hpp"
#include "update/offer/version.hpp"

namespace updater {
namespace {

// Held while the start of a download is marked, and while the start-up pruning decides on and
// removes a partial file.
std::mutex& folder_lock() {
    static std::mutex lock;
    return lock;
}

// The version part of a setup file's name and whether it is a partial download; nothing for a
// name that is no setup file.
struct SetupFile {
    std::string_view version;
    bool partial;
};

std::optional<SetupFile> setup_file(std::string_view name) {
    if (!name.starts_with(setup_prefix)) return std::nullopt;
    if (name.size() >= 22 && name.ends_with(".exe")) {
        return SetupFile{name.substr(setup_prefix.size(), name.size() - setup_prefix.size() - 4), false};
    }
    if (name.size() >= 23 && name.ends_with(".part")) {
        return SetupFile{name.substr(setup_prefix.size(), name.size() - setup_prefix.size() - 5), true};
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path updates_dir() { return notes_dir() / "updates"; }

std::string setup_name(std::string_view version) { return std::string(setup_prefix) + std::string(version) + ".exe"; }
std::string part_name(std::string_view version) { return std::string(setup_prefix) + std::string(version) + ".part"; }

void keep_only(const std::filesystem::path& folder, const std::optional<std::string>& keep) {
    const auto names = paths::list_names(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        const auto file = setup_file(name);
        if (!file || (keep && file->version == *keep)) continue;
        (void)paths::remove_file(folder / core::path_from(name));
    }
}

void keep_only(const std::optional<std::string>& keep) { keep_only(updates_dir(), keep); }

void mark_download_active(std::atomic<bool>& download_active) {
    std::lock_guard lock(folder_lock());
    download_active.store(true);
}

void prune_at_start(const std::filesystem::path& folder, const std::atomic<bool>& download_active) {
    const auto names = paths::list_names(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        const auto file = setup_file(name);
        if (file && !file->partial && update::is_newer(file->version)) continue;
        const std::filesystem::path path = folder / core::path_from(name);
        if (file && file->partial) {
            std::lock_guard lock(folder_lock());
            if (download_active.load()) continue;
            (void)paths::remove_file(path);
        } else {
            (void)paths::remove_file(path);
        }
    }
}

void clean_installers(const std::atomic<bool>& download_active) { prune_at_start(updates_dir(), download_active); }

}  // namespace updater
