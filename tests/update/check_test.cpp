// One check against a scripted service: what it sends, and how the offer, the ready installer,
// the installer folder and the downloads follow its answer.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fakes.hpp"
#include "support/bounded.hpp"
#include "updater/notes.hpp"

namespace update::testing {
namespace {

using testing_support::eventually;
using testing_support::write_file;

// These two texts have the length of a SHA-256 in hexadecimal and stand for two different
// installers. Nothing here hashes a file, so only their being equal or different counts.
const std::string sha_a(64, 'a');
const std::string sha_b(64, 'b');

// Only the version and the hash vary between tests. The path and address are placeholders that
// lead to no file, so a record made here can be compared and withdrawn but not run.
updater::Ready ready_for(const std::string& version, const std::string& sha256) {
    return updater::Ready{version, "x.exe", "u", sha256, 1000};
}

// Waits until the background run has marked its result finished, but does not collect it: that
// happens in the next check(). The ASSERT ends only this helper on a timeout, not the calling
// test.
void wait_finished(Worker& worker) {
    ASSERT_TRUE(eventually([&] { return worker.download && worker.download->result->finished.load(); }));
}

class Check : public ::testing::Test {
  protected:
    void SetUp() override { rig.make_worker(); }
    // Lays out a finished installer of 1.0.13, one of an older version and a partial file of a
    // newer one. An offer of 1.0.13 must leave one of the three, an answer with nothing newer
    // none, and a refused answer all three.
    void put_setup_files() {
        for (const char* name : {"Pixelshroud-Setup-1.0.13.exe", "Pixelshroud-Setup-1.0.11.exe", "Pixelshroud-Setup-1.0.14.part"}) {
            write_file(rig.updates() / name, "x");
        }
    }
    // Counts regular files directly in the updates folder and passes over folders. The iterator
    // throws if the updates folder does not exist.
    std::size_t setup_files() const {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(rig.updates())) n += e.is_regular_file();
        return n;
    }
    Rig rig;
};

// The fake random source gives request n the nonce of 15 zero bytes and n.
std::string nonce_text(int n) { return fmt::format("{:032x}", n); }

// Requests are compared as whole texts, so an extra key or a changed key order fails too. On the
// default channel no channel key is sent. The pin goes from null, before any answer, to true after
// the first one.
TEST_F(Check, SendsTheRunningVersionAFreshNonceAndThePinOfTheLastAnswer) {
    Answer pinned = no_newer_answer();
    pinned.pinned = true;
    rig.answer(pinned);
    rig.worker->check();
    rig.worker->check();  // no answer: the pin stays as the last answer left it
    rig.worker->check();
    ASSERT_EQ(rig.requests.size(), 3u);
    EXPECT_EQ(rig.requests[0], R"({"nonce":")" + nonce_text(1) + R"(","pinned":null,"version":"1.0.12"})");
    EXPECT_EQ(rig.requests[1], R"({"nonce":")" + nonce_text(2) + R"(","pinned":true,"version":"1.0.12"})");
    EXPECT_EQ(rig.requests[2], R"({"nonce":")" + nonce_text(3) + R"(","pinned":true,"version":"1.0.12"})");

    // Without a nonce there is no request to make.
    rig.worker->services.nonce = []() -> core::Result<Nonce> { return core::fail("no random source"); };
    // An answer is scripted all the same, so the unreadable outcome comes from the missing nonce
    // and not from a silent service.
    rig.answer(no_newer_answer());
    rig.worker->check();
    EXPECT_EQ(rig.requests.size(), 3u);
    EXPECT_EQ(rig.worker->found, Found::unreadable());
}

// One worker runs through all rows, so the offer, the ready installer and the files are put back
// before each check. A row that wrongly removed something would show in its own expectations and
// not in those of the next row.
TEST_F(Check, AnAnswerWithoutProofChangesNothingButTheRecord) {
    const Answer signed_offer = offer_answer("1.0.13", sha_a);
    Answer tampered = signed_offer;
    // Six characters replace six after the answer was signed, so the body keeps its length but no
    // longer fits its signature.
    tampered.body.replace(tampered.body.find("1.0.13"), 6, "1.0.14");
    const struct {
        const char* name;
        core::Result<Answer> answer;
    } cases[] = {
        {"no_network", core::fail("could not reach the server")},
        {"status_503", Answer{signed_offer.body, 503, true}},
        {"unsigned", Answer{R"({"update":{"version":"1.0.13"}})", 200, true}},
        {"altered", tampered},
        {"payload_not_object", Answer{signed_body("[]"), 200, true}},
        // Signed answers, but to another request or for another channel: a replay.
        {"other_nonce", bound_answer(Json{{"nonce", nonce_text(99)}, {"update", nullptr}})},
        {"no_nonce", Answer{signed_body(R"({"channel":"default","update":null})"), 200, false}},
        {"nonce_not_text", bound_answer(Json{{"nonce", 1}, {"update", nullptr}})},
        {"testers_answer", bound_answer(Json{{"channel", "testers"}, {"update", nullptr}})},
        {"no_channel", Answer{signed_body(R"({"nonce":"@request@","update":null})"), 200, false}},
    };
    for (const auto& c : cases) {
        // The offer has no installer, and the whole value is compared after the check, so a change
        // to any of its fields would show.
        const Available shown{"1.0.13", "", "https://pixelshroud.example/download", std::nullopt};
        rig.shared->offer.set(shown);
        rig.shared->ready.set(ready_for("1.0.13", sha_a));
        put_setup_files();
        rig.answer(c.answer);
        rig.worker->check();
        EXPECT_EQ(rig.worker->found, Found::unreadable()) << c.name;
        EXPECT_EQ(rig.worker->last_update, (Json{{"outcome", "could_not_ask"}})) << c.name;
        EXPECT_EQ(rig.shared->offer.get(), shown) << c.name;
        EXPECT_TRUE(rig.shared->ready.get()) << c.name;
        EXPECT_EQ(setup_files(), 3u) << c.name;
        EXPECT_EQ(rig.downloads.count(), 0u) << c.name;
    }
}

TEST_F(Check, NothingNewerWithdrawsTheOfferTheInstallerAndTheSetupFiles) {
    rig.shared->offer.set(Available{"1.0.13", "", "p", std::nullopt});
    rig.shared->ready.set(ready_for("1.0.13", sha_a));
    put_setup_files();
    rig.answer(no_newer_answer());
    // The counter is taken after the setup, so that only notifications from the check itself
    // count. The test asks for at least one and does not fix how many.
    const int before = rig.changes;
    rig.worker->check();
    EXPECT_EQ(rig.worker->last_update, (Json{{"outcome", "up_to_date"}}));
    EXPECT_FALSE(rig.shared->offer.get());
    EXPECT_FALSE(rig.shared->ready.get());
    EXPECT_EQ(setup_files(), 0u);
    EXPECT_GT(rig.changes, before);
}

TEST_F(Check, AnOfferedInstallerDownloadsOnceAndIsNotFetchedAgainWhenReady) {
    put_setup_files();
    rig.answer(offer_answer("1.0.13", sha_a));
    rig.worker->check();
    // The download starts on another thread, so its arrival has to be awaited; reading the count
    // straight after check() would be a race.
    ASSERT_TRUE(eventually([&] { return rig.downloads.count() == 1; }));
    {
        // The list of started tasks is shared with the download thread. The inner block gives the
        // lock back before the test goes on to use rig.downloads again.
        std::lock_guard lock(rig.downloads.mutex);
        const DownloadTask& task = rig.downloads.started[0];
        EXPECT_EQ(task.version, "1.0.13");
        EXPECT_EQ(task.installer.sha256, sha_a);
        EXPECT_EQ(task.installer.bytes, 1000u);
        // The task must carry the worker's own record object, or what the download writes there
        // would never reach the worker.
        EXPECT_EQ(task.last_download, rig.worker->last_download);
    }
    EXPECT_TRUE(rig.shared->download_active.load());
    EXPECT_EQ(rig.shared->offer.get()->version, "1.0.13");
    // Only the offered version's files stay.
    EXPECT_EQ(setup_files(), 1u);

    // An empty result means success. The scripted download publishes nothing itself, so the ready
    // installer is set by hand two lines below, as a real run would have done.
    rig.downloads.finish(std::nullopt);
    wait_finished(*rig.worker);
    rig.shared->ready.set(ready_for("1.0.13", sha_a));
    rig.answer(offer_answer("1.0.13", sha_a));
    const int before = rig.changes;
    rig.worker->check();
    EXPECT_EQ(rig.downloads.count(), 1u);
    EXPECT_TRUE(rig.shared->ready.get()) << "the same installer stays ready";
    EXPECT_TRUE(rig.shared->offer.get());
    EXPECT_GT(rig.changes, before);
}

TEST_F(Check, ANewOfferDuringADownloadWaitsForItAndDeletesNothing) {
    rig.answer(offer_answer("1.0.13", sha_a));
    rig.worker->check();
    ASSERT_TRUE(eventually([&] { return rig.downloads.count() == 1; }));
    // Stands for the file the running download is still writing. Neither the newer offer nor the
    // answer with nothing newer may delete it while that run lasts.
    write_file(rig.updates() / "Pixelshroud-Setup-1.0.13.part", "x");

    rig.answer(offer_answer("1.0.14", sha_b));
    rig.worker->check();
    EXPECT_EQ(rig.downloads.count(), 1u);
    EXPECT_TRUE(std::filesystem::exists(rig.updates() / "Pixelshroud-Setup-1.0.13.part"));
    EXPECT_EQ(rig.shared->offer.get()->version, "1.0.14");

    rig.answer(no_newer_answer());
    rig.worker->check();
    EXPECT_TRUE(std::filesystem::exists(rig.updates() / "Pixelshroud-Setup-1.0.13.part")) << "still downloading";

    rig.downloads.finish(std::nullopt);
    wait_finished(*rig.worker);
    // With the first run finished, the same offer of 1.0.14 that was held back before now starts
    // the second download. It takes a new check to do so: the end of a download alone starts
    // nothing here.
    rig.answer(offer_answer("1.0.14", sha_b));
    rig.worker->check();
    ASSERT_TRUE(eventually([&] { return rig.downloads.count() == 2; }));
}

TEST(CheckBackOff, AFailedInstallerWaitsOutItsBackOffAndNoOtherIsHeldBack) {
    // Failures in a row before the attempt, and the whole seconds it must wait.
    const struct {
        // The wait doubles from one hour and stops at one day: 1 failure gives 3600 s, 2 give
        // 7200, 5 give 3600 * 16 = 57600, and 6 would give 115200 but are held to 86400. The
        // largest count shows that the doubling does not overflow.
        std::uint32_t failures;
        std::int64_t wait;
    } cases[] = {{1, 3600}, {2, 7200}, {5, 57600}, {6, 86400}, {UINT32_MAX, 86400}};
    for (const auto& c : cases) {
        Rig rig;
        rig.make_worker();
        rig.worker->download_failure = DownloadFailure{sha_a, rig.clock->get(), c.failures};
        // Stops one millisecond short of the wait, where the download must still be held back. The
        // single millisecond added below reaches the limit exactly, and that is already enough.
        rig.clock->advance(std::chrono::seconds(c.wait) - std::chrono::milliseconds(1));
        rig.answer(offer_answer("1.0.13", sha_a));
        rig.worker->check();
        EXPECT_EQ(rig.downloads.count(), 0u) << c.failures;
        rig.clock->advance(std::chrono::milliseconds(1));
        rig.answer(offer_answer("1.0.13", sha_a));
        rig.worker->check();
        EXPECT_TRUE(eventually([&] { return rig.downloads.count() == 1; })) << c.failures;
    }
    Rig rig;
    rig.make_worker();
    // Nine failures would hold this installer back for a day, and the clock is not moved. The
    // offer names the other hash, so it must start at once.
    rig.worker->download_failure = DownloadFailure{sha_a, rig.clock->get(), 9};
    rig.answer(offer_answer("1.0.13", sha_b));
    rig.worker->check();
    EXPECT_TRUE(eventually([&] { return rig.downloads.count() == 1; }));
}

TEST_F(Check, FailuresCountUpPerInstallerAndASuccessClearsThem) {
    rig.answer(offer_answer("1.0.13", sha_a));
    rig.worker->check();
    ASSERT_TRUE(eventually([&] { return rig.downloads.count() == 1; }));
    const engine::Instant failed = rig.clock->get();
    rig.downloads.finish(failed);
    wait_finished(*rig.worker);

    // This check does two things in order: it collects the failed run into download_failure, then
    // finds the same installer inside its first hour of waiting and starts nothing.
    rig.answer(offer_answer("1.0.13", sha_a));
    rig.worker->check();
    ASSERT_TRUE(rig.worker->download_failure);
    EXPECT_EQ(rig.worker->download_failure->count, 1u);
    EXPECT_EQ(rig.worker->download_failure->at, failed);
    EXPECT_EQ(rig.downloads.count(), 1u) << "held back";

    // Another installer starts at once; its success clears the record when collected.
    rig.answer(offer_answer("1.0.13", sha_b));
    rig.worker->check();
    ASSERT_TRUE(eventually([&] { return rig.downloads.count() == 2; }));
    rig.downloads.finish(std::nullopt);
    wait_finished(*rig.worker);
    rig.answer(offer_answer("1.0.13", sha_b));
    rig.shared->ready.set(std::nullopt);
    rig.worker->check();
    EXPECT_FALSE(rig.worker->download_failure);
}

// An empty hash makes the helper build an offer without an installer. The ready installer has the
// offered version and is withdrawn all the same, since the offer no longer names it.
TEST_F(Check, AnOfferWithoutInstallerIsShownButNotDownloaded) {
    rig.shared->ready.set(ready_for("1.0.13", sha_a));
    rig.answer(offer_answer("1.0.13", ""));
    rig.worker->check();
    EXPECT_EQ(rig.shared->offer.get()->version, "1.0.13");
    EXPECT_FALSE(rig.shared->ready.get());
    EXPECT_EQ(rig.downloads.count(), 0u);
    EXPECT_FALSE(rig.shared->download_active.load());
}

TEST_F(Check, ADownloadThatCannotStartClearsItsFlagAndBacksOff) {
    // The start of the thread fails inside check() itself, so nothing has to be awaited. No
    // download ever runs that could clear download_active, so the check has to do it, and it
    // counts the failure so that the back-off applies.
    rig.threads_fail = true;
    rig.answer(offer_answer("1.0.13", sha_a));
    rig.worker->check();
    EXPECT_FALSE(rig.shared->download_active.load());
    EXPECT_FALSE(rig.worker->download);
    ASSERT_TRUE(rig.worker->download_failure);
    EXPECT_EQ(rig.worker->download_failure->sha256, sha_a);
    EXPECT_EQ(rig.worker->download_failure->count, 1u);
}

TEST_F(Check, AnOfferLowerThanAnEarlierOneReplacesIt) {
    // The service took 1.0.14 back. A mark an earlier build kept of the highest offer, however
    // high, refuses nothing.
    write_file(rig.notes() / "update-highest-offer.json", R"({"version":"4294967295"})");
    rig.answer(offer_answer("1.0.14", sha_b));
    rig.worker->check();
    ASSERT_TRUE(eventually([&] { return rig.downloads.count() == 1; }));
    rig.downloads.finish(std::nullopt);
    wait_finished(*rig.worker);
    rig.shared->ready.set(ready_for("1.0.14", sha_b));
    // Puts the finished installer of the withdrawn version on disk, so the lower offer has both a
    // ready record and a file to clear away.
    write_file(rig.updates() / "Pixelshroud-Setup-1.0.14.exe", "x");

    rig.answer(offer_answer("1.0.13", sha_a));
    rig.worker->check();
    EXPECT_EQ(rig.worker->found.kind, Found::Kind::Available);
    EXPECT_EQ(rig.worker->last_update, (Json{{"outcome", "newer"}}));
    EXPECT_EQ(rig.shared->offer.get()->version, "1.0.13");
    EXPECT_FALSE(rig.shared->ready.get()) << "the withdrawn installer is no longer offered to run";
    EXPECT_EQ(setup_files(), 0u);
    ASSERT_TRUE(eventually([&] { return rig.downloads.count() == 2; }));
    // Held to the end of the test, as nothing after it calls into rig.downloads.
    std::lock_guard lock(rig.downloads.mutex);
    EXPECT_EQ(rig.downloads.started[1].version, "1.0.13");
}

// The worker is told that it came from the installer with hash sha_a. It names that hash in its
// requests until an answer is proven to belong to its request, and then removes the marker file
// only if the file records the same hash.
TEST(CheckMarker, ViaInstallerIsSentUntilAnAcceptedAnswer) {
    const struct {
        const char* name;
        std::string recorded;
        bool kept;
    } cases[] = {{"same_installer", sha_a, false}, {"other_installer", sha_b, true}};
    for (const auto& c : cases) {
        Rig rig;
        rig.channel = Channel::Testers;
        rig.make_worker(sha_a);
        const auto marker = rig.notes() / updater::through_file;
        write_file(marker, R"({"version":"1.0.12","sha256":")" + c.recorded + "\"}");
        rig.answer(Answer{"", 503, false});
        // This answer is signed and bound to the request, so it counts as accepted although its
        // update field makes no sense. The third check has no scripted answer; it only shows what
        // is sent afterwards.
        rig.answer(bound_answer(Json{{"update", "garbled"}}));
        rig.worker->check();
        EXPECT_TRUE(std::filesystem::exists(marker)) << "no accepted answer yet";
        rig.worker->check();
        rig.worker->check();
        ASSERT_EQ(rig.requests.size(), 3u);
        const auto request = [&](int n, const char* pinned, bool via) {
            return R"({"channel":"testers","nonce":")" + nonce_text(n) + R"(","pinned":)" + pinned +
                   R"(,"version":"1.0.12")" + (via ? R"(,"via_installer":")" + sha_a + "\"" : std::string()) + "}";
        };
        EXPECT_EQ(rig.requests[0], request(1, "null", true)) << c.name;
        EXPECT_EQ(rig.requests[1], request(2, "false", true)) << c.name;
        // The hash is no longer sent even in the row where the marker file stays, so the worker
        // stops by its own state and not by the file being gone. The pin is false since the 503
        // answer: even a refused answer sets it.
        EXPECT_EQ(rig.requests[2], request(3, "false", false)) << c.name;
        EXPECT_EQ(std::filesystem::exists(marker), c.kept) << c.name;
    }
}

}  // namespace
}  // namespace update::testing
