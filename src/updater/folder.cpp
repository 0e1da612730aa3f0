// Pruning the installer folder.
#include "updater/folder.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <map>
#include <set>

#include "core/random.hpp"
#include "core/strings.hpp"
#include "log/log.hpp"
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

// The update folders this process made, each held from its creation on, and those of them
// sealed since.
struct Made {
    std::mutex mutex;
    std::map<std::filesystem::path, std::shared_ptr<paths::OwnFolder>> folders;
    std::set<std::filesystem::path> sealed;
};
Made& made() {
    static Made folders;
    return folders;
}

// Whether the updates folder, and the folder the program made it in, are folders themselves:
// one that is a link or any other reparse point is neither listed nor pruned nor downloaded
// into, and is logged once in a run.
bool folders_itself(const std::filesystem::path& updates) {
    for (const std::filesystem::path& folder : {updates.parent_path(), updates}) {
        if (auto id = paths::folder_identity(folder); !id) {
            std::error_code error;
            if (!std::filesystem::exists(folder, error)) return false;  // nothing there yet
            static std::atomic<bool> told{false};
            if (!told.exchange(true)) logs::error("update.folder", std::move(id.error()).context("left alone"));
            return false;
        }
    }
    return true;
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

// The entry as a folder of its own download: an update folder's name on a folder itself, never
// on a link, which the prunings never follow.
bool is_update_folder_entry(const paths::Entry& entry) {
    return entry.kind == paths::EntryKind::folder && is_update_folder(entry.name);
}

// Removes the entry of the folder as it stands: a file, a link itself, or with `whole` a folder
// with everything in it; without `whole` a folder is left. Failures are ignored.
void remove_entry(const std::filesystem::path& folder, const paths::Entry& entry, bool whole) {
    if (entry.kind == paths::EntryKind::folder && !whole) return;
    (void)paths::remove_tree(folder / core::path_from(entry.name));
}

// Whether the update folder holds a setup file of `keep`.
bool holds_version(const std::filesystem::path& folder, std::string_view keep) {
    const auto entries = paths::list_folder_itself(folder);
    if (!entries) return true;  // what cannot be read is not removed blindly
    for (const paths::Entry& entry : *entries) {
        const auto file = setup_file(entry.name);
        if (entry.kind == paths::EntryKind::file && file && file->version == keep) return true;
    }
    return false;
}

// The start-up pruning inside one update folder, and of the folder when it is left empty.
void prune_update_folder(const std::filesystem::path& folder, const std::atomic<bool>& download_active) {
    const auto entries = paths::list_folder_itself(folder);
    if (!entries) return;
    bool left = false;
    for (const paths::Entry& entry : *entries) {
        const auto file = setup_file(entry.name);
        if (entry.kind == paths::EntryKind::file && stays_at_start(file)) {
            left = true;
        } else if (file && file->partial) {
            std::lock_guard lock(folder_lock());
            if (download_active.load()) {
                left = true;
                continue;
            }
            remove_entry(folder, entry, false);
        } else {
            // Nothing but the installer belongs here.
            remove_entry(folder, entry, true);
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
    if (!folders_itself(updates)) return core::fail(core::path_text(updates) + " is not a folder of its own");
    std::array<std::uint8_t, 16> random{};
    if (auto filled = core::random_bytes(random); !filled) {
        return core::fail(std::move(filled.error()).context("no random name for the installer's folder"));
    }
    const std::filesystem::path folder = updates / core::path_from(core::hex(random));
    auto created = paths::create_private_folder(folder);
    if (!created) return core::fail(std::move(created.error()));
    std::lock_guard lock(made().mutex);
    made().folders.insert_or_assign(folder, std::make_shared<paths::OwnFolder>(std::move(*created)));
    return folder;
}

core::Status seal_update_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(made().mutex);
    const auto found = made().folders.find(folder);
    if (found == made().folders.end()) return core::fail(core::path_text(folder) + " is not held");
    if (auto sealed = paths::seal_folder(*found->second); !sealed) return sealed;
    made().sealed.insert(folder);
    return {};
}

bool is_sealed(const std::filesystem::path& folder) {
    std::lock_guard lock(made().mutex);
    return made().sealed.contains(folder);
}

namespace {

// The folder this run made at `folder`, compared by identity, sealed or not.
std::shared_ptr<paths::OwnFolder> found_by_identity(const std::filesystem::path& folder, bool sealed) {
    const auto id = paths::folder_identity(folder);
    if (!id) return nullptr;
    std::lock_guard lock(made().mutex);
    for (const auto& [path, own] : made().folders) {
        if (own->id() == *id && (!sealed || made().sealed.contains(path))) return own;
    }
    return nullptr;
}

bool made_by_this_run(const std::filesystem::path& folder) { return found_by_identity(folder, false) != nullptr; }

}  // namespace

std::shared_ptr<const paths::OwnFolder> held_update_folder(const std::filesystem::path& folder) {
    return found_by_identity(folder, true);
}

bool made_here(const std::filesystem::path& folder) { return held_update_folder(folder) != nullptr; }

void release_update_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(made().mutex);
    made().folders.erase(folder);
    made().sealed.erase(folder);
}

core::Status remove_update_folder(const std::filesystem::path& folder) {
    std::shared_ptr<paths::OwnFolder> own;
    {
        std::lock_guard lock(made().mutex);
        const auto found = made().folders.find(folder);
        if (found == made().folders.end()) return core::fail(core::path_text(folder) + " is not held");
        own = std::move(found->second);
        made().folders.erase(found);
        made().sealed.erase(folder);
    }
    // The download that made it is the only one to hold it, and it is done with it.
    if (own.use_count() != 1) return core::fail(core::path_text(folder) + " is in use");
    return paths::remove_own_folder(std::move(*own));
}

std::vector<std::filesystem::path> installers_of(const std::filesystem::path& updates, std::string_view version) {
    std::vector<std::filesystem::path> found;
    if (!folders_itself(updates)) return found;
    const auto entries = paths::list_folder_itself(updates);
    if (!entries) return found;
    const paths::Entry installer{setup_name(version), paths::EntryKind::file};
    for (const paths::Entry& entry : *entries) {
        if (!is_update_folder_entry(entry)) continue;
        const std::filesystem::path folder = updates / core::path_from(entry.name);
        const auto inside = paths::list_folder_itself(folder);
        if (inside && std::find(inside->begin(), inside->end(), installer) != inside->end()) {
            found.push_back(folder / core::path_from(installer.name));
        }
    }
    return found;
}

std::filesystem::path updates_dir() { return notes_dir() / "updates"; }

std::string setup_name(std::string_view version) { return std::string(setup_prefix) + std::string(version) + ".exe"; }
std::string part_name(std::string_view version) { return std::string(setup_prefix) + std::string(version) + ".part"; }

void keep_only(const std::filesystem::path& folder, const std::optional<std::string>& keep) {
    if (!folders_itself(folder)) return;
    const auto entries = paths::list_folder_itself(folder);
    if (!entries) return;
    for (const paths::Entry& entry : *entries) {
        if (is_update_folder_entry(entry)) {
            const std::filesystem::path inside = folder / core::path_from(entry.name);
            if (!keep || !holds_version(inside, *keep)) {
                // A folder of this run's making is let go first, so that it can be removed.
                release_update_folder(inside);
                remove_entry(folder, entry, true);
            }
            continue;
        }
        const auto file = setup_file(entry.name);
        if (!file || (keep && file->version == *keep)) continue;
        remove_entry(folder, entry, false);
    }
}

void keep_only(const std::optional<std::string>& keep) { keep_only(updates_dir(), keep); }

void mark_download_active(std::atomic<bool>& download_active) {
    std::lock_guard lock(folder_lock());
    download_active.store(true);
}

void prune_at_start(const std::filesystem::path& folder, const std::atomic<bool>& download_active) {
    if (!folders_itself(folder)) return;
    const auto entries = paths::list_folder_itself(folder);
    if (!entries) return;
    for (const paths::Entry& entry : *entries) {
        if (is_update_folder_entry(entry)) {
            const std::filesystem::path inside = folder / core::path_from(entry.name);
            // A folder this run made is its download's. Any other was made by an earlier run or
            // by something else: nothing in it is ever launched or taken as downloaded (it is
            // fetched again into a fresh folder), so it goes whole, a newer installer in it too,
            // unless a download that may be making its own folder runs meanwhile.
            if (made_by_this_run(inside)) continue;
            {
                std::lock_guard lock(folder_lock());
                if (!download_active.load()) {
                    remove_entry(folder, entry, true);
                    continue;
                }
            }
            prune_update_folder(inside, download_active);
            continue;
        }
        const auto file = setup_file(entry.name);
        if (entry.kind == paths::EntryKind::file && stays_at_start(file)) continue;
        // A partial file goes only while no download runs, and a folder other than an update
        // folder is not the program's to remove.
        if (file && file->partial) {
            std::lock_guard lock(folder_lock());
            if (!download_active.load()) remove_entry(folder, entry, false);
        } else {
            remove_entry(folder, entry, false);
        }
    }
}

void clean_installers(const std::atomic<bool>& download_active) { prune_at_start(updates_dir(), download_active); }

}  // namespace updater
