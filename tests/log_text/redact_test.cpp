// Scrubbing of paths, ids and names, the cleaning of event fields, and the scrub data read
// from the environment.
#include <gtest/gtest.h>

#include <string>

#include "core/env.hpp"
#include "core/strings.hpp"
#include "log_text/text.hpp"
#include "paths/paths.hpp"

namespace {

using logs::Json;

// Built on the first call and then shared by reference, so every test that uses it sees the same
// data. Each pair is a name and the placeholder that replaces it. The program folder is written
// without a trailing separator, while ProgramFolderForms covers its other spellings with data of
// its own.
const logs::Scrub& alice() {
    static const logs::Scrub scrub{
        .pairs = {{"alice", "<user>"}, {"DESK-7", "<computer>"}},
        .app_dir = "C:\\Program Files\\Pixelshroud",
    };
    return scrub;
}

// One row of a table test. The name only labels a failure. The two texts are std::string rather
// than C strings because the Clean test builds some of them at run time, such as 300 letters
// followed by dots.
struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// Rows run independently: EXPECT_EQ records a mismatch and goes on to the next row, where an
// ASSERT would hide the rows after it. All rows fail on the same source line, so the streamed name
// is what tells them apart.
void expect_redacted(const logs::Scrub& scrub, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(logs::redact_with(scrub, c.input), c.expected) << c.name;
    }
}

TEST(Redact, Paths) {
    expect_redacted(
        alice(),
        {
            {"personal file", R"(C:\Users\alice\Documents\report.txt)", "<path>"},
            {"model in the program folder",
             R"(C:\Program Files\Pixelshroud\models\nudenet_640m.onnx)",
             R"(<app>\models\nudenet_640m.onnx)"},
            {"case and separators ignored", "c:/program files/pixelshroud/onnxruntime.dll",
             R"(<app>\onnxruntime.dll)"},
            {"program folder's own file", R"(C:\Program Files\Pixelshroud\Pixelshroud.exe)",
             R"(<app>\Pixelshroud.exe)"},
            {"folder name continues", R"(C:\Program Files\PixelshroudOld\x.dll)",
             R"(<path>\x.dll)"},
            {"folder above the program's", R"(C:\Program Files\x.dll)", R"(<path>\x.dll)"},
            {"verbatim prefix", R"(\\?\C:\Program Files\Pixelshroud\x.dll)", R"(<app>\x.dll)"},
            {"verbatim share", R"(\\?\UNC\server\share\x.exe)", R"(<path>\x.exe)"},
            {"settings file", R"(D:\data\settings.json)", R"(<path>\settings.json)"},
            {"settings temporary file as written", R"(D:\data\Settings.JSON.tmp)",
             R"(<path>\Settings.JSON.tmp)"},
            {"settings backup is not kept", R"(D:\data\settings.json.bak)", "<path>"},
            {"source location", R"(panicked at C:\build\src\log.cpp:42)",
             R"(panicked at <path>\log.cpp:42)"},
            {"share", R"(\\server\share\setup.exe)", R"(<path>\setup.exe)"},
            {"server named in Cyrillic", R"(\\СЕРВЕР\Личное\secret plans.txt)", "<path>"},
            {"server named in Katakana", R"(\\サーバー\共有\setup.exe)", R"(<path>\setup.exe)"},
            {"server named from an Arabic-Indic digit", R"(\\٣srv\x\a.dll)", R"(<path>\a.dll)"},
            {"double backslash before a no-break space", "a \\\\\u00A0b\\c.txt",
             "a \\\\\u00A0b\\c.txt"},
            {"double backslash before a symbol", R"(\\→\c.txt)", R"(\\→\c.txt)"},
            {"double backslash before a byte that is no character",
             "\\\\\xFF\\c.txt and C:\\x\\y.txt", "\\\\\xFF\\c.txt and <path>"},
            {"lone double backslash", R"(a \\ b)", R"(a \\ b)"},
            {"device names are no paths", R"(\\.\DISPLAY2)", R"(\\.\DISPLAY2)"},
            {"colon ends the path", R"(In C:\x\a.dll: not found)", R"(In <path>\a.dll: not found)"},
            {"a second path after a space is scrubbed too", R"(C:\a\b.dll and D:\c\secret.txt)",
             R"(<path>\b.dll and <path>)"},
            // Spaces do not end a path, so the words between the two go with the first name.
            {"two personal paths in one text", R"(from C:\Users\a\x.txt to C:\Users\a\y.txt)",
             R"(from <path><path>)"},
            {"spaces do not end the path", R"(In C:\x\a.dll failed to load)",
             R"(In <path>\a.dll failed to load)"},
            {"quotes end paths", R"(copy "C:\a\b.txt" to "D:\c\d.dll")",
             R"(copy "<path>" to "<path>\d.dll")"},
            {"bare extension is no name", R"(C:\x\.dll)", "<path>"},
            {"extension in capitals", R"(C:\x\x.DLL)", R"(<path>\x.DLL)"},
            {"no extension", R"(C:\x\onnx)", "<path>"},
            {"drive after a letter", R"(AB:\x\y.dll)", R"(AB:\x\y.dll)"},
            {"drive after a digit", R"(1C:\x\y.dll)", R"(1C:\x\y.dll)"},
            {"drive after an underscore", R"(_C:\x\y.dll)", R"(_<path>\y.dll)"},
            {"drive without a separator", "C:x", "C:x"},
            {"user name inside a path", R"(C:\Users\alice\notes.txt)", "<path>"},
            {"empty", "", ""},
        });
}

