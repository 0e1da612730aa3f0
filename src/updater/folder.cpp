// Pruning the installer folder.
#include "updater/folder.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <system_error>

#include "core/random.hpp"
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

// Whether a setup file stays at start-up: an installer of a version newer than the running one.
bool stays_at_start(const std::optional<SetupFile>& file) {
    return file && !file->partial && update::is_newer(file->version);
}

// The entry as a folder of its own download: an update folder's name on a folder.
bool update_folder_at(const std::filesystem::path& folder, std::string_view name) {
    std::error_code error;
    return is_update_folder(name) && std::filesystem::is_directory(folder / core::path_from(name), error);
}

void remove_whole(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Whether the update folder holds a setup file of `keep`.
bool holds_version(const std::filesystem::path& folder, std::string_view keep) {
    const auto names = paths::list_names(folder);
    if (!names) return true;  // what cannot be read is not removed blindly
    for (const std::string& name : *names) {
        const auto file = setup_file(name);
        if (file && file->version == keep) return true;
    }
    return false;
}

// The start-up pruning inside one update folder, and of the folder when it is left empty.
void prune_update_folder(const std::filesystem::path& folder, const std::atomic<bool>& download_active) {
    const auto names = paths::list_names(folder);
    if (!names) return;
    bool left = false;
    for (const std::string& name : *names) {
        const auto file = setup_file(name);
        if (stays_at_start(file)) {
            left = true;
        } else if (file && file->partial) {
            std::lock_guard lock(folder_lock());
            if (download_active.load()) {
                left = true;
                continue;
            }
            (void)paths::remove_file(folder / core::path_from(name));
        } else {
            // Nothing but the installer belongs here.
            remove_whole(folder / core::path_from(name));
        }
    }
    if (left) return;
    std::lock_guard lock(folder_lock());
    if (!download_active.load()) (void)paths::remove_empty_folder(folder);
}

}  // namespace

bool is_update_folder(std::string_view name) {
    return name.size() == 32 &&
           name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

core::Result<std::filesystem::path> create_update_folder(const std::filesystem::path& updates) {
    std::array<std::uint8_t, 16> random{};
    if (auto filled = core::random_bytes(random); !filled) {
        return core::fail(std::move(filled.error()).context("no random name for the installer's folder"));
    }
    const std::filesystem::path folder = updates / core::path_from(core::hex(random));
    if (auto made = paths::create_private_folder(folder); !made) return core::fail(std::move(made.error()));
    return folder;
}

std::vector<std::filesystem::path> installers_of(const std::filesystem::path& updates, std::string_view version) {
    std::vector<std::filesystem::path> found;
    const auto names = paths::list_names(updates);
    if (!names) return found;
    for (const std::string& name : *names) {
        if (!update_folder_at(updates, name)) continue;
        const std::filesystem::path installer = updates / core::path_from(name) / core::path_from(setup_name(version));
        std::error_code error;
        if (std::filesystem::is_regular_file(installer, error)) found.push_back(installer);
    }
    return found;
}

std::filesystem::path updates_dir() { return notes_dir() / "updates"; }

std::string setup_name(std::string_view version) { return std::string(setup_prefix) + std::string(version) + ".exe"; }
std::string part_name(std::string_view version) { return std::string(setup_prefix) + std::string(version) + ".part"; }

void keep_only(const std::filesystem::path& folder, const std::optional<std::string>& keep) {
    const auto names = paths::list_names(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        if (update_folder_at(folder, name)) {
            const std::filesystem::path own = folder / core::path_from(name);
            if (!keep || !holds_version(own, *keep)) remove_whole(own);
            continue;
        }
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
        const std::filesystem::path path = folder / core::path_from(name);
        if (update_folder_at(folder, name)) {
            prune_update_folder(path, download_active);
            continue;
        }
        const auto file = setup_file(name);
        if (stays_at_start(file)) continue;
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
