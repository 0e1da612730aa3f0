// Settling the note files at start-up.
#include "updater/startup.hpp"

#include "log/log.hpp"
#include "paths/files.hpp"
#include "paths/paths.hpp"
#include "update/offer/version.hpp"
#include "updater/notes.hpp"

namespace updater {

// The attempt note is settled first, then the through note, then the old marks; the steps share no
// data.
StartNotes settle_notes(const std::filesystem::path& dir, std::optional<std::string_view> update_stopped,
                        update::Channel channel) {
    StartNotes notes;
    const std::filesystem::path attempt_path = dir / attempt_file;
    if (const auto text = paths::read_user_file(attempt_path)) {
        const std::optional<Attempt> attempt = read_attempt(*text);
        if (!attempt || !update::is_newer(attempt->version)) {
            // Torn, finished or obsolete.
            (void)paths::remove_file(attempt_path);
        } else {
            // A failure already noted is skipped on ordinary restarts, so an earlier specific
            // reason is not overwritten with "unknown".
            if (update_stopped || !attempt->noted) {
                std::string_view reason = "unknown";
                // Just these two texts pass through as reasons. Any other value of
                // `update_stopped` still causes a new note, but with "unknown".
                if (update_stopped && (*update_stopped == "stopped_installing" || *update_stopped == "app_did_not_close")) {
                    reason = *update_stopped;
                }
                // The failure is written before the attempt is marked. A crash between the two
                // leaves `noted` false, and the next start notes the failure again rather than
                // losing it.
                note_failure(dir / failure_file, attempt->version, reason);
                write_attempt(attempt_path, Attempt{attempt->version, true});
            }
            // Set even when the failure was noted earlier.
            notes.unfinished = attempt->version;
        }
    }

    const std::filesystem::path through_path = dir / through_file;
    if (const auto text = paths::read_user_file(through_path)) {
        std::optional<std::string> sha256;
        // On any other channel `sha256` stays empty, which sends the file to removal below.
        if (channel == update::Channel::Testers) sha256 = through_for(*text);
        if (sha256) {
            logs::event("update.through_app", {{"reported", true}});
            notes.via_installer = std::move(sha256);
        } else {
            (void)paths::remove_file(through_path);
        }
    }
    for (const std::string_view old : old_highest_files) (void)paths::remove_file(dir / old);
    return notes;
}

}  // namespace updater
