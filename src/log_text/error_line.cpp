// The text of an error line: a fixed sentence chosen by the failure's scope, made specific
// only by a display or shortcut name, followed by the codes found in the scrubbed error.
#include <fmt/format.h>

#include <string>

#include "log_text/process_scrub.hpp"
#include "log_text/text.hpp"

namespace logs::text {
namespace {

// Pairs a scope with a sentence that is copied out as it stands, with no placeholder filled in.
struct Message {
    std::string_view scope;
    std::string_view text;
};

// Scopes are matched whole, not by prefix, so "engine.boot" and "engine.boot.monitors" need
// separate entries and their order doesn't matter. A scope missing here and from the cases in
// message() gets the general sentence.
constexpr Message messages[] = {
    {"audio", "Sound failed"},
    {"filters.exclude_from_capture",
     "Windows would not hide the screen filters from screen capture"},
    {"engine.reverse_off_save", "Couldn't save the settings after turning reverse mode off"},
    {"engine.boot", "Detection couldn't start"},
    {"engine.reload_models", "Couldn't reload detection"},
    {"engine.boot.monitors", "Couldn't list the displays at start"},
    {"engine.watch_layout", "Stopped watching for display changes"},
    {"engine.auto_reload", "Reloading detection failed"},
    {"capture.gpu_downscale_unavailable", "Screen scaling on the graphics card is unavailable"},
    {"overlay.exclude_from_capture",
     "Windows would not hide the censor window from screen capture"},
    {"panic", "Pixelshroud ran into an unexpected problem"},
    {"main", "Pixelshroud stopped because of an error"},
    {"main.dll_directories", "Couldn't apply a Windows security setting at start"},
    {"main.image_load_policy", "Couldn't apply a Windows loading setting at start"},
    {"settings.load", "Couldn't read the settings, so the defaults were used"},
    {"shell.tray", "The tray icon failed"},
    {"shell.token", "Couldn't read this app's Windows permissions"},
    {"update.attempt", "Couldn't note which update was being installed"},
    {"update.marker", "Couldn't note the update for testing"},
    {"update.failure", "Couldn't note that an update didn't finish installing"},
    {"ui.save_settings", "Couldn't save the settings"},
    {"ui.autostart", "Couldn't change the start with Windows setting"},
    {"ui.window_rebuild",
     "Couldn't reopen the window after the graphics card reset, so it is being tried again"},
    {"scan.face_landmarks", "Finding eyes and mouths failed"},
    {"scan.faces", "Reading faces for the Eyes and Mouth bars failed"},
    {"scan.held_faces",
     "Looking for a covered face failed, so its face censor is held only as long as usual"},
    {"models.face_mesh",
     "Couldn't load the face mesh model, so Eyes and Mouth bars are placed less exactly"},
    {"models.face_finder",
     "Couldn't load the whole-screen face finder, so Eyes and Mouth bars go only on faces the "
     "body-part model finds"},
    {"scan.face_finder", "The face finder picked for testing failed, so NudeNet's faces were used"},
    {"session.build.directml", "GPU acceleration couldn't start, so the processor was used"},
    {"ui.previews", "Couldn't draw the style previews"},
};

// Scopes about one display name it in their sentence.
struct DisplayMessage {
    std::string_view scope;
    // The fmt type checks each sentence at compile time against the one string argument it is
    // given, the result of display().
    fmt::format_string<std::string> format;
};

// Searched before the fixed messages, so a scope listed in both tables would take its sentence
// from here.
constexpr DisplayMessage display_messages[] = {
    {"worker", "Censoring stopped unexpectedly on {} and is restarting"},
    {"worker.scan", "Detection failed on {}"},
    {"worker.capture", "Couldn't capture {}"},
    {"worker.read_half", "Couldn't read the screen image of {}"},
    {"worker.scan_stuck", "Detection stopped answering on {}"},
    {"worker.capture_refused", "Windows keeps refusing screen capture on {}"},
    {"filters.draw", "Couldn't draw the screen filters on {}"},
    {"filters.not_excluded", "Windows would not hide the screen filter on {} from screen capture"},
};

// Reads a string member without throwing: absent fields, a non-object, a missing name and a value
// of another type all give an empty view. The result points into `fields`, so it must not outlive
// them.
std::string_view string_member(const std::optional<Json>& fields, const char* name) {
    if (!fields || !fields->is_object()) return {};
    const auto it = fields->find(name);
    if (it == fields->end() || !it->is_string()) return {};
    // The reference matters: a string returned by value would be a temporary, and the view would
    // dangle.
    return it->get_ref<const std::string&>();
}

// Picks the sentence by exact scope. For "worker.scan" with a monitor of "DISPLAY2" it gives
// "Detection failed on display 2"; without a usable monitor the same scope reads "Detection failed
// on a display". The fields must already be cleaned, because a shortcut name is written as it
// stands.
std::string message(std::string_view scope, const std::optional<Json>& fields) {
    const auto monitor = string_member(fields, "monitor");
    for (const auto& entry : display_messages) {
        if (entry.scope == scope) return fmt::format(entry.format, display(monitor));
    }
    if (scope == "filters.create") {
        // A failure that concerns no one display in particular is marked "all".
        if (monitor == "all") return "Couldn't create the screen filters";
        // A missing monitor isn't taken as "all": it ends here and reads "on a display".
        return fmt::format("Couldn't create the screen filters on {}", display(monitor));
    }
    // Unlike a monitor, which is cut down to its number, the shortcut's name goes into the
    // sentence whole. Without one the line reads "Couldn't register the keyboard shortcut".
    if (scope == "shell.hotkey") {
        const auto hotkey = string_member(fields, "hotkey");
        return fmt::format("Couldn't register the {} shortcut",
                           hotkey.empty() ? "keyboard" : hotkey);
    }
    for (const auto& entry : messages) {
        if (entry.scope == scope) return std::string(entry.text);
    }
    // The scope itself is not written, so an unlisted one shows up only as this sentence, with any
    // codes added by the caller.
    return "Something went wrong";
}

}  // namespace

std::string error_line(std::string_view scope, std::string_view debug_text,
                       const std::optional<Json>& fields) {
    // Differs from error_line_with only in using the scrub that process_scrub() supplies.
    return error_line_with(detail::process_scrub(), scope, debug_text, fields);
}

// Builds the line from two separate sources: the scope and cleaned fields choose the sentence, and
// the scrubbed error text gives nothing but its codes.
std::string error_line_with(const Scrub& scrub, std::string_view scope, std::string_view debug_text,
                            const std::optional<Json>& fields) {
    // Scrubbing comes before the search for codes, so codes are drawn only from text that has been
    // through it. The string is a named local because the view below points into it. Without a
    // backtrace marker, find gives npos and the whole text is searched.
    const std::string scrubbed = redact_with(scrub, debug_text);
    // A backtrace names functions and addresses, not the failure; its numbers are no codes.
    const std::string_view cause =
        std::string_view(scrubbed).substr(0, scrubbed.find("\n\nStack backtrace:"));
    // Stays empty when no fields were given, which string_member treats like a missing member. It
    // also has to live until message() returns, as the views taken there point into it.
    std::optional<Json> cleaned;
    if (fields) cleaned = clean_with(scrub, *fields);
    // codes() brings its own leading space and brackets, or nothing at all. For "settings.load"
    // with "os error 5" in the scrubbed text, the line ends in "were used (Windows error 5)".
    return message(scope, cleaned) + codes(cause);
}

}  // namespace logs::text
