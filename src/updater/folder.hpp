// The installer folder %LOCALAPPDATA%\Pixelshroud\updates and its two pruning passes: the one
// the update check runs when it knows which version is offered, and the one at start-up.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view setup_prefix = "Pixelshroud-Setup-";

// The installer folder.
std::filesystem::path updates_dir();
// "Pixelshroud-Setup-{version}.exe" and its partial download "Pixelshroud-Setup-{version}.part".
std::string setup_name(std::string_view version);
std::string part_name(std::string_view version);

// Removes from the folder every setup file (.exe or .part) whose version part is not `keep`,
// or every one when `keep` is nothing; other entries and every failure are left alone.
void keep_only(const std::filesystem::path& folder, const std::optional<std::string>& keep);
void keep_only(const std::optional<std::string>& keep);

// Sets the flag that says an installer download is starting, so that a start-up pruning
// running alongside leaves partial downloads alone from then on.
void mark_download_active(std::atomic<bool>& download_active);

// The start-up pruning: removes every entry except installers of versions newer than the
// running one. A partial download is left alone while `download_active` is set: a check can
// start a download while this runs, and the flag is read under the same lock that
// `mark_download_active` sets it under, so no file of a running download is ever removed.
void prune_at_start(const std::filesystem::path& folder, const std::atomic<bool>& download_active);
// The installer clean-up thread's body: the start-up pruning of the installer folder.
void clean_installers(const std::atomic<bool>& download_active);

}  // namespace updater
