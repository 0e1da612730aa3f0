// The installer folder %LOCALAPPDATA%\Pixelshroud\updates and its two pruning passes: the one
// the update check runs when it knows which version is offered, and the one at start-up.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "paths/files.hpp"

namespace updater {

inline constexpr std::string_view setup_prefix = "Pixelshroud-Setup-";

// The installer folder.
std::filesystem::path updates_dir();
// "Pixelshroud-Setup-{version}.exe" and its partial download "Pixelshroud-Setup-{version}.part".
std::string setup_name(std::string_view version);
std::string part_name(std::string_view version);

// Each installer is downloaded into a folder of its own inside the installer folder, named by
// 32 lower-case hexadecimal digits from the system's random source, made with an access list
// of its own (paths::create_private_folder) and held by this process from its creation on, so
// that it can be neither renamed nor removed while the program runs. True for such a name.
bool is_update_folder(std::string_view name);
// Creates and holds a fresh update folder inside `updates`, which must exist and, like the
// folder above it, be a folder itself and no link; fails with the system's error (a random
// name that exists already is such a failure, never reused).
core::Result<std::filesystem::path> create_update_folder(const std::filesystem::path& updates);
// Takes adding files and folders away from the held update folder (paths::seal_folder): done
// once the installer file is made in it, before a byte is downloaded.
core::Status seal_update_folder(const std::filesystem::path& folder);
// Whether the held update folder made at `folder` has been sealed.
bool is_sealed(const std::filesystem::path& folder);
// The update folder at `folder` when it is one that this process made, sealed and still
// holds, compared by file identity, not by name; null otherwise. A folder that anything else
// made, or one put in the place of the folder made, may hold what its maker put there, so an
// installer in it is never taken as already downloaded and never launched.
// The folder stays held for as long as the pointer lives, whatever the prunings let go.
std::shared_ptr<const paths::OwnFolder> held_update_folder(const std::filesystem::path& folder);
bool made_here(const std::filesystem::path& folder);
// Lets the held update folder made at `folder` go (no folder held there: nothing happens).
void release_update_folder(const std::filesystem::path& folder);
// Removes the empty held update folder made at `folder` through its handle and lets it go.
core::Status remove_update_folder(const std::filesystem::path& folder);
// The installers of `version` ("Pixelshroud-Setup-{version}.exe", files themselves, not links)
// in the update folders inside `updates` (folders themselves, not links), in no particular
// order; none when the folder cannot be read or is a link.
std::vector<std::filesystem::path> installers_of(const std::filesystem::path& updates, std::string_view version);

// Removes from the folder every setup file (.exe or .part) whose version part is not `keep`,
// or every one when `keep` is nothing; other entries and every failure are left alone. An
// update folder goes with everything in it unless it holds a setup file of `keep`. Neither
// pruning ever follows a link: a link is removed as a link (or left where the system cannot
// remove it as one), and only an update folder that is a folder itself is looked into.
void keep_only(const std::filesystem::path& folder, const std::optional<std::string>& keep);
void keep_only(const std::optional<std::string>& keep);

// Sets the flag that says an installer download is starting, so that a start-up pruning
// running alongside leaves partial downloads and their folders alone from then on.
void mark_download_active(std::atomic<bool>& download_active);

// The start-up pruning: removes every entry except installers of versions newer than the
// running one, and every update folder that this run did not make, whole: what such a folder
// holds is never launched nor taken as downloaded. A partial download, and an update folder,
// is left alone while `download_active` is set (inside the folder only what no download
// writes goes): a check can start a download while this runs, and the flag is read under the
// same lock that `mark_download_active` sets it under, so nothing of a running download is
// ever removed.
void prune_at_start(const std::filesystem::path& folder, const std::atomic<bool>& download_active);
// The installer clean-up thread's body: the start-up pruning of the installer folder.
void clean_installers(const std::atomic<bool>& download_active);

}  // namespace updater
