// The texts of the diagnostic log: redaction of personal data, the error lines with their
// scope messages and codes, the event sentences and the stamp recognised by the trimmer.
// Everything here is a pure function of its arguments (and of the process's scrub data).
//
// The namespace is `logs` rather than `log`, which would clash with the C library's log
// function.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace logs {

using Json = nlohmann::json;

// The process-wide redaction data, built once from the environment and the program folder.
struct Scrub {
    // (value, replacement): the user's name with "<user>", then the computer's name with
    // "<computer>", each only when its variable is set and not blank.
    std::vector<std::pair<std::string, std::string>> pairs;
    // The program's folder as text, when it is absolute.
    std::optional<std::string> app_dir;

    static Scrub from_env();
};

// The scrubbed copy of a text (paths, ids, user and computer names), using the process's
// scrub data, built on first use.
std::string redact(std::string_view text);
// The same with the given scrub data (tests name their own program folder and user).
std::string redact_with(const Scrub& scrub, std::string_view text);

// Every string of the value, at any depth, redacted and cut to 300 characters plus "...".
Json clean(Json value);
Json clean_with(const Scrub& scrub, Json value);

namespace text {

// " (code, code, code)" with up to three error codes found in the text, or "".
std::string codes(std::string_view text);
// "display N" from a device name such as \\.\DISPLAY2, or "a display".
std::string display(std::string_view name);

// The text of an error line: the scope's message (formatted with the "monitor" or "hotkey"
// field where the scope has a formatted message) followed by the codes of the redacted debug
// text, cut before "\n\nStack backtrace:".
std::string error_line(std::string_view scope, std::string_view debug_text,
                       const std::optional<Json>& fields);
std::string error_line_with(const Scrub& scrub, std::string_view scope,
                            std::string_view debug_text, const std::optional<Json>& fields);

// The sentence of an event, from its key and its already cleaned fields.
std::string event_line(std::string_view key, const Json& fields);

// The renderers of the three structured events.
std::string summary(const Json& fields);
std::string displays(const Json& fields);
std::string fault(std::string_view code);

// Finds the rightmost "YYYY-MM-DD HH:MM:SS UTC  " in a log line: the 19-character time and
// the text after the 25 characters, or nothing.
std::optional<std::pair<std::string, std::string>> split_line(std::string_view line);

}  // namespace text
}  // namespace logs
