// The sentences of the event keys and the three structured renderers.
#include <gtest/gtest.h>

#include <string>

#include "log_text/text.hpp"

namespace {

using logs::Json;

// One event and the sentence it must give, without stamp or line feed.
struct EventCase {
    const char* name;
    const char* key;
    const char* fields;  // JSON text
    std::string expected;
};

// Shared by the tests that go through event_line, so they also cover the choice of sentence by
// key. The fields are parsed from JSON text, which lets a case state null, a fraction or an array
// just as it would arrive.
void expect_events(std::initializer_list<EventCase> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(logs::text::event_line(c.key, Json::parse(c.fields)), c.expected) << c.name;
    }
}

// Fields that are missing or of the wrong type fall back to a neutral wording, and the sentence is
// still written.
TEST(EventLine, StartAndDetection) {
    // The raw strings need the delimiter j because "GPU (DirectML)" contains a bracket followed by
    // a quote, which would end a plain raw string. The build number appears if it is a whole
    // number from 0 up; null, -1 and 19041.5 leave it out. A duration given as the text "80" isn't
    // converted and counts as 0. The provider is matched with its letter case, so "cpu" is unknown
    // hardware. The word "display" is singular for exactly 1, so 0 takes the plural.
    expect_events({
        {"app started", "app.started", R"j({"version": "1.0.12", "windows_build": 19041})j",
         "Started Pixelshroud 1.0.12 on Windows build 19041"},
        {"build null", "app.started", R"j({"version": "1.0.12", "windows_build": null})j",
         "Started Pixelshroud 1.0.12 on Windows"},
        {"build -1", "app.started", R"j({"version": "1.0.12", "windows_build": -1})j",
         "Started Pixelshroud 1.0.12 on Windows"},
        {"build not whole", "app.started", R"j({"version": "1.0.12", "windows_build": 19041.5})j",
         "Started Pixelshroud 1.0.12 on Windows"},
        {"build 0", "app.started", R"j({"version": "1.0.12", "windows_build": 0})j",
         "Started Pixelshroud 1.0.12 on Windows build 0"},
        {"models on GPU", "models.loaded", R"j({"ms": 1234, "provider": "GPU (DirectML)"})j",
         "Detection ready in 1234 ms using GPU acceleration"},
        {"models on CPU", "models.loaded", R"j({"ms": 12.5, "provider": "CPU"})j",
         "Detection ready in 12.5 ms using the processor, without GPU acceleration"},
        {"provider in lower case", "models.loaded", R"j({"ms": 80, "provider": "cpu"})j",
         "Detection ready in 80 ms using unknown hardware"},
        {"no provider", "models.loaded", R"j({"ms": "80"})j",
         "Detection ready in 0 ms using unknown hardware"},
        {"one display", "engine.started", R"j({"monitors": 1, "provider": "GPU (DirectML)"})j",
         "Censoring started on 1 display using GPU acceleration"},
        {"two displays", "engine.started", R"j({"monitors": 2, "provider": "GPU (DirectML)"})j",
         "Censoring started on 2 displays using GPU acceleration"},
        {"no displays", "engine.started", R"j({"monitors": 0, "provider": "CPU"})j",
         "Censoring started on 0 displays using the processor, without GPU acceleration"},
        {"count missing", "engine.started", R"j({})j",
         "Censoring started on 0 displays using unknown hardware"},
        {"fields not an object", "engine.started", R"j([1, "GPU"])j",
         "Censoring started on 0 displays using unknown hardware"},
    });
}

// Both events can carry the text of an error, from which just the codes reach the line.
TEST(EventLine, RestartsAndReloads) {
    // The start shared by the restart cases, up to the number of seconds, so that each case shows
    // just the part that differs.
    const char* restarting = "Restarting display 2 after it stopped working (try 3, in ";
    // The wait is given in milliseconds and shown in whole seconds, rounded to the nearest: 4400
    // gives 4 and 4600 gives 5. Codes follow after the closing bracket of the sentence, in a
    // bracket of their own, and the rest of the error text is left out. The gpu flag counts as on
    // for the JSON value true; the text "true" reads as off.
    expect_events({
        {"4000 ms", "worker.restarting",
         R"j({"monitor": "\\\\.\\DISPLAY2", "attempt": 3, "wait_ms": 4000})j",
         std::string(restarting) + "4 seconds)"},
        {"4400 ms rounds down", "worker.restarting",
         R"j({"monitor": "\\\\.\\DISPLAY2", "attempt": 3, "wait_ms": 4400})j",
         std::string(restarting) + "4 seconds)"},
        {"4600 ms rounds up", "worker.restarting",
         R"j({"monitor": "\\\\.\\DISPLAY2", "attempt": 3, "wait_ms": 4600})j",
         std::string(restarting) + "5 seconds)"},
        {"with the error's codes", "worker.restarting",
         R"j({"monitor": "\\\\.\\DISPLAY2", "attempt": 3, "wait_ms": 4000,
             "error": "DuplicateOutput: Access is denied. (0x80070005)"})j",
         std::string(restarting) + "4 seconds) (error 0x80070005)"},
        {"reload on GPU", "models.auto_reload",
         R"j({"attempt": 2, "gpu": true, "cause": "device removed (0x887a0005)"})j",
         "Detection stopped working and is reloading (try 2, GPU acceleration on) "
         "(error 0x887A0005)"},
        {"gpu not a boolean", "models.auto_reload", R"j({"attempt": 1, "gpu": "true"})j",
         "Detection stopped working and is reloading (try 1, GPU acceleration off)"},
    });
}

