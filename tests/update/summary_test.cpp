// The daily summary's fields and the failure note it retires.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "updater/notes.hpp"

namespace update::testing {
namespace {

using testing_support::write_file;

// Drives the worker's summarize() and reads the fields of the event it sends, which the rig
// records in rig.events. Each test gets a rig and worker of its own, and last() looks at the
// newest event, so summarize() has to run before it. The install field comes from a note file that
// summarize() removes once reported, which is why some tests call it twice.
class Summary : public ::testing::Test {
  protected:
    void SetUp() override { rig.make_worker(); }
    const Json& last() {
        EXPECT_FALSE(rig.events.empty());
        return rig.events.back().second;
    }
    std::filesystem::path note() const { return rig.notes() / updater::failure_file; }
    Rig rig;
};

TEST_F(Summary, BeforeAnythingHappenedEveryOutcomeIsNullAndSoIsTheProvider) {
    rig.worker->summarize();
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].first, "app.summary");
    EXPECT_EQ(last(), Json::parse(R"({"version":"1.0.12","update":null,"download":null,"install":null,
                                     "provider":null,"cpu":false,"pinned":null})"));
}

TEST_F(Summary, CarriesTheLastCheckDownloadAndPin) {
    // A 503 with an empty body leaves the check nothing to read, so its outcome is could_not_ask,
    // while the third field returns as pinned.
    Answer answer{"", 503, true};
    rig.answer(answer);
    rig.worker->check();
    // Set by hand because no download runs here.
    rig.worker->last_download->set(Json{{"outcome", "ready"}, {"ms", 5}, {"mb", 1}});
    rig.shared->cpu_fallback = true;
    rig.worker->summarize();
    EXPECT_EQ(last()["update"], (Json{{"outcome", "could_not_ask"}}));
    EXPECT_EQ(last()["download"], (Json{{"outcome", "ready"}, {"ms", 5}, {"mb", 1}}));
    EXPECT_EQ(last()["pinned"], true);
    EXPECT_EQ(last()["cpu"], true);
}

TEST(SummaryProvider, NamesTheAdapterOnlyWhenBothSessionsRunOnIt) {
    EXPECT_EQ(provider_field(false, false, false), nullptr);
    EXPECT_EQ(provider_field(true, false, false), "GPU (DirectML)");
    EXPECT_EQ(provider_field(true, true, false), "CPU");
    EXPECT_EQ(provider_field(true, false, true), "CPU");
}

TEST_F(Summary, ReportsAFailureNoteOnceAndThenRemovesIt) {
    updater::note_failure(note(), "1.0.13", "check_failed");
    rig.worker->summarize();
    EXPECT_EQ(last()["install"], (Json{{"outcome", "not_finished"}, {"version", "1.0.13"}, {"why", "check_failed"}}));
    EXPECT_FALSE(std::filesystem::exists(note()));
    rig.worker->summarize();
    EXPECT_EQ(last()["install"], nullptr);
}

TEST_F(Summary, ANoteRewrittenMeanwhileStaysForTheNextSummary) {
    updater::note_failure(note(), "1.0.13", "check_failed");
    auto plain = rig.worker->services.event;
    // Rewrites the note with a new reason while the event is being sent, after check_failed was
    // read. Removing the file whatever it holds by then would lose not_held.
    rig.worker->services.event = [&, plain](std::string_view key, Json fields) {
        updater::note_failure(note(), "1.0.13", "not_held");
        plain(key, std::move(fields));
    };
    rig.worker->summarize();
    EXPECT_EQ(last()["install"]["why"], "check_failed");
    // Without the rewriting, the second summary can report not_held and remove the note.
    rig.worker->services.event = plain;
    rig.worker->summarize();
    EXPECT_EQ(last()["install"]["why"], "not_held");
    EXPECT_FALSE(std::filesystem::exists(note()));
}

TEST_F(Summary, AnUnusableNoteIsNotReportedAndStays) {
    // The first text is valid JSON with the reason lost, and it is refused just like the text that
    // is not JSON.
    for (const char* text : {R"({"version":"1.0.13","why":"lost"})", "not json"}) {
        write_file(note(), text);
        rig.worker->summarize();
        EXPECT_EQ(last()["install"], nullptr) << text;
        EXPECT_TRUE(std::filesystem::exists(note())) << text;
    }
}

}  // namespace
}  // namespace update::testing
