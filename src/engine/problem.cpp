// The problems' names, sentences and comparison.
#include "engine/problem.hpp"

#include <fmt/format.h>

namespace engine {

// Maps each problem kind to its name and sentence, and decides which problems raise balloons and
// which count as equal. `set_problem` uses the equality to skip unchanged problems, while
// `publish` asks `notifiable` before putting `message` in a balloon. A new kind needs a look at
// all four switches: the last two have a default, so a compiler's missing-case warning won't point
// to them.
std::string_view kind_name(Problem::Kind kind) {
    switch (kind) {
        case Problem::Kind::capture_blocked: return "capture_blocked";
        case Problem::Kind::capture_interrupted: return "capture_interrupted";
        case Problem::Kind::capture_refused: return "capture_refused";
        case Problem::Kind::capture_failing: return "capture_failing";
        case Problem::Kind::detection_failing: return "detection_failing";
        case Problem::Kind::overlay_visible: return "overlay_visible";
        case Problem::Kind::restarting: return "restarting";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::string_view Problem::name() const { return kind_name(kind); }

std::string Problem::message() const {
    switch (kind) {
        case Kind::capture_blocked:
            return "Windows is showing a lock screen or admin prompt, which no app can see. Censoring resumes when "
                   "it closes.";
        case Kind::capture_interrupted:
            return "Windows keeps interrupting screen capture, which some fullscreen apps cause.";
        case Kind::capture_refused:
            return fmt::format("{}. Restarting the PC may put it right.",
                               "Windows keeps refusing screen capture here, and no lock screen or fullscreen app "
                               "explains it");
        case Kind::capture_failing: return fmt::format("Can't capture this screen: {}", reason);
        case Kind::detection_failing: return fmt::format("Detection is failing: {}", reason);
        case Kind::overlay_visible:
            return "Windows won't hide the censor boxes from screen capture, so detection can mistake them for the "
                   "screen.";
        // Attempts 2 and 3 with the same reason read alike here, though they compare as different.
        case Kind::restarting: return fmt::format("Stopped on an error and is restarting: {}", reason);
    }
    return {};
}

bool Problem::notifiable() const {
    switch (kind) {
        case Kind::capture_refused:
        case Kind::capture_failing:
        case Kind::detection_failing: return true;
        // A first restart stays silent; only a repeated one is worth a balloon.
        case Kind::restarting: return attempt >= 2;
        default: return false;
    }
}

// Decides whether `set_problem` publishes. Going from restarting attempt 1 to 2 with the same
// reason is a difference, so the record goes out and its balloon can be raised.
bool operator==(const Problem& a, const Problem& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Problem::Kind::capture_failing:
        case Problem::Kind::detection_failing: return a.reason == b.reason;
        case Problem::Kind::restarting: return a.attempt == b.attempt && a.reason == b.reason;
        // These kinds carry no details, so a matching kind is enough.
        default: return true;
    }
}

}  // namespace engine