// The same file is scrubbed with three settings of the program folder. The first two must give the
// same result as the plain spelling, since the folder is matched whatever form it was recorded in.
TEST(Redact, ProgramFolderForms) {
    // The trailing backslash must not be swallowed together with the folder: the result still has
    // exactly one separator after <app>.
    const logs::Scrub trailing{.pairs = {}, .app_dir = "C:\\Program Files\\Pixelshroud\\"};
    // Here the verbatim prefix is on the folder and not in the text, the reverse of the "verbatim
    // prefix" row in Paths.
    const logs::Scrub verbatim{.pairs = {}, .app_dir = "\\\\?\\C:\\Program Files\\Pixelshroud"};
    // With no program folder known, the path falls under the general rule: the models folder is
    // lost and only a.onnx stays, because of its extension.
    const logs::Scrub none{};
    const std::string path = R"(C:\Program Files\Pixelshroud\models\a.onnx)";
    EXPECT_EQ(logs::redact_with(trailing, path), R"(<app>\models\a.onnx)");
    EXPECT_EQ(logs::redact_with(verbatim, path), R"(<app>\models\a.onnx)");
    EXPECT_EQ(logs::redact_with(none, path), R"(<path>\a.onnx)");
}

// An id is five groups of 8, 4, 4, 4 and 12 hexadecimal digits in either case, and it must stand
// alone. In the row that starts with 7123e4567 a complete id begins at the second character, so a
// search that ignored the character before a match would replace it and leave the 7. A comma does
// not bind, so two ids joined by one are both replaced.
TEST(Redact, IdsAndNames) {
    // Names follow the same standing-alone rule on both sides: "alicesmith" fails on the letter
    // after the match, "malice" on the one before it, and the @ in alice@DESK-7 separates two
    // matches.
    expect_redacted(
        alice(),
        {
            {"id", "session 123e4567-e89b-12d3-A456-426614174000.", "session <id>."},
            {"two ids", "123e4567-e89b-12d3-a456-426614174000,123e4567-e89b-12d3-a456-426614174000",
             "<id>,<id>"},
            {"id followed by a letter", "123e4567-e89b-12d3-A456-426614174000x",
             "123e4567-e89b-12d3-A456-426614174000x"},
            {"id preceded by a digit", "7123e4567-e89b-12d3-A456-426614174000",
             "7123e4567-e89b-12d3-A456-426614174000"},
            {"not hexadecimal", "123e4567-e89b-12d3-A456-42661417400g",
             "123e4567-e89b-12d3-A456-42661417400g"},
            {"user name in any case", "Alice and ALICE", "<user> and <user>"},
            {"user name inside a word", "alicesmith and malice", "alicesmith and malice"},
            {"computer name", "host desk-7 is up", "host <computer> is up"},
            {"both", "alice@DESK-7", "<user>@<computer>"},
        });
}