// A day's figures for one display, followed by its problems if there are any.
TEST(EventLine, DailyStatistics) {
    // Rates keep one decimal and durations none: 29.96 becomes 30.0, 4.04 becomes 4.0, 38.4
    // becomes 38 and 250.6 becomes 251. Missing figures count as 0. In the list of faults, entries
    // that aren't text are skipped, while an unknown text becomes "another problem", so three
    // entries give two problems. If no text is left, or the value isn't an array, the part
    // beginning with "; problems:" is missing altogether.
    expect_events({
        {"with problems", "worker.stats",
         R"j({"monitor": "\\\\.\\DISPLAY1", "fps": 29.96, "scans_per_s": 4.04, "scan_ms": 38.4,
             "scan_interval_ms": 250.6, "faults": ["capture_refused", 7, "whatever"]})j",
         "Daily summary, display 1: 30.0 frames a second, 4.0 scans a second, 38 ms per scan, "
         "251 ms between scans; problems: screen capture refused, another problem"},
        {"empty faults", "worker.stats", R"j({"fps": 24, "faults": []})j",
         "Daily summary, a display: 24.0 frames a second, 0.0 scans a second, 0 ms per scan, "
         "0 ms between scans"},
        {"only numbers", "worker.stats", R"j({"fps": 24, "faults": [1, 2]})j",
         "Daily summary, a display: 24.0 frames a second, 0.0 scans a second, 0 ms per scan, "
         "0 ms between scans"},
        {"faults not an array", "worker.stats", R"j({"fps": 24, "faults": "restarting"})j",
         "Daily summary, a display: 24.0 frames a second, 0.0 scans a second, 0 ms per scan, "
         "0 ms between scans"},
    });
}

// The duration of models.loaded is shown as it comes, without rounding, so it serves here to test
// how numbers are printed.
TEST(EventLine, NumbersPrintWithoutExponent) {
    // Very large and very small values are written out in full, 1e21 with all its zeros and 1e-7
    // as 0.0000001. A fraction takes the shortest digits that stand for it, so 0.1 doesn't grow a
    // tail of further decimals. A float without a fraction, such as 2.0, prints like a whole
    // number.
    expect_events({
        {"large", "models.loaded", R"j({"ms": 1e21})j",
         "Detection ready in 1000000000000000000000 ms using unknown hardware"},
        {"small", "models.loaded", R"j({"ms": 1e-7})j",
         "Detection ready in 0.0000001 ms using unknown hardware"},
        {"shortest form", "models.loaded", R"j({"ms": 0.1})j",
         "Detection ready in 0.1 ms using unknown hardware"},
        {"whole float", "models.loaded", R"j({"ms": 2.0})j",
         "Detection ready in 2 ms using unknown hardware"},
    });
}

// Fixed sentences ignore their fields, apart from the overlay's, which names the display.
TEST(EventLine, FixedSentencesAndUnknownKeys) {
    // An unknown key gives a general sentence that shows neither the key nor its fields, so a
    // value nobody planned for can't reach the log this way. Keys must match in letter case. The
    // last two cases only show that these keys lead to the structured renderers, whose details
    // have their own tests below.
    expect_events({
        {"sound", "audio.restarting", "{}", "Sound stopped responding and is restarting"},
        {"filters", "filters.restarting", "{}",
         "Screen filters stopped unexpectedly and are restarting"},
        {"update", "update.through_app", "{}", "Started after an update through the app"},
        {"window", "ui.no_window_handle", "{}", "Couldn't get the main window from Windows"},
        {"tray", "shell.tray_add_failed", "{}", "Couldn't add the tray icon"},
        {"instance", "shell.instance_unproven", R"j({"mutex": "held"})j",
         "Couldn't confirm this was the only copy of Pixelshroud running, so started anyway"},
        {"display handling", "monitors.manager_restarting", "{}",
         "Display handling stopped unexpectedly and is restarting"},
        {"frame", "shell.frame_subclass_failed", "{}", "Couldn't set up the window's frame"},
        {"overlay", "overlay.not_excluded", R"j({"monitor": "\\\\.\\DISPLAY3"})j",
         "Windows would not hide the censor window on display 3 from screen capture"},
        {"unknown key", "worker.unheard_of", R"j({"secret": "x"})j",
         "Something unexpected happened"},
        {"keys are case-sensitive", "App.started", R"j({"version": "1.0.12"})j",
         "Something unexpected happened"},
        {"summary", "app.summary", R"j({"version": "1.0.12"})j",
         "Daily summary: version 1.0.12; detection not loaded yet"},
        {"displays", "monitors.found", "{}", "Displays found: 0 ()"},
    });
}

