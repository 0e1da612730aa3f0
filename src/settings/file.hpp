// settings.json: reading it at start-up (leniently for a few keys, strictly elsewhere, with
// the defaults when it cannot be used), the one-time migrations, and writing it through a
// temporary file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "settings/settings.hpp"

namespace settings {

// What reading the file gave, and why it fell back to the defaults when the file exists but
// could not be used. A missing or unreadable file is no failure: that is the first start.
struct Loaded {
    Settings settings;
    std::optional<core::Error> failure;
};

// Reads, migrates and repairs the file without logging. A file that could not be used is
// remembered, so that the next save keeps it as "settings.json.bad" before replacing it.
Loaded read_file(const std::filesystem::path& path);

// The settings of the file, or the defaults; a file that exists but cannot be used is logged
// once under "settings.load". Never fails and never writes.
Settings load(const std::filesystem::path& path);
// The same for the user's own file, settings.json in the roaming data folder.
Settings load();

// Writes the settings to "settings.json.tmp" beside the path (creating the folder when
// missing) and renames it over the path. Saves from different threads take turns.
core::Status save(const std::filesystem::path& path, const Settings& settings);

// The file's text as settings: parsed by the reading rules, migrated and repaired.
core::Result<Settings> parse(std::string_view text);

// The settings as the file's text: two-space indentation, keys in declared order, no newline
// at the end.
std::string to_text(const Settings& settings);

}  // namespace settings
