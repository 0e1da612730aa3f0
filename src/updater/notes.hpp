// The three small note files that carry what the updater knew across the restart an update
// causes, in the program's local data folder. Each is written whole to a temporary file that is
// then renamed over the note, so a crash mid-write leaves the old note or the new one, never a
// torn mix. Readers turn every problem into the absence of a record.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace updater {

inline constexpr std::string_view attempt_file = "update-attempt.json";
inline constexpr std::string_view failure_file = "update-failure.json";
inline constexpr std::string_view through_file = "updated-through.json";
// Marks of the highest version offered so far, which earlier builds kept and refused lower
// offers by, so that a withdrawn release was refused for good. Nothing reads them any more;
// the start-up removes them.
inline constexpr std::string_view old_highest_files[] = {"update-highest-offer.json",
                                                        "update-highest-offer-testers.json"};

// update-attempt.json: an install of this version was started; `noted` once its failure was
// written to update-failure.json.
struct Attempt {
    std::string version;
    bool noted = false;
    friend bool operator==(const Attempt&, const Attempt&) = default;
};

// update-failure.json: the last update of this version failed for this reason.
struct Failure {
    std::string version;
    std::string why;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// updated-through.json (testers channel): the installer with this SHA-256 is being installed to
// reach this version.
struct Through {
    std::string version;
    std::string sha256;
    friend bool operator==(const Through&, const Through&) = default;
};

// The folder of the notes: %LOCALAPPDATA%\Pixelshroud.
std::filesystem::path notes_dir();

// True exactly for the seven failure reasons (byte for byte).
bool is_reason(std::string_view text);

// Writes the note; a failure is logged as "update.attempt", the caller is not told.
void write_attempt(const std::filesystem::path& path, const Attempt& attempt);
// Writes {version, why}, with "unknown" for a reason `is_reason` refuses; a failure is logged as
// "update.failure".
void note_failure(const std::filesystem::path& path, std::string_view version, std::string_view reason);
// Writes updated-through.json; the caller (the updater) logs a failure under its own key.
core::Status write_through(const std::filesystem::path& path, const Through& through);

// The note's text as a record, by the lenient typed reading: unknown keys ignored, a repeated or
// missing key (but "noted") or a wrong type refused, the array form accepted.
std::optional<Attempt> read_attempt(std::string_view text);
// update-failure.json read from disk; nothing unless its version is dot-separated groups of
// ASCII digits and its reason one of the seven.
std::optional<Failure> read_failure(const std::filesystem::path& path);
// The SHA-256 that updated-through.json's text records for the running version: 64 lower-case
// hexadecimal digits and the version exactly "1.0.12"; nothing otherwise.
std::optional<std::string> through_for(std::string_view text);

}  // namespace updater
