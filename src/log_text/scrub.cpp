// The process's scrub data, read once from the environment and the program folder, and the
// cleaning of event fields that every string of them passes through.
#include <cstddef>

#include "core/env.hpp"
#include "core/strings.hpp"
#include "log_text/process_scrub.hpp"
#include "log_text/text.hpp"
#include "paths/paths.hpp"

namespace logs {
namespace {

// Longer field strings are cut, so that a stray dump of data cannot fill the log.
constexpr std::size_t field_limit = 300;

void add_pair(Scrub& scrub, std::string_view variable, std::string replacement) {
    auto value = core::get_env_unicode(variable);
    if (!value || core::is_blank(*value)) return;
    scrub.pairs.emplace_back(std::move(*value), std::move(replacement));
}

}  // namespace

namespace detail {

const Scrub& process_scrub() {
    // The environment is not read again after the first use, so every line of a run is
    // scrubbed alike.
    static const Scrub scrub = Scrub::from_env();
    return scrub;
}

}  // namespace detail

Scrub Scrub::from_env() {
    Scrub scrub;
    add_pair(scrub, "USERNAME", "<user>");
    add_pair(scrub, "COMPUTERNAME", "<computer>");
    const auto dir = paths::exe_dir();
    if (dir.is_absolute()) scrub.app_dir = core::path_text(dir);
    return scrub;
}

std::string redact(std::string_view text) { return redact_with(detail::process_scrub(), text); }

Json clean(Json value) { return clean_with(detail::process_scrub(), std::move(value)); }

Json clean_with(const Scrub& scrub, Json value) {
    if (value.is_string()) {
        std::string text = redact_with(scrub, value.get_ref<const std::string&>());
        if (core::char_count(text) > field_limit) {
            text = std::string(core::first_chars(text, field_limit)) + "...";
        }
        return text;
    }
    if (value.is_array() || value.is_object()) {
        // Iterating by value reference keeps object keys exactly as they were.
        for (auto& member : value) member = clean_with(scrub, std::move(member));
    }
    return value;
}

}  // namespace logs
