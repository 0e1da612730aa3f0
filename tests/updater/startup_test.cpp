// Settling the notes at start-up: which notes survive, what is noted, and what the run learns.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "updater/notes.hpp"
#include "updater/startup.hpp"

namespace updater {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using update::Channel;

const std::string sha(64, 'b');

// The paths use the file name constants of the code under test, so a note planted here lies where
// settle_notes looks for it. GoogleTest builds a new fixture for each test, which gives each its
// own folder.
class SettleNotes : public ::testing::Test {
  protected:
    std::filesystem::path attempt() const { return dir / attempt_file; }
    std::filesystem::path failure() const { return dir / failure_file; }
    std::filesystem::path through() const { return dir / through_file; }
    TempDir dir;
};

TEST_F(SettleNotes, AnUnfinishedUpdateIsNotedOnce) {
    write_file(attempt(), R"({"version":"1.0.13","noted":false})");
    // nullopt means the installer's switch was not given, so the reason noted is "unknown". 1.0.13
    // counts as unfinished because the running version is 1.0.12.
    StartNotes notes = settle_notes(dir.path(), std::nullopt, Channel::Default);
    EXPECT_EQ(notes.unfinished, "1.0.13");
    EXPECT_EQ(read_failure(failure()), (Failure{"1.0.13", "unknown"}));
    EXPECT_EQ(read_file(attempt()), R"({"version":"1.0.13","noted":true})");

    // Already noted and no switch: nothing is written again.
    std::filesystem::remove(failure());
    // The failure note was deleted just before, so its absence afterwards proves that noted:true
    // stopped a second write. The version is still reported: the flag silences the note, not the
    // result.
    notes = settle_notes(dir.path(), std::nullopt, Channel::Default);
    EXPECT_EQ(notes.unfinished, "1.0.13");
    EXPECT_FALSE(std::filesystem::exists(failure()));
}

TEST_F(SettleNotes, TheInstallersReasonIsNotedEvenWhenAlreadyNoted) {
    // The installer may not give every reason that is_reason accepts: "check_failed" is a known
    // one, yet coming from the switch it is noted as "unknown".
    const struct {
        const char* given;
        const char* noted;
    } cases[] = {{"app_did_not_close", "app_did_not_close"},
                 {"stopped_installing", "stopped_installing"},
                 {"check_failed", "unknown"},
                 {"", "unknown"}};
    for (const auto& c : cases) {
        // With noted already true, a run without the switch would write nothing, so the failure
        // note read below comes from the switch.
        write_file(attempt(), R"({"version":"1.0.13","noted":true})");
        const StartNotes notes = settle_notes(dir.path(), c.given, Channel::Default);
        EXPECT_EQ(notes.unfinished, "1.0.13");
        EXPECT_EQ(read_failure(failure()), (Failure{"1.0.13", c.noted})) << c.given;
    }
}

TEST_F(SettleNotes, AFinishedObsoleteOrTornAttemptIsRemovedAndNothingNoted) {
    // In turn: the running version itself, an older one, a record cut short and a version that is
    // not plain numbers. 1.0.9 is older only when compared by number, since 9 is less than 12;
    // compared as text it would sort after 1.0.12 and look unfinished.
    for (const char* text : {R"({"version":"1.0.12","noted":false})", R"({"version":"1.0.9"})",
                             R"({"version":"1.0.13","no)", R"({"version":"../1.0.13"})"}) {
        write_file(attempt(), text);
        // A reason is passed on purpose: if the attempt still counted, it would be written to the
        // failure note and the last check would catch it.
        const StartNotes notes = settle_notes(dir.path(), "app_did_not_close", Channel::Default);
        EXPECT_FALSE(notes.unfinished) << text;
        EXPECT_FALSE(std::filesystem::exists(attempt())) << text;
        EXPECT_FALSE(std::filesystem::exists(failure())) << text;
    }
    // No attempt at all: the switch notes nothing either.
    EXPECT_FALSE(settle_notes(dir.path(), "app_did_not_close", Channel::Default).unfinished);
    EXPECT_FALSE(std::filesystem::exists(failure()));
}

TEST_F(SettleNotes, TheTestersMarkerIsKeptOnlyWhenValidOnTheTestersChannel) {
    // Valid means that the version is the running one and the digest is lower-case hex. The file
    // is planted once and used by both calls below.
    const std::string valid = R"({"version":"1.0.12","sha256":")" + sha + "\"}";
    write_file(through(), valid);
    EXPECT_EQ(settle_notes(dir.path(), std::nullopt, Channel::Testers).via_installer, sha);
    EXPECT_EQ(read_file(through()), valid);

    // The same file that was just kept is deleted when the channel is Default, so this call has to
    // come after the check that it survived.
    EXPECT_FALSE(settle_notes(dir.path(), std::nullopt, Channel::Default).via_installer);
    EXPECT_FALSE(std::filesystem::exists(through())) << "off the testers channel";

    // Each of these is removed even on the testers channel: an upper-case digest, a version that
    // is not the running one, and a record cut short. The last element is made a std::string so
    // that the braced list has a single element type.
    for (const std::string& text : {R"({"version":"1.0.12","sha256":")" + std::string(64, 'B') + "\"}",
                                    R"({"version":"1.0.13","sha256":")" + sha + "\"}", std::string("{")}) {
        write_file(through(), text);
        EXPECT_FALSE(settle_notes(dir.path(), std::nullopt, Channel::Testers).via_installer) << text;
        EXPECT_FALSE(std::filesystem::exists(through())) << text;
    }
}

TEST_F(SettleNotes, TheMarksOfTheHighestOfferEarlierBuildsLeftAreRemoved) {
    // Both names are planted while the run is on one channel, which shows that the clean-up does
    // not depend on the channel. 4294967295 is the largest 32-bit number.
    for (const char* name : {"update-highest-offer.json", "update-highest-offer-testers.json"}) {
        write_file(dir / name, R"({"version":"4294967295"})");
    }
    write_file(dir / "update-highest-offer.json.tmp", "x");  // not a mark: left alone
    settle_notes(dir.path(), std::nullopt, Channel::Testers);
    EXPECT_FALSE(std::filesystem::exists(dir / "update-highest-offer.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "update-highest-offer-testers.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "update-highest-offer.json.tmp"));
}

}  // namespace
}  // namespace updater
