// The shared state's own operations: its starting values, the settings snapshot, turning
// reverse mode off with its save, the update worker's commands and the interruptible sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "engine/shared.hpp"
#include "settings/file.hpp"
#include "support/bounded.hpp"
#include "support/engine.hpp"

namespace {

using testing_support::FakeClock;

// The settings handed to make_shared_state become the live copy, and start_blocking seeds the
// blocking flag. Detection begins in its loading state and no models are present yet.
TEST(SharedTest, StartsFromTheLoadedSettings) {
    settings::Settings live;
    live.start_blocking = false;
    live.profile.pixel_size = 33;
    FakeClock clock;
    const auto shared = testing_support::make_shared_state(clock, live);
    EXPECT_FALSE(shared->blocking.load());
    EXPECT_EQ(shared->settings(), live);
    EXPECT_EQ(shared->detection.get(), engine::DetectionState::loading());
    EXPECT_EQ(engine::current_provider(*shared), "CPU");
    EXPECT_FALSE(shared->models.lock()->has_value());
    EXPECT_EQ(shared->settings_rev.load(), 0u);
    shared->changed();  // nothing installed: nothing happens

    // A direct write can be read back at once but leaves the revision at 0, whereas reverse_off()
    // raises it by one. The tests below rely on that difference to count only what reverse_off()
    // does.
    shared->write_settings([](settings::Settings& s) { s.profile.pixel_size = 8; });
    EXPECT_EQ(shared->settings().profile.pixel_size, 8u);
    EXPECT_EQ(shared->settings_rev.load(), 0u);  // only the engine's own changes count
}

// Each test starts with reverse mode off everywhere, a settings path in a fresh folder where no
// file exists yet, and changes_ counting the calls of the on_change hook.
class ReverseOffTest : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::log_dir();
        shared_->settings_file = dir_ / "settings.json";
        // The hook holds a bare pointer to the fixture, so it must not be called once the fixture
        // is gone.
        shared_->on_change.set([this] { ++changes_; });
    }

    // Covers a display without a profile of its own, one with its own, and a disabled one. With
    // both arguments false it is also the expected result, so comparing against it shows that
    // turning reverse off altered nothing else.
    static settings::Settings with_reverse(bool shared_on, bool own_on) {
        settings::Settings s;
        s.profile.reverse = shared_on;
        s.monitors["plain"] = {};
        s.monitors["own"].custom = settings::Profile{};
        s.monitors["own"].custom->reverse = own_on;
        s.monitors["off"].enabled = false;
        return s;
    }

    // Must stay above shared_, whose initializer uses it: members are built in declaration order.
    FakeClock clock_;
    testing_support::TempDir dir_;
    std::shared_ptr<engine::Shared> shared_ = testing_support::make_shared_state(clock_, with_reverse(false, false));
    int changes_ = 0;
};

