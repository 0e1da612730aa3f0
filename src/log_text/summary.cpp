// The renderers of the three events whose fields need more than one sentence: the daily
// summary, the list of displays found and the names of a display's problems.
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "log_text/fields.hpp"
#include "log_text/text.hpp"

namespace logs::text {
namespace {

using detail::hardware;
using detail::member;
using detail::number_field;
using detail::number_text;
using detail::text_field;

// A missing member and one that is not an object both give null, so the summary leaves that part
// out. An empty object still counts as present and is worded by the part's own fallback. The
// pointer refers into `fields`, so it must not outlive it.
const Json* object_field(const Json& fields, const char* name) {
    const Json* value = member(fields, name);
    return value != nullptr && value->is_object() ? value : nullptr;
}

// A missing or non-string outcome reads as empty text, matches none of the codes and ends as
// "updates unknown", like a code not listed here.
std::string update_part(const Json& update) {
    const auto outcome = text_field(update, "outcome");
    if (outcome == "could_not_ask") return "couldn't check for updates";
    if (outcome == "up_to_date") return "up to date";
    if (outcome == "newer") return "a newer version is available";
    return "updates unknown";
}

// Anything other than the three outcomes named here, a missing one included, is worded as a failed
// download. `codes` adds its bracketed list only when the error text holds codes, so the sentence
// also stands without one.
std::string download_part(const Json& download) {
    const auto outcome = text_field(download, "outcome");
    if (outcome == "ready") {
        // A size that is missing or not a number prints as "0 MB"; 2.5 prints as "2.5 MB".
        return fmt::format("update downloaded ({} MB)", number_text(number_field(download, "mb")));
    }
    if (outcome == "rejected") {
        return "the downloaded update failed its checks" + codes(text_field(download, "error"));
    }
    if (outcome == "superseded") return "update downloaded but no longer offered, so set aside";
    if (outcome == "already_here") return "update already downloaded";
    return "update download failed" + codes(text_field(download, "error"));
}

// One row of the table below: `why` is the code compared with the event's field, the other two
// fill the sentence. The views point at string literals, so they stay valid for the whole run.
struct InstallWhy {
    std::string_view why;
    std::string_view phrase;
    std::string_view reason;
};

constexpr std::string_view not_started = "didn't start installing";
constexpr std::string_view not_finished = "didn't finish installing";

constexpr InstallWhy install_whys[] = {
    {"not_held", not_started, "the downloaded installer couldn't be opened"},
    {"path_refused", not_started, "the app won't start an installer from that folder path"},
    {"check_failed", not_started,
     "the downloaded installer didn't pass its last check of size, fingerprint and signature, "
     "which needs the network"},
    {"setup_did_not_start", not_started, "Windows wouldn't start the installer"},
    {"app_did_not_close", not_finished, "the app didn't close in time"},
    {"stopped_installing", not_finished, "it stopped while installing"},
};

// The phrase and reason start as the fallback and are replaced only by a matching row, so an
// unlisted code with version 1.2 gives "the update to 1.2 didn't finish installing (reason
// unknown)".
std::string install_part(const Json& install) {
    const auto why = text_field(install, "why");
    std::string_view phrase = not_finished;
    std::string_view reason = "reason unknown";
    for (const auto& entry : install_whys) {
        if (entry.why == why) {
            phrase = entry.phrase;
            reason = entry.reason;
        }
    }
    return fmt::format("the update to {} {} ({})", text_field(install, "version"), phrase, reason);
}

// A true `cpu` decides alone, whatever `provider` says. The boolean check must come before
// `get<bool>`, which throws on other JSON types.
std::string detection_part(const Json& fields) {
    const Json* cpu = member(fields, "cpu");
    if (cpu != nullptr && cpu->is_boolean() && cpu->get<bool>()) {
        return "detection on the processor, without GPU acceleration";
    }
    const auto provider = text_field(fields, "provider");
    if (provider.empty()) return "detection not loaded yet";
    return fmt::format("detection on {}", hardware(provider));
}

}  // namespace

// The parts keep a fixed order, and version and detection are present in every summary. Version
// "1.2", an update outcome "up_to_date" and a true `cpu` give "Daily summary: version 1.2; up to
// date; detection on the processor, without GPU acceleration".
std::string summary(const Json& fields) {
    std::vector<std::string> parts;
    parts.push_back(fmt::format("version {}", text_field(fields, "version")));
    if (const Json* update = object_field(fields, "update")) parts.push_back(update_part(*update));
    if (const Json* download = object_field(fields, "download")) {
        parts.push_back(download_part(*download));
    }
    if (const Json* install = object_field(fields, "install")) {
        parts.push_back(install_part(*install));
    }
    parts.push_back(detection_part(fields));
    // Only an explicit false adds the warning; a missing or non-boolean value adds nothing.
    const Json* pinned = member(fields, "pinned");
    if (pinned != nullptr && pinned->is_boolean() && !pinned->get<bool>()) {
        parts.push_back(
            "the connection was not the usual secure one (security software or a proxy may be "
            "in the way)");
    }
    // The trimmer keeps lines starting "Daily summary" longer than ordinary ones.
    return fmt::format("Daily summary: {}", fmt::join(parts, "; "));
}

// Each array element adds one item, even one that is not an object, so the printed count equals
// the array's length. Without an array the line reads "Displays found: 0 ()".
std::string displays(const Json& fields) {
    std::vector<std::string> items;
    if (const Json* monitors = member(fields, "monitors");
        monitors != nullptr && monitors->is_array()) {
        for (const auto& monitor : *monitors) {
            std::string rotated;
            const Json* turns = member(monitor, "turns");
            if (turns != nullptr && turns->is_number()) {
                const double quarter_turns = turns->get<double>();
                // Only positive whole turns are shown: 3 gives ", rotated 270 degrees", while 0,
                // -1 and 1.5 give nothing. Infinity equals its own floor, so the finite check is
                // what keeps it out.
                if (std::isfinite(quarter_turns) && quarter_turns > 0 &&
                    quarter_turns == std::floor(quarter_turns)) {
                    rotated = fmt::format(", rotated {} degrees", number_text(quarter_turns * 90));
                }
            }
            items.push_back(fmt::format("{}, {}{}", display(text_field(monitor, "name")),
                                        text_field(monitor, "detail"), rotated));
        }
    }
    return fmt::format("Displays found: {} ({})", items.size(), fmt::join(items, "; "));
}

// Codes are matched exactly, case included; an empty or unlisted one becomes "another problem".
std::string fault(std::string_view code) {
    if (code == "capture_blocked") return "screen hidden by Windows";
    if (code == "capture_interrupted") return "screen capture interrupted";
    if (code == "capture_refused") return "screen capture refused";
    if (code == "capture_failing") return "screen capture failing";
    if (code == "detection_failing") return "detection failing";
    if (code == "overlay_visible") return "censor window visible to screen capture";
    if (code == "restarting") return "restarting";
    return "another problem";
}

}  // namespace logs::text
