// The codes drawn from error texts, display names, and the text of an error line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "log_text/text.hpp"

namespace {

using logs::Json;

// Used for both codes and display names, since each is a plain function from one text to another.
struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

// The result is either empty or begins with a space and a bracket, so it can be appended to a
// finished sentence without further checks.
TEST(Codes, SearchOrderLimitsAndForms) {
    // A hexadecimal code needs a lower-case 0x and exactly eight digits: a ninth digit rules it
    // out, while a letter such as g simply ends it. A server answer needs exactly three digits.
    // The searches run one after the other over the whole text, so the order in the result is that
    // of the searches: hexadecimal, server answer, "os error", then "Os { code:". Repeats are
    // dropped and at most three codes remain, which is why code 3 is missing from the case with
    // all four.
    const TextCase cases[] = {
        {"none", "Access is denied.", ""},
        {"empty", "", ""},
        {"hresult upper-cased", "DXGI failed (0x887a0026)", " (error 0x887A0026)"},
        {"hresult too short", "flags 0x1234", ""},
        {"hresult too long", "value 0x123456789", ""},
        {"hresult followed by a letter", "0x887a0026g", " (error 0x887A0026)"},
        {"capital X is not a prefix", "0X887A0026", ""},
        {"server answer", "the server answered 503", " (server answered 503)"},
        {"server answer too long", "the server answered 5030", ""},
        {"server answer too short", "the server answered 50", ""},
        {"windows error", "Access is denied. (os error 5)", " (Windows error 5)"},
        {"windows error without digits", "os error x", ""},
        {"debug form of a system error", "Os { code: 32, kind: Uncategorized }",
         " (Windows error 32)"},
        {"hexadecimal searched first, repeat dropped",
         "os error 5; again os error 5; then 0x80070005", " (error 0x80070005, Windows error 5)"},
        {"all four searches in order", "os error 2, Os { code: 3, answered 404, 0xdeadbeef",
         " (error 0xDEADBEEF, server answered 404, Windows error 2)"},
        {"first three of five", "0x00000001 0x00000002 0x00000003 0x00000004 0x00000005",
         " (error 0x00000001, error 0x00000002, error 0x00000003)"},
        {"limit counts across searches", "0x00000001 0x00000002 answered 500 os error 5 os error 6",
         " (error 0x00000001, error 0x00000002, server answered 500)"},
        {"same code from both system forms", "os error 5 and Os { code: 5 }", " (Windows error 5)"},
    };
    for (const auto& c : cases) EXPECT_EQ(logs::text::codes(c.input), c.expected) << c.name;
}

TEST(Display, NumberFromTheDeviceName) {
    // The digits must follow DISPLAY directly and end at the first other character, so \Monitor0
    // adds nothing. If the last DISPLAY has no number, an earlier one isn't used instead:
    // "DISPLAY3 then DISPLAYX" gives "a display". Lower-case letters don't match.
    const TextCase cases[] = {
        {"second display", R"(\\.\DISPLAY2)", "display 2"},
        {"two digits", R"(\\.\DISPLAY12)", "display 12"},
        {"monitor below the display", R"(\\.\DISPLAY4\Monitor0)", "display 4"},
        {"no number", R"(\\.\DISPLAY)", "a display"},
        {"only the last occurrence counts", "DISPLAY3 then DISPLAYX", "a display"},
        {"lower case", "display7", "a display"},
        {"empty", "", "a display"},
    };
    for (const auto& c : cases) EXPECT_EQ(logs::text::display(c.input), c.expected) << c.name;
}

// One call of error_line_with and the line it must give, without stamp or line feed.
struct LineCase {
    const char* name;
    const char* scope;
    std::string debug;
    // No value means that the error came without fields, which must work as well as fields of the
    // wrong shape.
    std::optional<Json> fields;
    std::string expected;
};

// Fixed scrub data handed in by the tests, so that their results don't depend on the account or
// folder they run under.
const logs::Scrub alice{.pairs = {{"alice", "<user>"}},
                        .app_dir = "C:\\Program Files\\Pixelshroud"};

// The nested braces make an object with the single key "monitor", not an array of two texts.
Json monitor(const char* name) { return Json{{"monitor", name}}; }

// These scopes put a field into their sentence. The debug text is empty throughout, so no code
// follows and the sentence is compared alone.
TEST(ErrorLine, MessagesOfEveryFormattedScope) {
    const char* second = R"(\\.\DISPLAY2)";
    // Missing fields, an array in place of the object and a number in place of the name all end in
    // "a display" and must not throw. filters.create treats the name "all" specially and leaves
    // the display out, whereas without fields it still says "on a display". For the shortcut, an
    // empty text counts like a missing one and gives "keyboard".
    const LineCase cases[] = {
        {"worker", "worker", "", monitor(second),
         "Censoring stopped unexpectedly on display 2 and is restarting"},
        {"scan", "worker.scan", "", monitor(second), "Detection failed on display 2"},
        {"capture", "worker.capture", "", monitor(second), "Couldn't capture display 2"},
        {"capture without fields", "worker.capture", "", std::nullopt,
         "Couldn't capture a display"},
        {"monitor not a text", "worker.capture", "", Json{{"monitor", 2}},
         "Couldn't capture a display"},
        {"fields not an object", "worker.capture", "", Json::array({second}),
         "Couldn't capture a display"},
        {"read half", "worker.read_half", "", monitor(second),
         "Couldn't read the screen image of display 2"},
        {"scan stuck", "worker.scan_stuck", "", monitor(second),
         "Detection stopped answering on display 2"},
        {"capture refused", "worker.capture_refused", "", monitor(second),
         "Windows keeps refusing screen capture on display 2"},
        {"filter drawing", "filters.draw", "", monitor(second),
         "Couldn't draw the screen filters on display 2"},
        {"filter not excluded", "filters.not_excluded", "", monitor(second),
         "Windows would not hide the screen filter on display 2 from screen capture"},
        {"filters for all displays", "filters.create", "", monitor("all"),
         "Couldn't create the screen filters"},
        {"filters for one display", "filters.create", "", monitor(R"(\\.\DISPLAY1)"),
         "Couldn't create the screen filters on display 1"},
        {"filters without fields", "filters.create", "", std::nullopt,
         "Couldn't create the screen filters on a display"},
        {"hotkey", "shell.hotkey", "", Json{{"hotkey", "Ctrl+Alt+B"}},
         "Couldn't register the Ctrl+Alt+B shortcut"},
        {"empty hotkey", "shell.hotkey", "", Json{{"hotkey", ""}},
         "Couldn't register the keyboard shortcut"},
        {"hotkey not a text", "shell.hotkey", "", Json{{"hotkey", 48}},
         "Couldn't register the keyboard shortcut"},
        {"hotkey without fields", "shell.hotkey", "", std::nullopt,
         "Couldn't register the keyboard shortcut"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logs::text::error_line_with(alice, c.scope, c.debug, c.fields), c.expected)
            << c.name;
    }
}

// Here the scope picks a fixed sentence, and the debug text adds nothing but its codes.
TEST(ErrorLine, FixedMessagesAndCodes) {
    // Codes are also found in later lines of the debug text, such as the cause below "Caused by:",
    // but not after "Stack backtrace:", so 0x887a0026 and os error 6 are left out there. Scrubbing
    // comes before the search: the file name that looks like a code disappears with its path, and
    // the line ends without brackets. An unknown scope, an empty one or one in other letter case
    // gives the general sentence.
    const LineCase cases[] = {
        {"table message with code", "settings.load",
         "Couldn't open settings.json\n\nCaused by:\n    The system cannot find the file "
         "specified. (os error 2)",
         std::nullopt, "Couldn't read the settings, so the defaults were used (Windows error 2)"},
        {"long table message", "models.face_finder", "", std::nullopt,
         "Couldn't load the whole-screen face finder, so Eyes and Mouth bars go only on faces "
         "the body-part model finds"},
        {"unknown scope keeps its codes", "ui.unknown", "CreateWindowExW (os error 1400)",
         std::nullopt, "Something went wrong (Windows error 1400)"},
        {"empty scope", "", "", std::nullopt, "Something went wrong"},
        {"scopes are case-sensitive", "Panic", "", std::nullopt, "Something went wrong"},
        {"backtrace ignored", "panic",
         "index out of range (os error 5)\n\nStack backtrace:\n   0: 0x887a0026 os error 6",
         std::nullopt, "Pixelshroud ran into an unexpected problem (Windows error 5)"},
        {"codes only from the scrubbed text", "engine.boot",
         R"(open C:\Users\alice\0x887a0026.txt)", std::nullopt, "Detection couldn't start"},
        {"fields are scrubbed", "shell.hotkey", "", Json{{"hotkey", R"(C:\Users\alice\k.txt)"}},
         "Couldn't register the <path> shortcut"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logs::text::error_line_with(alice, c.scope, c.debug, c.fields), c.expected)
            << c.name;
    }
}

// Goes through the entry point that takes no scrub data and uses that of the process. Whatever
// that holds on the machine running the test, the display number and the code have to survive it.
TEST(ErrorLine, ProcessScrubDataIsUsed) {
    EXPECT_EQ(logs::text::error_line("worker.capture", "AcquireNextFrame (0x887a0026)",
                                     monitor(R"(\\.\DISPLAY2)")),
              "Couldn't capture display 2 (error 0x887A0026)");
}

}  // namespace
