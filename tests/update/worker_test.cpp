// The worker's confirmation answer and its loop's timing.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "support/bounded.hpp"

namespace update::testing {
namespace {

using testing_support::eventually;

// Drives the worker's confirmations and loop with the rig's clock, queued answers and recorded
// requests. The tests call confirm() directly to see how one check becomes a reply, then take
// single turns of the loop with pass() after moving the clock, and at the end use run() and
// spawn(). A Confirm carries the sending end of a channel, and the reply is read from the
// receiving end.
const std::string sha_a(64, 'a');
// Both texts have 64 characters, the length of a SHA-256 digest in hex.
const std::string sha_b(64, 'b');

Offer confirm_with(Rig& rig, const std::string& version, const std::string& sha256) {
    auto [tx, rx] = core::channel<Offer>();
    rig.worker->confirm(Confirm{version, sha256, std::move(tx)});
    Offer reply{};
    // confirm() has returned, so the reply must already be in the channel and no wait is needed.
    EXPECT_EQ(rx.try_recv(reply), core::RecvStatus::received);
    return reply;
}

TEST(Confirm, RepliesFromAFreshCheck) {
    const struct {
        const char* name;
        core::Result<Answer> answer;
        Offer reply;
    } cases[] = {
        {"same_offer", offer_answer("1.0.13", sha_a), Offer::Confirmed},
        {"other_digest", offer_answer("1.0.13", sha_b), Offer::Withdrawn},
        {"no_installer", offer_answer("1.0.13", ""), Offer::Withdrawn},
        {"higher_version", offer_answer("1.0.14", sha_a), Offer::Withdrawn},
        {"same_version_written_longer", offer_answer("1.0.13.0", sha_a), Offer::Withdrawn},
        {"nothing_newer", no_newer_answer(), Offer::Withdrawn},
        {"no_update_key", bound_answer(Json::object()), Offer::Withdrawn},
        {"unreadable_offer", bound_answer(Json{{"update", {{"notes", "x"}}}}), Offer::Unconfirmed},
        {"unsigned", Answer{R"({"update":null})", 200, false}, Offer::Unconfirmed},
        {"no_network", core::fail("could not reach the server"), Offer::Unconfirmed},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.make_worker();
        rig.worker->found = Found::no_newer();  // what an earlier check left must not count
        rig.answer(c.answer);
        EXPECT_EQ(confirm_with(rig, "1.0.13", sha_a), c.reply) << c.name;
        EXPECT_EQ(rig.requests.size(), 1u) << c.name;
    }
}

TEST(WorkerLoop, AnswersEachOfTwoConfirmationsOnItsOwnChannel) {
    Rig rig;
    rig.make_worker();
    // Answers are used in the order they are queued, so the first confirmation must get Withdrawn
    // and the second Confirmed. Equal or swapped replies would show a reused check or a mixed-up
    // channel.
    rig.answer(no_newer_answer());
    rig.answer(offer_answer("1.0.13", sha_a));
    auto [tx1, rx1] = core::channel<Offer>();
    auto [tx2, rx2] = core::channel<Offer>();
    ASSERT_TRUE(rig.sender->send(Confirm{"1.0.13", sha_a, std::move(tx1)}));
    ASSERT_TRUE(rig.sender->send(Confirm{"1.0.13", sha_a, std::move(tx2)}));
    ASSERT_TRUE(rig.worker->pass());
    ASSERT_TRUE(rig.worker->pass());
    Offer first{}, second{};
    EXPECT_EQ(rx1.try_recv(first), core::RecvStatus::received);
    EXPECT_EQ(rx2.try_recv(second), core::RecvStatus::received);
    EXPECT_EQ(first, Offer::Withdrawn);
    EXPECT_EQ(second, Offer::Confirmed);
}

TEST(WorkerLoop, ChecksSoonAfterStartThenRegularly) {
    Rig rig;
    rig.make_worker();
    rig.clock->advance(first_check_delay);
    ASSERT_TRUE(rig.worker->pass());
    EXPECT_EQ(rig.requests.size(), 1u);
    // One second before the interval ends no routine check is due. The confirmation's own check
    // does not postpone the routine one, which still runs when that second has passed.
    rig.clock->advance(check_interval - std::chrono::seconds(1));
    // The receiving end is dropped at once, so the reply has no reader, and pass() must still
    // return true.
    ASSERT_TRUE(rig.sender->send(Confirm{"1.0.13", sha_a, core::channel<Offer>().first}));
    ASSERT_TRUE(rig.worker->pass());
    EXPECT_EQ(rig.requests.size(), 2u) << "only the confirmation's check";
    rig.clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(rig.worker->pass());
    EXPECT_EQ(rig.requests.size(), 3u);
}

TEST(WorkerLoop, WritesTheSummaryOnTimeAndSkipsADayItSleptThrough) {
    Rig rig;
    rig.make_worker();
    const engine::Instant first_due = rig.worker->summary_due;
    EXPECT_EQ(first_due, rig.clock->get() + std::chrono::seconds(600));
    // A check running at the due time delays the summary, but not past 60 s.
    rig.check_takes = std::chrono::seconds(59);
    // The check starts at the due time and ends 59 s later, within the 60 s limit, so the summary
    // is written.
    rig.clock->advance(std::chrono::seconds(600));
    rig.worker->next_check = rig.clock->get();
    ASSERT_TRUE(rig.worker->pass());
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].first, "app.summary");
    EXPECT_EQ(rig.worker->summary_due, first_due + std::chrono::seconds(86'400));

    // A check that takes longer makes the summary too late: none that day.
    rig.check_takes = std::chrono::seconds(61);
    // The clock stands 59 s past the first due time, so this step lands exactly on the second one.
    // The 61 s check then ends one second beyond the limit.
    rig.clock->advance(std::chrono::seconds(86'400) - std::chrono::seconds(59));
    rig.worker->next_check = rig.clock->get();
    ASSERT_TRUE(rig.worker->pass());
    EXPECT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.worker->summary_due, first_due + std::chrono::seconds(2 * 86'400));

    // Asleep over the due time for two hours: nothing for that day, the next due stays on the
    // old time of day.
    rig.check_takes = {};
    rig.clock->advance(std::chrono::hours(24) + std::chrono::hours(2));
    // Keeps a routine check out of this pass, so only the sleep makes the summary late.
    rig.worker->next_check = rig.clock->get() + std::chrono::hours(1);
    ASSERT_TRUE(rig.worker->pass());
    EXPECT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.worker->summary_due, first_due + std::chrono::seconds(3 * 86'400));
}

TEST(WorkerLoop, EndsWhenItsChannelIsDisconnected) {
    Rig rig;
    rig.make_worker();
    rig.sender.reset();
    testing_support::within("the worker loop", [&] { rig.worker->run(); });
}

TEST(Spawn, CommandsBeforeTheStartAreDroppedAndAfterItAnswered) {
    Rig rig;
    {
        auto [tx, rx] = core::channel<Offer>();
        rig.shared->worker_command(Confirm{"1.0.13", sha_a, std::move(tx)});
        Offer reply{};
        // No worker has started, so the command is destroyed together with its sender, and the
        // receiver sees disconnected instead of an empty channel.
        EXPECT_EQ(rx.try_recv(reply), core::RecvStatus::disconnected);
    }
    rig.answer(no_newer_answer());
    spawn(rig.shared, std::nullopt, rig.services());
    auto [tx, rx] = core::channel<Offer>();
    rig.shared->worker_command(Confirm{"1.0.13", sha_a, std::move(tx)});
    Offer reply{};
    EXPECT_EQ(rx.recv_for(reply, testing_support::wait_limit), core::RecvStatus::received);
    EXPECT_EQ(reply, Offer::Withdrawn);
    // The worker outlives the test; nothing of the test may be reached from it afterwards.
    *rig.shared->on_change.lock() = nullptr;
}

}  // namespace
}  // namespace update::testing