// Like EventCase but without a key, since summary and displays are called directly.
struct RenderCase {
    const char* name;
    const char* fields;  // JSON text
    std::string expected;
};

// The summary is a row of parts joined by "; ", in a fixed order: version, update check, download,
// installation, detection and connection. Detection is always stated; the other parts after the
// version appear when their field has something to tell.
TEST(Summary, Parts) {
    // Ends with the separator, so each case below begins with its first part after the version.
    const std::string head = "Daily summary: version 1.0.12; ";
    // An update object without an outcome gives "updates unknown", but a value that isn't an
    // object leaves the part out. Failed and rejected downloads add the codes of their error, if
    // it has any. The reason of an installation also picks the verb: "didn't start" for the two
    // checks made beforehand, "didn't finish" for the others. A true cpu flag overrides a GPU
    // provider, and an empty provider counts as not loaded. The connection is mentioned if pinned
    // is false, not if it is true, null or missing. Missing texts stay empty, which leaves the
    // double space in "to  didn't".
    const RenderCase cases[] = {
        {"nothing loaded", R"j({"version": "1.0.12", "provider": null})j",
         head + "detection not loaded yet"},
        {"all well",
         R"j({"version": "1.0.12", "update": {"outcome": "newer"},
             "download": {"outcome": "ready", "mb": 84}, "provider": "GPU (DirectML)",
             "cpu": false, "pinned": true})j",
         head + "a newer version is available; update downloaded (84 MB); "
                "detection on GPU acceleration"},
        {"couldn't ask", R"j({"version": "1.0.12", "update": {"outcome": "could_not_ask"}})j",
         head + "couldn't check for updates; detection not loaded yet"},
        {"up to date", R"j({"version": "1.0.12", "update": {"outcome": "up_to_date"}})j",
         head + "up to date; detection not loaded yet"},
        {"odd outcome", R"j({"version": "1.0.12", "update": {}})j",
         head + "updates unknown; detection not loaded yet"},
        {"update not an object", R"j({"version": "1.0.12", "update": "newer"})j",
         head + "detection not loaded yet"},
        {"fractional size",
         R"j({"version": "1.0.12", "download": {"outcome": "ready", "mb": 84.5}})j",
         head + "update downloaded (84.5 MB); detection not loaded yet"},
        {"size missing", R"j({"version": "1.0.12", "download": {"outcome": "ready"}})j",
         head + "update downloaded (0 MB); detection not loaded yet"},
        {"download failed with a code",
         R"j({"version": "1.0.12", "download": {"outcome": "failed",
             "error": "WinHttpSendRequest (0x80072efd)"}})j",
         head + "update download failed (error 0x80072EFD); detection not loaded yet"},
        {"download failed without a code",
         R"j({"version": "1.0.12", "download": {"outcome": "failed", "error": "timed out"}})j",
         head + "update download failed; detection not loaded yet"},
        {"rejected", R"j({"version": "1.0.12", "download": {"outcome": "rejected",
             "error": "signature (os error 5)"}})j",
         head + "the downloaded update failed its checks (Windows error 5); "
                "detection not loaded yet"},
        {"superseded", R"j({"version": "1.0.12", "download": {"outcome": "superseded"}})j",
         head + "update downloaded but no longer offered, so set aside; detection not loaded yet"},
        {"already here", R"j({"version": "1.0.12", "download": {"outcome": "already_here"}})j",
         head + "update already downloaded; detection not loaded yet"},
        {"installer did not start",
         R"j({"version": "1.0.12", "install": {"version": "1.0.13", "why": "setup_did_not_start"}})j",
         head + "the update to 1.0.13 didn't start installing (Windows wouldn't start the "
                "installer); detection not loaded yet"},
        {"checks failed",
         R"j({"version": "1.0.12", "install": {"version": "1.0.13", "why": "check_failed"}})j",
         head + "the update to 1.0.13 didn't start installing (the downloaded installer didn't "
                "pass its last check of size, fingerprint and signature, which needs the "
                "network); detection not loaded yet"},
        {"app did not close",
         R"j({"version": "1.0.12", "install": {"version": "1.0.13", "why": "app_did_not_close"}})j",
         head + "the update to 1.0.13 didn't finish installing (the app didn't close in time); "
                "detection not loaded yet"},
        {"reason unknown", R"j({"version": "1.0.12", "install": {}})j",
         head + "the update to  didn't finish installing (reason unknown); "
                "detection not loaded yet"},
        {"processor fallback wins",
         R"j({"version": "1.0.12", "provider": "GPU (DirectML)", "cpu": true})j",
         head + "detection on the processor, without GPU acceleration"},
        {"processor", R"j({"version": "1.0.12", "provider": "CPU", "cpu": false})j",
         head + "detection on the processor, without GPU acceleration"},
        {"other provider", R"j({"version": "1.0.12", "provider": "NPU"})j",
         head + "detection on unknown hardware"},
        {"empty provider", R"j({"version": "1.0.12", "provider": ""})j",
         head + "detection not loaded yet"},
        {"not pinned", R"j({"version": "1.0.12", "provider": "CPU", "pinned": false})j",
         head + "detection on the processor, without GPU acceleration; the connection was not "
                "the usual secure one (security software or a proxy may be in the way)"},
        {"pinned unknown", R"j({"version": "1.0.12", "pinned": null})j",
         head + "detection not loaded yet"},
        {"no fields", "{}", "Daily summary: version ; detection not loaded yet"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logs::text::summary(Json::parse(c.fields)), c.expected) << c.name;
    }
}

