// The start of the update threads: the notes are settled before the worker starts, the worker
// gets the installer they name, and the clean-up prunes the installer folder on its own thread.
#include "update/start.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "support/bounded.hpp"
#include "support/run_log.hpp"

namespace update::testing {
namespace {

using testing_support::eventually;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

const std::string sha_a(64, 'a');

// Sends one confirmation through the shared state and waits (bounded) for the worker's reply.
std::optional<Offer> confirm_through(engine::Shared& shared) {
    auto [tx, rx] = core::channel<Offer>();
    shared.worker_command(Confirm{"1.0.13", sha_a, std::move(tx)});
    Offer reply{};
    if (rx.recv_for(reply, testing_support::wait_limit) != core::RecvStatus::received) return std::nullopt;
    return reply;
}

// Lets the detached worker end (its channel is disconnected) so it stops using the rig.
void stop_worker(Rig& rig) {
    rig.shared->worker_sender.set(std::nullopt);
    EXPECT_TRUE(eventually([&] { return rig.shared.use_count() == 1; })) << "the worker did not end";
}

TEST(StartUpdateThreads, SettlesTheNotesThenStartsTheWorkerAndTheCleanUp) {
    Rig rig;
    rig.channel = Channel::Testers;
    write_file(rig.notes() / "update-attempt.json", R"({"version":"1.0.13","noted":false})");
    write_file(rig.notes() / "updated-through.json", R"({"version":"1.0.12","sha256":")" + sha_a + R"("})");
    for (const char* name : {"Pixelshroud-Setup-1.0.11.exe", "Pixelshroud-Setup-1.0.13.part", "notes.txt",
                             "Pixelshroud-Setup-1.0.13.exe"}) {
        write_file(rig.updates() / name, "x");
    }

    start_update_threads(rig.shared, "app_did_not_close", rig.services());

    EXPECT_EQ(rig.shared->unfinished_update.get(), "1.0.13");
    EXPECT_EQ(read_file(rig.notes() / "update-failure.json"), R"({"version":"1.0.13","why":"app_did_not_close"})");
    EXPECT_EQ(read_file(rig.notes() / "update-attempt.json"), R"({"version":"1.0.13","noted":true})");
    EXPECT_TRUE(eventually([&] {
        return !fs::exists(rig.updates() / "Pixelshroud-Setup-1.0.11.exe") &&
               !fs::exists(rig.updates() / "Pixelshroud-Setup-1.0.13.part") && !fs::exists(rig.updates() / "notes.txt");
    })) << "the clean-up did not prune the installer folder";
    EXPECT_TRUE(fs::exists(rig.updates() / "Pixelshroud-Setup-1.0.13.exe"));

    rig.answer(offer_answer("1.0.13", sha_a));
    EXPECT_EQ(confirm_through(*rig.shared), Offer::Confirmed);
    ASSERT_EQ(rig.requests.size(), 1u);
    const Json sent = Json::parse(rig.requests[0]);
    EXPECT_EQ(sent.value("via_installer", ""), sha_a) << "the worker was not given the installer of the notes";
    rig.downloads.finish(std::nullopt);  // the offer started a download
    {
        std::lock_guard lock(rig.downloads.mutex);
        rig.downloads.started.clear();  // its task holds the shared state too
    }
    stop_worker(rig);
}

TEST(StartUpdateThreads, TheWorkerRunsWhenTheCleanUpCannotStart) {
    constexpr std::string_view panic = "Pixelshroud ran into an unexpected problem";
    ASSERT_FALSE(testing_support::logged(panic)) << "no earlier test of this program may report one";
    Rig rig;
    rig.threads_fail = true;
    start_update_threads(rig.shared, std::nullopt, rig.services());
    EXPECT_TRUE(testing_support::logged(panic)) << "a thread the start could not make is an unexpected failure";
    EXPECT_FALSE(rig.shared->unfinished_update.get());
    rig.answer(no_newer_answer());
    EXPECT_EQ(confirm_through(*rig.shared), Offer::Withdrawn);
    stop_worker(rig);
}

}  // namespace
}  // namespace update::testing
