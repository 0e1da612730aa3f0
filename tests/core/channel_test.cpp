/*
 * Messages pass between the two ends of a channel, and the tests check what each end reports when
 * the channel is full, empty or cut off. An end is dropped by moving it into a local of an inner
 * scope, so that it is destroyed at a known point. Where a second thread takes part, the call that
 * could block for good runs inside testing_support::within.
 */
#include "core/channel.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bounded.hpp"

namespace {

TEST(Channel, CapacityOneRefusesASecondMessage) {
    auto [tx, rx] = core::channel_one<int>();
    int a = 1, b = 2;
    EXPECT_EQ(tx.try_send(std::move(a)), core::SendStatus::sent);
    EXPECT_EQ(tx.try_send(std::move(b)), core::SendStatus::full);
    int got = 0;
    EXPECT_EQ(rx.try_recv(got), core::RecvStatus::received);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(rx.try_recv(got), core::RecvStatus::empty);
}

TEST(Channel, FailedSendLeavesTheValueWithTheCaller) {
    auto [tx, rx] = core::channel_one<std::string>();
    std::string first = "first", second = "second";
    ASSERT_EQ(tx.try_send(std::move(first)), core::SendStatus::sent);
    ASSERT_EQ(tx.try_send(std::move(second)), core::SendStatus::full);
    // std::move is only a cast, so the string survives if try_send leaves its argument alone on
    // refusal; a caller can then retry with the same value.
    EXPECT_EQ(second, "second");
}

TEST(Channel, ReceiverDrainsThenSeesDisconnection) {
    auto [tx, rx] = core::channel<int>();
    tx.send(7);
    { auto gone = std::move(tx); }
    // The queued 7 outlives its sender; disconnection is reported only after the queue has been
    // drained.
    EXPECT_EQ(rx.recv(), 7);
    EXPECT_EQ(rx.recv(), std::nullopt);
    int got = 0;
    EXPECT_EQ(rx.try_recv(got), core::RecvStatus::disconnected);
}

TEST(Channel, ConnectedWhileAnyCopyOfTheSenderLives) {
    auto [tx, rx] = core::channel<int>();
    auto copy = tx;
    { auto gone = std::move(tx); }
    int got = 0;
    // Still empty, not disconnected, because the copy keeps the channel open.
    EXPECT_EQ(rx.recv_for(got, std::chrono::milliseconds(1)), core::RecvStatus::empty);
    copy.send(3);
    EXPECT_EQ(rx.recv_for(got, std::chrono::milliseconds(1)), core::RecvStatus::received);
    EXPECT_EQ(got, 3);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = core::channel_one<int>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.connected());
    EXPECT_FALSE(tx.send(1));
    int v = 2;
    EXPECT_EQ(tx.try_send(std::move(v)), core::SendStatus::disconnected);
}

TEST(Channel, BlockingSendWaitsForRoomAndKeepsOrder) {
    auto [tx, rx] = core::channel_one<int>();
    // The thread's closure owns the sole sender and destroys it when the thread finishes, which
    // ends the receive loop below. A sender left alive in the test would keep that loop waiting.
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(i));
    });
    std::vector<int> got;
    testing_support::within("receiving until the sender is gone", [&] {
        while (auto v = rx.recv()) got.push_back(*v);
    });
    producer.join();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], i);
}

TEST(Channel, BlockedSenderWakesWhenReceiverDrops) {
    auto [tx, rx] = core::channel_one<int>();
    // Fills the single slot, so the next send has to wait.
    ASSERT_TRUE(tx.send(1));
    std::thread dropper([rx = std::move(rx)]() mutable {
        // The pause gives the other thread time to block in send. If the drop came first, send
        // would return false all the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto gone = std::move(rx);
    });
    testing_support::within("a send blocked on a full channel", [&] { EXPECT_FALSE(tx.send(2)); });
    dropper.join();
}

}  // namespace
