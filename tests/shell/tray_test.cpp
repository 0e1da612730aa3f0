/*
 * Exercises the tray's parts that need no window: Hands, which passes open and quit requests to a
 * handler or keeps them until one registers; the queue of balloon texts; and the icon id made from
 * the program's path. Recorder supplies the handler and keeps what it was told.
 */
#include "shell/tray.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A handler that records the actions it receives.
struct Recorder {
    std::shared_ptr<std::vector<shell::Action>> seen = std::make_shared<std::vector<shell::Action>>();
    shell::ActionFn fn() const {
        // The handler holds the list itself, not the Recorder, so it stays valid if the Recorder
        // goes first.
        auto s = seen;
        return std::make_shared<const std::function<void(shell::Action)>>([s](shell::Action a) { s->push_back(a); });
    }
};

using enum shell::Action;

TEST(TrayHands, OpenWithoutHandlerIsReplayedOnceByTheNextRegistration) {
    shell::Hands hands;
    hands.open_request();
    EXPECT_TRUE(hands.pending_open);
    EXPECT_TRUE(hands.last_open_time().has_value());
    Recorder r;
    // The replay happens inside this call, so the result can be checked right after it.
    hands.register_action(r.fn());
    EXPECT_EQ(*r.seen, std::vector{Open});
    EXPECT_FALSE(hands.pending_open);
    EXPECT_FALSE(hands.clear_action());  // the registration consumed it
}

TEST(TrayHands, ClearActionReportsAnOpenNothingConsumed) {
    shell::Hands hands;
    Recorder r;
    hands.register_action(r.fn());
    EXPECT_FALSE(hands.clear_action());
    hands.open_request();
    EXPECT_TRUE(r.seen->empty());  // the handler was removed
    EXPECT_TRUE(hands.clear_action());
    EXPECT_FALSE(hands.clear_action());
}

TEST(TrayHands, QuitWithoutHandlerReplaysQuitAndConsumesAPendingOpen) {
    shell::Hands hands;
    hands.open_request();
    // A quit outranks the open waiting before it: only Quit is replayed. The quit flag stays set
    // afterwards, unlike pending_open.
    hands.quit_request();
    Recorder r;
    hands.register_action(r.fn());
    EXPECT_EQ(*r.seen, std::vector{Quit});
    EXPECT_FALSE(hands.pending_open);
    EXPECT_TRUE(hands.quit);
}

TEST(TrayHands, RegisteredHandlerReceivesEachRequest) {
    shell::Hands hands;
    Recorder r;
    hands.register_action(r.fn());
    EXPECT_TRUE(r.seen->empty());
    hands.open_request();
    hands.quit_request();
    hands.open_request();
    EXPECT_EQ(*r.seen, (std::vector{Open, Quit, Open}));
    EXPECT_FALSE(hands.pending_open);
}

TEST(TrayHands, HandlerMayRegisterAnotherWithoutDeadlock) {
    // No lock is held while the handler runs.
    shell::Hands hands;
    Recorder second;
    auto first = std::make_shared<const std::function<void(shell::Action)>>(
        [&](shell::Action) { hands.register_action(second.fn()); });
    hands.register_action(first);
    // Goes to first, which puts second in its place; this open is already delivered, so second
    // isn't given it. The next request reaches second, hence one Open.
    hands.open_request();
    hands.open_request();
    EXPECT_EQ(*second.seen, std::vector{Open});
}

TEST(TrayBalloons, SeventeenQueuedKeepTheLastSixteenInOrder) {
    shell::Balloons queue;
    // The queue holds 16, so the push of text 16 drops text 0.
    for (int i = 0; i < 17; ++i) queue.push("text " + std::to_string(i));
    EXPECT_EQ(queue.size(), 16u);
    for (int i = 1; i < 17; ++i) EXPECT_EQ(queue.pop(), "text " + std::to_string(i));
    EXPECT_EQ(queue.pop(), std::nullopt);
}

TEST(TrayIconGuid, KnownPaths) {
    struct Case {
        const char* path;
        shell::IconGuid guid;
    };
    // Fixed values, so the id of a path may not change between builds; an empty path has one too.
    const Case cases[] = {
        {"c:\\apps\\tool.exe", {0x14AC6978, 0xAFBB, 0x191C, {0x65, 0xCD, 0xCA, 0x46, 0xC0, 0x6C, 0xDC, 0x03}}},
        {"", {0xCBF29CE4, 0x8422, 0x2325, {0x6C, 0x62, 0x27, 0x2E, 0x07, 0xBB, 0x01, 0x42}}},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::icon_guid(c.path), c.guid) << c.path;
    EXPECT_NE(shell::icon_guid("c:\\other\\tool.exe"), shell::icon_guid("c:\\apps\\tool.exe"));
}

}  // namespace