// Names are compared by their simple case folding, character for character, in any script.
TEST(Redact, NamesInAnyScript) {
    // Unlike Case, a row carries the name to look for, because each one is tested with scrub data
    // of its own.
    struct NameCase {
        const char* name;
        std::string value;
        std::string input;
        std::string expected;
    };
    const NameCase cases[] = {
        {"Latin accents", "José", "failed for JOSÉ", "failed for <name>"},
        {"Latin past Latin-1", "Łukasz", "ŁUKASZ and łukasz", "<name> and <name>"},
        {"Cyrillic", "ИВАН-PC", "on иван-pc", "on <name>"},
        {"Cyrillic Io", "Алёна", "АЛЁНА", "<name>"},
        {"Greek sigma, final sigma", "Νίκος", "ΝΊΚΟΣ, νίκοσ", "<name>, <name>"},
        {"Greek accents are no case", "Νίκος", "ΝΙΚΟΣ", "ΝΙΚΟΣ"},
        {"Armenian", "Արամ", "ԱՐԱՄ", "<name>"},
        {"outside the Basic Multilingual Plane", "𐐀𐐁", "login 𐐨𐐩", "login <name>"},
        {"Latin letter after the match", "José", "JOSÉS", "JOSÉS"},
        {"Latin letter before the match", "ИВАН-PC", "xиван-pc", "xиван-pc"},
        // Scripts written without spaces between words would hide a name from a stricter
        // rule; only ASCII letters and digits bind a match to a word.
        {"letters of other scripts do not bind", "田中", "田中さんのファイル",
         "<name>さんのファイル"},
        // The folded forms differ in bytes: the whole characters matched are replaced.
        {"Kelvin sign in the text", "Kim", "\u212AIM left", "<name> left"},
        {"Kelvin sign in the name", "\u212Aim", "kim", "<name>"},
        {"Kelvin sign glued to a word", "Kim", "\u212Aimberly", "\u212Aimberly"},
        {"capital sharp s", "Weiß", "WEIẞ", "<name>"},
        {"sharp s is not ss", "Weiß", "WEISS", "WEISS"},
        // Dotted capital I has no simple folding: it matches only itself.
        {"dotted capital I", "İnci", "İNCI", "<name>"},
        {"dotted capital I is not i", "İnci", "inci", "inci"},
        // Bytes that are no character stay, and matching goes on after them.
        {"invalid bytes around a match", "José", "\xFFJOSÉ\xC3", "\xFF<name>\xC3"},
        {"truncated last character", "José", "Jos\xC3", "Jos\xC3"},
        {"broken last character", "José", "JOS\xC3(", "JOS\xC3("},
    };
    for (const auto& c : cases) {
        // No program folder is set, so a change in the text can come only from the name.
        const logs::Scrub scrub{.pairs = {{c.value, "<name>"}}, .app_dir = std::nullopt};
        EXPECT_EQ(logs::redact_with(scrub, c.input), c.expected) << c.name;
    }
}

// The four names take one, two, three and four bytes in UTF-8, so a limit counted in bytes would
// let the last three through.
TEST(Redact, OneLetterNameIsNeverReplaced) {
    // One character, however many bytes it takes; two characters are a name.
    for (const std::string name : {"a", "\u00E9", "\u674E", "\U0001D400"}) {
        const logs::Scrub scrub{.pairs = {{name, "<user>"}}, .app_dir = std::nullopt};
        // The name stands alone at both ends of the text, where the whole-word rule would allow a
        // match. Only the length rule can keep it.
        const std::string text = name + " b " + name;
        EXPECT_EQ(logs::redact_with(scrub, text), text) << name;
    }
    // Two characters in six bytes are enough to be replaced, which puts the limit exactly between
    // one and two characters.
    const logs::Scrub two{.pairs = {{"\u674E\u660E", "<user>"}}, .app_dir = std::nullopt};
    EXPECT_EQ(logs::redact_with(two, "by \u674E\u660E"), "by <user>");
}

// These overloads take no scrub data and use that of the process, which differs from machine to
// machine. The test therefore checks only results that hold whatever the user and computer are
// called.
TEST(Redact, ProcessScrubDataIsUsed) {
    // Holds nothing the environment's names could match.
    EXPECT_EQ(logs::redact("[123e4567-e89b-12d3-A456-426614174000] C:\\Users\\x\\notes.txt"),
              "[<id>] <path>");
    EXPECT_EQ(logs::clean(Json(std::string(400, '#'))), std::string(300, '#') + "...");
}