// The number in front counts the elements of the array, including those that can't be described.
TEST(Displays, Items) {
    // Items are joined by "; " because each one already contains commas. An element that isn't an
    // object still takes its place, as "a display, " with an empty detail. The turns are quarter
    // turns, so 1 gives 90 degrees and 2 gives 180. Zero, negative, fractional and textual values
    // add nothing about rotation. If the list is missing or isn't an array, the line reports 0
    // displays with empty brackets.
    const RenderCase cases[] = {
        {"two displays",
         R"j({"monitors": [
             {"name": "\\\\.\\DISPLAY1", "detail": "2560x1440, main"},
             {"name": "\\\\.\\DISPLAY2", "detail": "1080x1920, vertical", "turns": 1}]})j",
         "Displays found: 2 (display 1, 2560x1440, main; display 2, 1080x1920, vertical, "
         "rotated 90 degrees)"},
        {"empty", R"j({"monitors": []})j", "Displays found: 0 ()"},
        {"missing", "{}", "Displays found: 0 ()"},
        {"not an array", R"j({"monitors": {"name": "\\\\.\\DISPLAY1"}})j", "Displays found: 0 ()"},
        {"element not an object", R"j({"monitors": [5]})j", "Displays found: 1 (a display, )"},
        {"half turn", R"j({"monitors": [{"detail": "1920x1080", "turns": 2}]})j",
         "Displays found: 1 (a display, 1920x1080, rotated 180 degrees)"},
        {"no turn", R"j({"monitors": [{"detail": "1920x1080", "turns": 0}]})j",
         "Displays found: 1 (a display, 1920x1080)"},
        {"negative turn", R"j({"monitors": [{"detail": "1920x1080", "turns": -1}]})j",
         "Displays found: 1 (a display, 1920x1080)"},
        {"partial turn", R"j({"monitors": [{"detail": "1920x1080", "turns": 1.5}]})j",
         "Displays found: 1 (a display, 1920x1080)"},
        {"turns as text", R"j({"monitors": [{"detail": "1920x1080", "turns": "1"}]})j",
         "Displays found: 1 (a display, 1920x1080)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logs::text::displays(Json::parse(c.fields)), c.expected) << c.name;
    }
}

// These are the wordings that the daily statistics list after "problems:".
TEST(Fault, ProblemCodes) {
    // Codes are compared whole and with their letter case, so "Restarting" isn't recognised
    // although "restarting" is. An unknown code and an empty one share the same general wording,
    // so a code added elsewhere without a text here still shows that something was wrong.
    const std::pair<const char*, const char*> cases[] = {
        {"capture_blocked", "screen hidden by Windows"},
        {"capture_interrupted", "screen capture interrupted"},
        {"capture_refused", "screen capture refused"},
        {"capture_failing", "screen capture failing"},
        {"detection_failing", "detection failing"},
        {"overlay_visible", "censor window visible to screen capture"},
        {"restarting", "restarting"},
        {"Restarting", "another problem"},
        {"", "another problem"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(logs::text::fault(code), text) << code;
}

}  // namespace
