// The sentence of each event key. Only the fields named here ever reach the log; anything
// else an event carries is dropped with it.
#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "log_text/fields.hpp"
#include "log_text/text.hpp"

namespace logs::text {
namespace {

using detail::hardware;
using detail::member;
using detail::number_field;
using detail::number_text;
using detail::text_field;

// Only the digits after the last "DISPLAY" in the monitor's name are written; a name without them
// becomes "a display".
std::string display_name(const Json& fields) { return display(text_field(fields, "monitor")); }

// For values written as they are; those needing a set number of decimals go from number_field
// straight to fmt.
std::string number(const Json& fields, const char* name) {
    return number_text(number_field(fields, name));
}

// " build N" for a Windows build number; anything but a whole, non-negative number (a
// failed registry read logs null or -1) is left out.
std::string build_text(const Json& fields) {
    const Json* build = member(fields, "windows_build");
    if (build == nullptr) return {};
    // Tested first because the JSON library also counts unsigned values as integers, and one above
    // the signed range would be misread by the signed branch below.
    if (build->is_number_unsigned()) return fmt::format(" build {}", build->get<std::uint64_t>());
    // A non-negative number stored from a signed C++ integer arrives here, not in the unsigned
    // case.
    if (build->is_number_integer() && build->get<std::int64_t>() >= 0) {
        return fmt::format(" build {}", build->get<std::int64_t>());
    }
    return {};
}

// Lists the fault codes in their order, each through fault(), as a tail for the statistics line. A
// missing or non-array member adds nothing, and elements that aren't strings are skipped.
std::string problems_text(const Json& fields) {
    const Json* faults = member(fields, "faults");
    if (faults == nullptr || !faults->is_array()) return {};
    std::string joined;
    for (const auto& code : *faults) {
        if (!code.is_string()) continue;
        // Goes by the text so far, not the position, so a skipped first element leaves no stray
        // comma.
        if (!joined.empty()) joined += ", ";
        joined += fault(code.get_ref<const std::string&>());
    }
    return joined.empty() ? std::string() : "; problems: " + joined;
}

// Only a JSON true counts: a missing member, 1 or "true" all read as false. The type is checked
// before get<bool>, which throws on other types.
bool is_true(const Json& fields, const char* name) {
    const Json* value = member(fields, name);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

// Keys are compared whole, and each branch names the fields it reads. Free text such as "error" or
// "cause" goes through codes(), so only recognised codes from it are written.
std::string event_line(std::string_view key, const Json& fields) {
    const auto hardware_text = [&] { return hardware(text_field(fields, "provider")); };
    if (key == "app.started") {
        return fmt::format("Started Pixelshroud {} on Windows{}", text_field(fields, "version"),
                           build_text(fields));
    }
    if (key == "app.summary") return summary(fields);
    // The opening words are more than wording: trimmed() looks for "Daily summary" at the start of
    // a line's text and holds such lines to the 30-day limit alone. Changing them would let these
    // lines stay as long as ordinary ones during a long run.
    if (key == "worker.stats") {
        return fmt::format(
            "Daily summary, {}: {:.1f} frames a second, {:.1f} scans a second, {:.0f} ms per "
            "scan, {:.0f} ms between scans{}",
            display_name(fields), number_field(fields, "fps"), number_field(fields, "scans_per_s"),
            number_field(fields, "scan_ms"), number_field(fields, "scan_interval_ms"),
            problems_text(fields));
    }
    if (key == "models.loaded") {
        return fmt::format("Detection ready in {} ms using {}", number(fields, "ms"),
                           hardware_text());
    }
    if (key == "engine.started") {
        // Held as a number to choose the ending: 1 gives "display", while 0 and 2 give "displays".
        const double monitors = number_field(fields, "monitors");
        return fmt::format("Censoring started on {} display{} using {}", number_text(monitors),
                           monitors == 1 ? "" : "s", hardware_text());
    }
    if (key == "monitors.found") return displays(fields);
    if (key == "audio.restarting") return "Sound stopped responding and is restarting";
    // The wait is logged in milliseconds and shown in whole seconds: 30000 reads "in 30 seconds",
    // and 400 rounds to "in 0 seconds".
    if (key == "worker.restarting") {
        return fmt::format("Restarting {} after it stopped working (try {}, in {:.0f} seconds){}",
                           display_name(fields), number(fields, "attempt"),
                           number_field(fields, "wait_ms") / 1000,
                           codes(text_field(fields, "error")));
    }
    // A missing or non-boolean "gpu" reads as "off".
    if (key == "models.auto_reload") {
        return fmt::format(
            "Detection stopped working and is reloading (try {}, GPU acceleration {}){}",
            number(fields, "attempt"), is_true(fields, "gpu") ? "on" : "off",
            codes(text_field(fields, "cause")));
    }
    if (key == "filters.restarting")
        return "Screen filters stopped unexpectedly and are restarting";
    if (key == "update.through_app") return "Started after an update through the app";
    if (key == "ui.no_window_handle") return "Couldn't get the main window from Windows";
    if (key == "overlay.not_excluded") {
        return fmt::format("Windows would not hide the censor window on {} from screen capture",
                           display_name(fields));
    }
    if (key == "shell.tray_add_failed") return "Couldn't add the tray icon";
    if (key == "shell.instance_unproven") {
        return "Couldn't confirm this was the only copy of Pixelshroud running, so started anyway";
    }
    if (key == "monitors.manager_restarting") {
        return "Display handling stopped unexpectedly and is restarting";
    }
    if (key == "shell.frame_subclass_failed") return "Couldn't set up the window's frame";
    // Neither the unknown key nor its fields are written, so a new event needs its own branch to
    // be told apart in the log.
    return "Something unexpected happened";
}

}  // namespace logs::text