// Scrubbing has to come before the cut. In the last row 290 letters and a long path exceed 300
// characters, but scrubbing leaves 290 + 7 = 297, so nothing is cut and no dots are added. Cutting
// first would leave a piece of the path and the dots.
TEST(Clean, CutsLongStringsAfterScrubbing) {
    // One character in two bytes. 301 of them make 602 bytes, and the expected text keeps 600
    // bytes, which is 300 characters; a limit in bytes would keep only 150.
    const std::string accent = "\xC3\xA9";
    std::string accents_301;
    for (int i = 0; i < 301; ++i) accents_301 += accent;
    // The leading space matters: directly after an x, the C would not count as a drive letter and
    // the path would stay.
    const std::string long_path = R"( C:\Users\alice\Documents\a very long folder name\report.txt)";

    const Case cases[] = {
        {"exactly 300", std::string(300, 'x'), std::string(300, 'x')},
        {"301", std::string(301, 'x'), std::string(300, 'x') + "..."},
        {"counted in characters", accents_301, accents_301.substr(0, 300 * accent.size()) + "..."},
        {"scrubbed first", std::string(290, 'x') + long_path, std::string(290, 'x') + " <path>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logs::clean_with(alice(), Json(c.input)), Json(c.expected)) << c.name;
    }
}

// Cleaning descends through objects and arrays at any depth shown here and changes string values
// only. Numbers, booleans and null pass through, and a key stays as it is even when it looks like
// a path.
TEST(Clean, ReachesEveryStringAndKeepsKeys) {
    // The raw string is JSON source, so each doubled backslash is a JSON escape and the parsed
    // value holds a single one.
    const Json fields = Json::parse(R"({
        "error": "C:\\Users\\alice\\x.txt",
        "C:\\Users\\alice\\key.txt": ["alice", 5, 2.5, true, null, {"deep": "Alice"}]
    })");
    const Json expected = Json::parse(R"({
        "error": "<path>",
        "C:\\Users\\alice\\key.txt": ["<user>", 5, 2.5, true, null, {"deep": "<user>"}]
    })");
    EXPECT_EQ(logs::clean_with(alice(), fields), expected);
    // A bare value that is neither an object nor an array is accepted too.
    EXPECT_EQ(logs::clean_with(alice(), Json(7)), Json(7));
}

// Restores an environment variable when the test ends.
class EnvGuard {
  public:
    // Reads the old value through name_, because the parameter has already been moved from at that
    // point.
    explicit EnvGuard(std::string name) : name_(std::move(name)), saved_(core::get_env(name_)) {}
    // Runs on any way out of the test, including the early return of a failed ASSERT. An empty
    // saved_ stands for a variable that was not set, and handing it back unsets the variable
    // again.
    ~EnvGuard() { core::set_env(name_, saved_); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    // Must stay declared before saved_: members are initialised in the order of declaration, and
    // saved_ is read from the environment by this name.
    std::string name_;
    std::optional<std::string> saved_;
};

// The data is read anew on each call, so the test can change the variables between calls. The
// user's pair comes before the computer's, and a variable without a usable name adds no pair.
TEST(Scrub, FromEnvironment) {
    EnvGuard user("USERNAME");
    EnvGuard computer("COMPUTERNAME");
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // The spaces around the name are kept in the pair; the value is not trimmed.
    core::set_env("USERNAME", " alice ");
    core::set_env("COMPUTERNAME", "DESK-7");
    EXPECT_EQ(logs::Scrub::from_env().pairs,
              (Pairs{{" alice ", "<user>"}, {"DESK-7", "<computer>"}}));

    core::set_env("USERNAME", std::nullopt);
    EXPECT_EQ(logs::Scrub::from_env().pairs, (Pairs{{"DESK-7", "<computer>"}}));

    core::set_env("USERNAME", "alice");
    // Blank text alone makes no pair, although blanks around a name are kept.
    core::set_env("COMPUTERNAME", " \t ");
    EXPECT_EQ(logs::Scrub::from_env().pairs, (Pairs{{"alice", "<user>"}}));

    // COMPUTERNAME is still blank from the step before, so no pair is left at all.
    core::set_env("USERNAME", "");
    EXPECT_EQ(logs::Scrub::from_env().pairs, Pairs{});

#ifndef _WIN32
    // A repaired name would never match the real one, so a name that is not valid Unicode
    // makes no pair. (Windows variables are set as UTF-16, which UTF-8 text cannot make
    // invalid.)
    core::set_env("USERNAME", "al\xFFice");
    // Set back to a good name, so that the one pair expected shows that only the broken name was
    // dropped.
    core::set_env("COMPUTERNAME", "DESK-7");
    EXPECT_EQ(logs::Scrub::from_env().pairs, (Pairs{{"DESK-7", "<computer>"}}));
#endif

    // The program folder comes from the location of the running executable, not from a variable.
    const auto dir = paths::exe_dir();
    ASSERT_TRUE(dir.is_absolute());
    EXPECT_EQ(logs::Scrub::from_env().app_dir, core::path_text(dir));
}

}  // namespace
