// The writer over its own folder: the once-per-run gate, the line format, the set-once folder,
// concurrent writers and the write lock's pass-through for its own holder.
#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "support/log_lines.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using log_lines::texts;
using testing_support::TempDir;

// The gate looks at the kind and the key and ignores the fields, so the second engine.started is
// dropped although its monitor count differs. worker.stats and app.summary bypass it.
TEST(LogGate, WritesEachKeyOnceARunButTheDailySummariesEveryTime) {
    TempDir dir;
    logs::Log log(dir.path());
    const logs::Json two = {{"monitors", 2}, {"provider", "CPU"}};
    log.event("engine.started", two);
    log.event("engine.started", {{"monitors", 1}, {"provider", "CPU"}});
    log.event("worker.stats", {{"monitor", "\\\\.\\DISPLAY1"}});
    log.event("worker.stats", {{"monitor", "\\\\.\\DISPLAY2"}});
    log.event("app.summary", {{"version", "1.0.12"}});
    log.event("app.summary", {{"version", "1.0.13"}});
    // An event and an error of the same name are counted apart.
    log.event("audio.restarting");
    log.error("audio.restarting", "", std::nullopt);
    // The daily keys pass whatever their kind.
    log.error("app.summary", "(os error 5)", std::nullopt);
    log.error("app.summary", "(os error 6)", std::nullopt);

    const auto events = texts(dir / "events.log");
    // One start, two statistics, two summaries and one sound restart make six. The check stops the
    // test here if lines are missing, because the indexes below need all six.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0], "Censoring started on 2 displays using the processor, without GPU acceleration");
    // Just the beginning is compared: the fields carry no measurements, so the rest of the
    // sentence is zeros.
    EXPECT_TRUE(events[1].starts_with("Daily summary, display 1"));
    EXPECT_TRUE(events[2].starts_with("Daily summary, display 2"));
    EXPECT_EQ(events[3], "Daily summary: version 1.0.12; detection not loaded yet");
    EXPECT_EQ(events[4], "Daily summary: version 1.0.13; detection not loaded yet");
    EXPECT_EQ(events[5], "Sound stopped responding and is restarting");
    // Neither name is a known error scope, so the text is the general one, and the code in
    // brackets tells the two app.summary errors apart.
    EXPECT_EQ(texts(dir / "error.log"),
              (std::vector<std::string>{"Something went wrong",
                                        "Something went wrong (Windows error 5)",
                                        "Something went wrong (Windows error 6)"}));
}

// The display isn't part of the key. After the first failure, the same scope stays silent for the
// rest of the run, on other displays too.
TEST(LogGate, OneScopeOnTwoDisplaysIsOneLine) {
    TempDir dir;
    logs::Log log(dir.path());
    log.error("worker.capture", "access lost", logs::Json{{"monitor", "\\\\.\\DISPLAY1"}});
    log.error("worker.capture", "access lost", logs::Json{{"monitor", "\\\\.\\DISPLAY2"}});
    EXPECT_EQ(texts(dir / "error.log"), std::vector<std::string>{"Couldn't capture display 1"});
}

