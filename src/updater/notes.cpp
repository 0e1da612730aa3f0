// Writing and reading the note files.
#include "updater/notes.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/strings.hpp"
#include "log/log.hpp"
#include "paths/files.hpp"
#include "paths/paths.hpp"
#include "update/offer/strict_json.hpp"
#include "update/offer/version.hpp"

namespace updater {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// The closed set of values for a failure note's "why", used in both directions: note_failure
// writes anything outside it as "unknown", and read_failure rejects a note that carries anything
// else. The array size must match the list, since a spare element would be an empty text that
// is_reason accepts.
constexpr std::array<std::string_view, 7> reasons = {"unknown",          "not_held",          "path_refused",
                                                      "check_failed",     "setup_did_not_start", "app_did_not_close",
                                                      "stopped_installing"};

// Writes the note through "<name>.tmp" and a rename over the note.
core::Status write_note(const std::filesystem::path& path, const Ordered& record) {
    // Invalid UTF-8 in a value is replaced by U+FFFD here; with the default handler, dump would
    // throw instead.
    const std::string text = record.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    if (auto written = paths::write_file(temporary, text); !written) {
        (void)paths::remove_file(temporary);
        return core::fail(std::move(written.error()).context("writing {}", core::path_text(temporary)));
    }
    // Until this call only the temporary file has been written, so a failed write leaves the
    // previous note as it was.
    if (auto replaced = paths::replace_file(temporary, path); !replaced) {
        (void)paths::remove_file(temporary);
        return core::fail(std::move(replaced.error()).context("replacing {}", core::path_text(path)));
    }
    return {};
}

// A record's members by key, or by position in an array of `min` to `max` values.
struct Members {
    // Borrowed, not owned: the parsed value must outlive this, which is why callers keep it in a
    // local of their own.
    const Json* json;
    bool array;
    const Json* at(std::string_view key, std::size_t index) const {
        // The key plays no part in an array. For ["1.2.3"], index 1 is past the end and gives
        // null, just as a missing key does in an object.
        if (array) return index < json->size() ? &(*json)[index] : nullptr;
        const auto it = json->find(key);
        return it == json->end() ? nullptr : &*it;
    }
};

std::optional<Json> parsed(std::string_view text) {
    auto json = update::parse_strict(text);
    if (!json) return std::nullopt;
    return std::move(*json);
}

// The bounds apply to arrays only. With 2 and 2, an array of three values is refused, while an
// object with three members passes and a missing member only shows up later as null from
// Members::at.
std::optional<Members> members(const Json& json, std::size_t min, std::size_t max) {
    if (json.is_object()) return Members{&json, false};
    if (json.is_array() && json.size() >= min && json.size() <= max) return Members{&json, true};
    return std::nullopt;
}

// A missing value and one of another type give the same empty result; a number is not converted to
// text.
std::optional<std::string> text_at(const Members& m, std::string_view key, std::size_t index) {
    const Json* value = m.at(key, index);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Two required text members, as both Failure and Through have.
std::optional<std::pair<std::string, std::string>> two_texts(std::string_view text, std::string_view first,
                                                             std::string_view second) {
    const std::optional<Json> json = parsed(text);
    if (!json) return std::nullopt;
    const auto m = members(*json, 2, 2);
    if (!m) return std::nullopt;
    // The order matters for arrays: `first` is read from position 0 and `second` from position 1,
    // matching the order in which the writers assign them.
    auto a = text_at(*m, first, 0);
    auto b = text_at(*m, second, 1);
    if (!a || !b) return std::nullopt;
    return std::pair{std::move(*a), std::move(*b)};
}

// Accepts digits in groups separated by single dots. Starting with an empty group refuses a
// leading dot, and the final check refuses a trailing one: "7" and "1.2.3" pass, ".1", "1..2" and
// "1." do not. Neither the number of groups nor their length is limited.
bool is_digit_groups(std::string_view version) {
    if (version.empty()) return false;
    bool group_empty = true;
    for (const char c : version) {
        if (c == '.') {
            if (group_empty) return false;
            group_empty = true;
        } else if (c >= '0' && c <= '9') {
            group_empty = false;
        } else {
            return false;
        }
    }
    return !group_empty;
}

}  // namespace

std::filesystem::path notes_dir() { return paths::env_dir("LOCALAPPDATA"); }

bool is_reason(std::string_view text) {
    for (const std::string_view reason : reasons) {
        if (text == reason) return true;
    }
    return false;
}

void write_attempt(const std::filesystem::path& path, const Attempt& attempt) {
    Ordered record;
    // Ordered keeps the members in the order assigned; plain Json would sort them by key and put
    // "noted" first.
    record["version"] = attempt.version;
    record["noted"] = attempt.noted;
    // A failed write is only logged, so the caller carries on without knowing that the note is
    // absent or out of date.
    if (auto written = write_note(path, record); !written) logs::error("update.attempt", written.error());
}

void note_failure(const std::filesystem::path& path, std::string_view version, std::string_view reason) {
    Ordered record;
    record["version"] = std::string(version);
    record["why"] = std::string(is_reason(reason) ? reason : "unknown");
    if (auto written = write_note(path, record); !written) logs::error("update.failure", written.error());
}

// Unlike the other two writers, this one hands the failure back, and start logs it.
core::Status write_through(const std::filesystem::path& path, const Through& through) {
    Ordered record;
    record["version"] = through.version;
    record["sha256"] = through.sha256;
    return write_note(path, record);
}

std::optional<Attempt> read_attempt(std::string_view text) {
    const std::optional<Json> json = parsed(text);
    if (!json) return std::nullopt;
    const auto m = members(*json, 1, 2);
    if (!m) return std::nullopt;
    Attempt attempt;
    auto version = text_at(*m, "version", 0);
    if (!version) return std::nullopt;
    attempt.version = std::move(*version);
    // "noted" may be absent, and Attempt's own initial value then stands. When present it must be
    // a boolean: even an explicit null refuses the whole note.
    if (const Json* noted = m->at("noted", 1)) {
        if (!noted->is_boolean()) return std::nullopt;
        attempt.noted = noted->get<bool>();
    }
    return attempt;
}

std::optional<Failure> read_failure(const std::filesystem::path& path) {
    const auto text = paths::read_user_file(path);
    if (!text) return std::nullopt;
    auto fields = two_texts(*text, "version", "why");
    // The version is checked here and not in note_failure, so a note written with a version such
    // as "1.2-beta" is never read back.
    if (!fields || !is_digit_groups(fields->first) || !is_reason(fields->second)) return std::nullopt;
    return Failure{std::move(fields->first), std::move(fields->second)};
}

// Gives the hash only when the note names the running version, so a note for an update that did
// not take effect yields nothing. The hash must be exactly 64 lower-case hexadecimal digits; upper
// case is refused, not converted.
std::optional<std::string> through_for(std::string_view text) {
    auto fields = two_texts(text, "version", "sha256");
    if (!fields || fields->first != update::running_version || fields->second.size() != 64) return std::nullopt;
    for (const char c : fields->second) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return std::move(fields->second);
}

}  // namespace updater
