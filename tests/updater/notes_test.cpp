// The note files: what is written, what reads back as a record, and that a write never tears
// the note it replaces.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "updater/notes.hpp"

namespace updater {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Sixty-four lower-case hex digits, the form of digest that through_for accepts. The refusals
// further down change one thing about it at a time: letter case, length, or a letter outside a to
// f.
const std::string sha(64, 'a');

// The texts are compared byte for byte, so a reordered key or an added space fails here. The
// second note_failure on f.json differs only by a capital C: the reason is matched by case, and
// one that is not known is stored as "unknown" rather than refused, replacing the earlier note.
TEST(Notes, AreWrittenCompactlyWithKeysInOrder) {
    TempDir dir;
    write_attempt(dir / "a.json", Attempt{"1.0.13", false});
    EXPECT_EQ(read_file(dir / "a.json"), R"({"version":"1.0.13","noted":false})");
    note_failure(dir / "f.json", "1.0.13", "check_failed");
    EXPECT_EQ(read_file(dir / "f.json"), R"({"version":"1.0.13","why":"check_failed"})");
    note_failure(dir / "f.json", "1.0.13", "Check_failed");
    EXPECT_EQ(read_file(dir / "f.json"), R"({"version":"1.0.13","why":"unknown"})");
    ASSERT_TRUE(write_through(dir / "t.json", Through{"1.0.13", sha}));
    EXPECT_EQ(read_file(dir / "t.json"), R"({"version":"1.0.13","sha256":")" + sha + "\"}");
    // A finished write leaves nothing under the temporary name.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.json.tmp"));
}

TEST(Notes, AWriteThatCannotFinishLeavesTheOldNoteWhole) {
    using Path = std::filesystem::path;
    // The lambdas capture nothing, which lets them convert to plain function pointers; sha is
    // reachable because it has namespace scope. The through note spells out its 64 letters because
    // old_note is a const char* and needs text that outlives the table. The result of
    // write_through is dropped, as its second call is meant to fail.
    const struct {
        const char* name;
        void (*write)(const Path&, const char* version);
        const char* old_note;
    } cases[] = {
        {"attempt", [](const Path& p, const char* v) { write_attempt(p, Attempt{v, false}); },
         R"({"version":"1.0.13","noted":false})"},
        {"through", [](const Path& p, const char* v) { (void)write_through(p, Through{v, sha}); },
         R"({"version":"1.0.13","sha256":")" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" R"("})"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // This first write has to succeed, since it makes the 1.0.13 note that the blocked 1.0.14
        // write must leave as it was.
        c.write(dir / "n.json", "1.0.13");
        // The temporary name is taken by a folder, so the new note cannot be written.
        std::filesystem::create_directory(dir / "n.json.tmp");
        c.write(dir / "n.json", "1.0.14");
        EXPECT_EQ(read_file(dir / "n.json"), c.old_note) << c.name;
    }
}

TEST(IsReason, AcceptsExactlyTheSevenReasons) {
    for (const char* reason : {"unknown", "not_held", "path_refused", "check_failed", "setup_did_not_start",
                               "app_did_not_close", "stopped_installing"}) {
        EXPECT_TRUE(is_reason(reason)) << reason;
    }
    // Near misses: another case, a trailing space, a hyphen for the underscore, and the front part
    // of "stopped_installing". The match is on the whole text.
    for (const char* other : {"", "Unknown", "unknown ", "not-held", "stopped"}) EXPECT_FALSE(is_reason(other)) << other;
}

// An unknown key is ignored, a missing "noted" reads as false, and an array is taken by position,
// version first.
TEST(ReadAttempt, IsLenientOnlyWhereTheRecordReaderIs) {
    EXPECT_EQ(read_attempt(R"({"version":"1.0.13","noted":true,"extra":1})"), (Attempt{"1.0.13", true}));
    EXPECT_EQ(read_attempt(R"({"version":"1.0.13"})"), (Attempt{"1.0.13", false}));
    EXPECT_EQ(read_attempt(R"(["1.0.13",true])"), (Attempt{"1.0.13", true}));
    // Leniency ends at a wrong type, a missing version, a repeated key, text after the closing
    // brace, a cut-off record or an array with one element too many. Each gives no record instead
    // of a partly filled one.
    for (const char* bad : {R"({"version":"1.0.13","noted":"yes"})", R"({"noted":true})",
                            R"({"version":"1.0.13","version":"1.0.14"})", R"({"version":"1.0.13"} x)",
                            R"({"version":"1.0.1)", R"(["1.0.13",true,1])", "", "null"}) {
        EXPECT_FALSE(read_attempt(bad)) << bad;
    }
}

TEST(ReadFailure, NeedsADigitVersionAndAKnownReason) {
    TempDir dir;
    // A version needs digits on both sides of each dot, so "1..2" and "1.0.13." are refused
    // although they hold only digits and dots. Unlike in an attempt, the second field is required
    // here.
    const struct {
        std::string text;
        bool record;
    } cases[] = {
        {R"({"version":"1.0.13","why":"not_held"})", true},
        {R"(["1.0.13","not_held"])", true},
        {R"({"version":"1..2","why":"not_held"})", false},
        {R"({"version":"","why":"not_held"})", false},
        {R"({"version":"1.0.13.","why":"not_held"})", false},
        {R"({"version":"1.0.13","why":"Not_Held"})", false},
        {R"({"version":"1.0.13","why":"not_held")", false},  // torn by a crash
        {R"({"version":"1.0.13"})", false},
        {"\xff\xfe", false},
    };
    for (const auto& c : cases) {
        write_file(dir / "f.json", c.text);
        EXPECT_EQ(read_failure(dir / "f.json").has_value(), c.record) << c.text;
    }
    write_file(dir / "f.json", R"({"version":"1.0.13","why":"not_held"})");
    EXPECT_EQ(read_failure(dir / "f.json"), (Failure{"1.0.13", "not_held"}));
    EXPECT_FALSE(read_failure(dir / "missing.json"));
    // 1048577 is 1024 * 1024 + 1, one byte more than 1 MiB. Such a file gives an empty result,
    // just as a missing one does.
    write_file(dir / "big.json", std::string(1048577, ' '));
    EXPECT_FALSE(read_failure(dir / "big.json"));
}

// These cases rest on the running version being 1.0.12, so a change of that version means changing
// the texts too.
TEST(ThroughFor, GivesTheDigestOnlyForTheRunningVersion) {
    EXPECT_EQ(through_for(R"({"version":"1.0.12","sha256":")" + sha + "\"}"), sha);
    EXPECT_EQ(through_for(R"(["1.0.12",")" + sha + "\"]"), sha);
    const std::string bad[] = {
        R"({"version":"1.0.12","sha256":")" + std::string(64, 'A') + "\"}",
        R"({"version":"1.0.12.0","sha256":")" + sha + "\"}",
        R"({"version":" 1.0.12","sha256":")" + sha + "\"}",
        R"({"version":"1.0.13","sha256":")" + sha + "\"}",
        R"({"version":"1.0.12","sha256":")" + sha.substr(1) + "\"}",
        R"({"version":"1.0.12","sha256":")" + sha.substr(1) + "g\"}",
        R"({"version":"1.0.12"})",
    };
    for (const std::string& text : bad) EXPECT_FALSE(through_for(text)) << text;
}

}  // namespace
}  // namespace updater