TEST(LogGate, ACallBeforeTheFolderIsSetSpendsItsKey) {
    TempDir dir;
    logs::Log log;
    // There is no folder yet, so nothing is written, but the key now counts as used.
    log.event("shell.tray_add_failed");
    log.write("events.log", "dropped");
    log.set_dir(dir.path());
    log.set_dir(dir / "elsewhere");  // set once: ignored
    // Silent because of the call before set_dir. The next event has a fresh key and shows that the
    // log does write by now.
    log.event("shell.tray_add_failed");
    log.event("ui.no_window_handle");
    EXPECT_EQ(log.dir(), dir.path());
    EXPECT_EQ(texts(dir / "events.log"),
              std::vector<std::string>{"Couldn't get the main window from Windows"});
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(LogLine, StampThenTextOnOneLine) {
    struct Case {
        const char* name;
        std::int64_t seconds;
        std::string text;
        std::string line;
    };
    // Each control character becomes one space, so CR LF turns into two. U+0085 and U+009F take
    // two bytes in UTF-8 but give one space each, while U+00A0, the first character after that
    // block, passes unchanged. An invalid byte is replaced by U+FFFD, written as EF BF BD. The
    // text with a NUL needs its length of 4 spelled out, since it would otherwise end after the
    // "a".
    const Case cases[] = {
        {"plain", 0, "hello", "1970-01-01 00:00:00 UTC  hello\n"},
        {"stamp", 1797263113, "x", "2026-12-14 15:45:13 UTC  x\n"},
        {"tab_cr_lf", 0, "a\tb\r\nc", "1970-01-01 00:00:00 UTC  a b  c\n"},
        {"nul_and_delete", 0, std::string("a\0b\x7f", 4), "1970-01-01 00:00:00 UTC  a b \n"},
        {"second_control_block", 0, "a\xc2\x85z\xc2\x9f", "1970-01-01 00:00:00 UTC  a z \n"},
        {"printable_neighbours", 0, "\xc2\xa0\xc3\xa9", "1970-01-01 00:00:00 UTC  \xc2\xa0\xc3\xa9\n"},
        {"invalid_utf8", 0, "a\xff", "1970-01-01 00:00:00 UTC  a\xef\xbf\xbd\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logs::stamped_line(c.seconds, c.text), c.line) << c.name;
    }
}

TEST(LogLine, WrittenWithTheCurrentTime) {
    TempDir dir;
    logs::Log log(dir.path());
    // Taken on both sides of the write, so the line's stamp must lie between the two even when the
    // second changes meanwhile.
    const std::string before = logs::line_time(static_cast<std::int64_t>(core::unix_seconds_now()));
    log.write("events.log", "one\ntwo");
    const std::string after = logs::line_time(static_cast<std::int64_t>(core::unix_seconds_now()));
    const std::string bytes = testing_support::read_file(dir / "events.log");
    ASSERT_EQ(texts(dir / "events.log"), std::vector<std::string>{"one two"});
    // The first 19 characters are the date and time. Their fields have fixed widths and run from
    // year to second, so comparing them as text compares the times.
    const std::string stamp = bytes.substr(0, 19);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST(LogWriter, ConcurrentWritersNeitherTearNorLoseLines) {
    TempDir dir;
    constexpr int threads = 8;
    constexpr int per_thread = 200;
    auto text_of = [](int t, int i) { return fmt::format("writer {} line {}", t, i); };
    std::uint64_t total = 0;
    for (int t = 0; t < threads; ++t) {
        // Stamp and separator take 25 bytes and the line feed one more, so the sum is exactly what
        // all the writers put into the log.
        for (int i = 0; i < per_thread; ++i) total += 25 + text_of(t, i).size() + 1;
    }
    // Each numbered file holds at least a third of everything, so none is ever deleted.
    logs::Log log(dir.path(), total / 3);

    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // The thread's number is captured by value because the loop goes on changing t. The
        // references stay valid since all threads are joined before the function ends.
        writers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) log.write("events.log", text_of(t, i));
        });
    }
    for (auto& writer : writers) writer.join();

    // A multiset notices a line written twice as well as a lost one. A torn line would appear as a
    // text that isn't among the expected ones.
    std::multiset<std::string> seen;
    int rotated = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "events.log") {
            ASSERT_TRUE(logs::rotation_number(name, "events")) << name;
            ++rotated;
        }
        for (auto& text : texts(entry.path())) seen.insert(std::move(text));
    }
    // At least one rotation has to happen, or the test would say nothing about writers that meet
    // while the file is being renamed.
    EXPECT_GE(rotated, 1);
    EXPECT_LE(rotated, 3);
    std::multiset<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < per_thread; ++i) expected.insert(text_of(t, i));
    }
    EXPECT_EQ(seen, expected);
}

TEST(LogWriter, TheLockHolderWritesWithoutWaitingOnItself) {
    TempDir dir;
    logs::Log log(dir.path());
    logs::Log other(dir / "other");
    EXPECT_FALSE(log.write_lock().held_here());
    {
        logs::WriteLock::Hold hold(log.write_lock());
        EXPECT_TRUE(log.write_lock().held_here());
        // Holding is a matter of one log's lock; a second log isn't affected.
        EXPECT_FALSE(other.write_lock().held_here());
        // Returns at once because this thread already holds the lock. A lock without that
        // pass-through would wait here for itself.
        log.write("events.log", "from the holder");
        // Starts as true so that the check below fails unless the thread really stored its answer.
        bool held_elsewhere = true;
        std::thread([&] { held_elsewhere = log.write_lock().held_here(); }).join();
        EXPECT_FALSE(held_elsewhere);
    }
    EXPECT_FALSE(log.write_lock().held_here());
    EXPECT_EQ(texts(dir / "events.log"), std::vector<std::string>{"from the holder"});
}

}  // namespace