TEST_F(ReverseOffTest, NothingOnChangesNothing) {
    EXPECT_FALSE(shared_->reverse_off());
    EXPECT_EQ(shared_->settings_rev.load(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json"));
    EXPECT_EQ(changes_, 0);
}

TEST_F(ReverseOffTest, EveryProfileIsTurnedOffSavedOnceAndAnnounced) {
    struct Case {
        const char* name;
        bool shared_on, own_on;
    };
    const Case cases[] = {{"one display's own profile", false, true}, {"the shared profile", true, false},
                          {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters run on across the cases, so each case compares with the values from before
        // it: the third starts at revision 2 and must end at 3.
        const std::uint64_t rev = shared_->settings_rev.load();
        const int changes = changes_;
        // Without this, the file saved by the previous case could pass for this one's save.
        std::filesystem::remove(dir_ / "settings.json");
        shared_->write_settings([&](settings::Settings& s) { s = with_reverse(c.shared_on, c.own_on); });

        EXPECT_TRUE(shared_->reverse_off());
        EXPECT_EQ(shared_->settings_rev.load(), rev + 1);
        EXPECT_EQ(changes_, changes + 1);
        const settings::Settings expected = with_reverse(false, false);
        EXPECT_EQ(shared_->settings(), expected);
        const auto saved = settings::read_file(dir_ / "settings.json");
        EXPECT_FALSE(saved.failure);
        EXPECT_EQ(saved.settings, expected);
    }
}

// The order is: reverse goes off in memory, the hook commits gpu = false and saves, then
// reverse_off() does its own save last. That last save has to write the settings as they are by
// then; a copy taken before the hook would put the earlier gpu value back in the file.
TEST_F(ReverseOffTest, ASaveByAnotherWriterInBetweenIsNotUndone) {
    shared_->write_settings([](settings::Settings& s) { s.profile.reverse = true; });
    // Once reverse mode is off, another writer (the settings window) commits a change and saves
    // it from its own thread, before the tray's save of reverse mode gets its turn.
    shared_->before_save = [weak = std::weak_ptr(shared_)] {  // weak: the record holds the hook
        const std::shared_ptr<engine::Shared> shared = weak.lock();
        // Owned by the thread too, so that a thread left behind after a failed wait is safe.
        auto saved = std::make_shared<std::promise<void>>();
        std::future<void> done = saved->get_future();
        // The hook waits for this thread inside reverse_off(), so a settings lock still held there
        // would block the write below, and the wait would time out.
        std::thread window([shared, saved] {
            shared->write_settings([](settings::Settings& s) { s.gpu = false; });
            EXPECT_TRUE(settings::save(shared->settings_file, shared->settings()));
            saved->set_value();
        });
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the other writer's save did not finish";
            // Joining a thread that is stuck would hang the test, so it is left to run and the
            // failure is reported instead.
            window.detach();
            return;
        }
        window.join();
    };
    EXPECT_TRUE(shared_->reverse_off());

    const auto saved = settings::read_file(dir_ / "settings.json");
    ASSERT_FALSE(saved.failure);
    EXPECT_FALSE(saved.settings.gpu) << "the older copy was saved over the later change";
    EXPECT_EQ(saved.settings, shared_->settings());
}

TEST_F(ReverseOffTest, AFailedSaveIsLoggedAndTheChangeStays) {
    // A plain file in place of the parent folder makes the save fail whatever the user's
    // permissions are.
    testing_support::write_file(dir_ / "blocker", "a file where the folder should be");
    shared_->settings_file = dir_ / "blocker" / "settings.json";
    shared_->write_settings([](settings::Settings& s) { s.profile.reverse = true; });
    EXPECT_FALSE(shared_->settings_unsaved.load());
    // True means that reverse mode was turned off, not that the file was written.
    EXPECT_TRUE(shared_->reverse_off());
    EXPECT_FALSE(shared_->settings().profile.reverse);
    EXPECT_TRUE(shared_->settings_unsaved.load()) << "left for the settings window to save again";
    EXPECT_EQ(shared_->settings_rev.load(), 1u);
    EXPECT_EQ(changes_, 1);
    EXPECT_TRUE(testing_support::logged("error.log", "Couldn't save the settings after turning reverse mode off"));
    EXPECT_EQ(shared_->save_failed_at.get(), clock_.now());

    // Only a save that writes the live settings clears the mark.
    clock_.advance(std::chrono::seconds(3));
    // The path is still blocked, so this fails too and moves save_failed_at on by the three
    // seconds.
    EXPECT_FALSE(shared_->save_settings("ui.save_settings"));
    EXPECT_TRUE(shared_->settings_unsaved.load());
    EXPECT_EQ(shared_->save_failed_at.get(), clock_.now()) << "the last failure counts";
    // With a usable path the save goes through, which clears both the unsaved mark and the failure
    // time.
    shared_->settings_file = dir_ / "settings.json";
    EXPECT_TRUE(shared_->save_settings("ui.save_settings"));
    EXPECT_FALSE(shared_->settings_unsaved.load());
    EXPECT_FALSE(shared_->save_failed_at.get());
    EXPECT_EQ(settings::read_file(dir_ / "settings.json").settings, shared_->settings());
}

TEST(SharedTest, WorkerCommandsReachTheWorkerOrAreDroppedWithTheirReply) {
    FakeClock clock;
    const auto shared = testing_support::make_shared_state(clock);
    const auto confirm = [](core::Sender<update::Offer> reply) {
        return update::Command(update::Confirm{"1.0.13", std::string(64, 'a'), std::move(reply)});
    };

    // No worker yet: the command is dropped and its reply channel closes.
    auto [reply, answer] = core::channel<update::Offer>();
    shared->worker_command(confirm(std::move(reply)));
    // Comes back empty because the reply's sender was destroyed along with the command; had the
    // command been kept somewhere, this would wait forever.
    EXPECT_FALSE(answer.recv());

    auto [commands, worker] = core::channel<update::Command>();
    shared->worker_sender.set(std::move(commands));
    auto [reply2, answer2] = core::channel<update::Offer>();
    shared->worker_command(confirm(std::move(reply2)));
    // Only gives try_recv something to write into; its throwaway reply sender is replaced by the
    // one sent above.
    update::Command received = confirm(core::channel<update::Offer>().first);
    ASSERT_EQ(worker.try_recv(received), core::RecvStatus::received);
    auto& got = std::get<update::Confirm>(received);
    EXPECT_EQ(got.version, "1.0.13");
    // The answer travels through the sender carried inside the command, which shows that the
    // worker got the caller's own reply channel.
    EXPECT_TRUE(got.reply.send(update::Offer::Withdrawn));
    EXPECT_EQ(answer2.recv(), update::Offer::Withdrawn);
}

TEST(SharedTest, SleepingEndsAtTheStopFlagOrTheGivenFlag) {
    FakeClock clock;
    const auto shared = testing_support::make_shared_state(clock);
    std::atomic<bool> flag{false};
    engine::sleep_unless_stopped(0, *shared, flag);  // no time to wait

    // A wait of an hour ends once another thread sets either flag.
    const auto interrupted = [&](std::atomic<bool>& which) {
        std::thread setter([&] {
            // A short real delay gives the sleep time to begin. If the flag is set earlier, the
            // sleep still ends, so the result doesn't hang on this timing.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            which.store(true);
        });
        testing_support::within("an hour's sleep interrupted by a flag",
                                [&] { engine::sleep_unless_stopped(3600, *shared, flag); });
        setter.join();
    };
    interrupted(flag);
    interrupted(shared->stop);
    // Already set: returns at once, however long the wait.
    testing_support::within("a sleep whose flag was already set", [&] {
        // So many seconds don't fit in a nanosecond duration, so a deadline worked out from them
        // would overflow.
        engine::sleep_unless_stopped(std::numeric_limits<std::uint64_t>::max(), *shared, flag);
    });
}

}  // namespace
