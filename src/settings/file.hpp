// settings.json: reading it at start-up (leniently for a few keys, strictly elsewhere, with
// the defaults when it cannot be used), the one-time migrations, and writing it through a
// temporary file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "settings/settings.hpp"

namespace settings {

// What reading the file gave, and why it fell back to the defaults when a file is there but
// could not be used: it cannot be read, is not UTF-8, is too large or does not parse. No file
// (or a folder) at the path is no failure: that is the first start.
struct Loaded {
    Settings settings;
    std::optional<core::Error> failure;
    // With a failure: the kept copy the file becomes when a save replaces it, as the folder
    // stands now (none when the folder cannot be listed).
    std::optional<std::filesystem::path> kept_as;
};

// How many kept copies of unusable files stay beside the settings file; a save that keeps
// one more removes the oldest.
inline constexpr std::size_t max_kept_copies = 5;

// The name the next kept copy of the file at the path takes: "settings.json.bad" when no copy
// is there, otherwise "settings.json.bad.{n}" with n one past the highest copy number in the
// folder (settings.json.bad counting as 1). None when the folder cannot be listed.
std::optional<std::filesystem::path> next_kept_copy(const std::filesystem::path& path);

// Reads, migrates and repairs the file without logging.
Loaded read_file(const std::filesystem::path& path);

// The settings of the file, or the defaults; a file that is there but cannot be used is logged
// once under "settings.load", with the kept copy it becomes in the field "kept_as". Never
// fails and never writes.
Settings load(const std::filesystem::path& path);
// The same for the user's own file, settings.json in the roaming data folder.
Settings load();

// Writes the settings that `current` gives to "settings.json.tmp" beside the path (creating
// the folder when missing) and renames it over the path. Saves from different threads take
// turns, and `current` is called only once this save has its turn, so that settings shared by
// several writers are written as they are then, never older than what an earlier save wrote;
// `current` must not save itself. A file at the path that read_file could not use (the user's
// text, readable or not) is moved aside to the next kept copy first (`next_kept_copy`; an
// existing copy is never overwritten, and only the oldest copies beyond `max_kept_copies` are
// removed), and is not replaced when that fails.
core::Status save(const std::filesystem::path& path, const std::function<Settings()>& current);
// The same for a copy of the settings that is the caller's alone.
core::Status save(const std::filesystem::path& path, const Settings& settings);

// The file's text as settings: parsed by the reading rules, migrated and repaired.
core::Result<Settings> parse(std::string_view text);

// The settings as the file's text: two-space indentation, keys in declared order, no newline
// at the end.
std::string to_text(const Settings& settings);

}  // namespace settings
