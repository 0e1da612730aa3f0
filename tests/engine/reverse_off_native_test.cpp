// Turning reverse mode off writes settings.json without holding the settings lock: a save that
// cannot finish (its temporary file is a named pipe nobody reads yet) keeps no reader waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "engine/shared.hpp"
#include "support/engine.hpp"

namespace {

TEST(ReverseOffSaveTest, TheSaveRunsAfterTheSettingsLockIsReleased) {
    testing_support::log_dir();
    testing_support::TempDir dir;
    const auto pipe = dir / "settings.json.tmp";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    testing_support::FakeClock clock;
    settings::Settings live;
    live.profile.reverse = true;
    const auto shared = testing_support::make_shared_state(clock, live);
    shared->settings_file = dir / "settings.json";

    // The save opens the pipe for writing and waits there until it is opened for reading.
    std::thread tray([&] { EXPECT_TRUE(shared->reverse_off()); });
    // Meanwhile an engine loop takes its settings copy; it must not wait for the save.
    auto copy = std::async(std::launch::async, [&] {
        while (shared->settings_rev.load() == 0) std::this_thread::yield();
        return shared->settings();
    });
    const bool copied = copy.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Lets the save go on either way; read to the end, so that the writer never meets a
    // pipe without a reader.
    const int reader = open(pipe.c_str(), O_RDONLY);
    if (reader >= 0) {
        char buffer[4096];
        while (read(reader, buffer, sizeof buffer) > 0) {
        }
        close(reader);
    }
    tray.join();
    ASSERT_TRUE(copied) << "a settings copy waited for the file save";
    EXPECT_FALSE(copy.get().profile.reverse);
}

}  // namespace
