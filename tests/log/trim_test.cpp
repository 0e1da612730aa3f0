// Daily trimming: the cut-offs, which lines stay, a pass over a folder, and the swap step
// that keeps lines written while a file was being trimmed.
#include <algorithm>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/trim.hpp"
#include "support/log_lines.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using log_lines::file_time;
using log_lines::texts;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// In seconds, the unit of the clock readings used here.
constexpr std::int64_t day = 86400;
// 2026-12-14 12:00:00 UTC: every pass here runs at this clock reading.
constexpr std::int64_t now = 1797249600;

// The stamp of a line written that many days before `now`.
std::string ago(std::int64_t days) { return logs::line_time(now - days * day) + " UTC  "; }

// Ordinary lines stay for thirty days or back to the start of the run, whichever reaches further
// back. Daily summaries get the thirty days however long the run is.
TEST(TrimCutoffs, ThirtyDaysOrTheWholeRun) {
    struct Case {
        const char* name;
        std::int64_t now;
        std::uint64_t run_start;
        std::string ordinary;
        std::string summary;
    };
    const std::string limit = logs::line_time(now - 30 * day);
    // A run start of 0 means unknown; taken as a real time it would lie in 1970 and keep
    // everything. Near 1970 the limit goes below zero: 1000 - 2592000 = -2591000 seconds, which is
    // 1969-12-02 00:16:40, so the subtraction has to be signed.
    const Case cases[] = {
        {"start_unknown", now, 0, limit, limit},
        {"young_run", now, now - 10 * day, limit, limit},
        {"old_run", now, now - 40 * day, logs::line_time(now - 40 * day), limit},
        {"start_at_the_limit", now, now - 30 * day, limit, limit},
        {"clock_near_1970", 1000, 500, "1969-12-02 00:16:40", "1969-12-02 00:16:40"},
    };
    for (const auto& c : cases) {
        const auto cut = logs::cutoffs(static_cast<std::uint64_t>(c.now), c.run_start);
        EXPECT_EQ(cut.ordinary, c.ordinary) << c.name;
        EXPECT_EQ(cut.summary, c.summary) << c.name;
    }
}

TEST(TrimLines, WhatStaysAndWhatGoes) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> expected;  // nothing: the file stays as it is
        std::int64_t run_days = 1;            // how long ago the run started
        // Stands in for the stamp of unstamped lines at the end of a file, which have no stamped
        // line below them.
        std::int64_t file_days = 0;           // how old the file's modification time is
    };
    // Stamped one hour before `now`, so its age alone would keep it; the format is what makes it
    // go.
    const std::string old_json = R"({"time":"2026-12-14T11:00:00Z","level":"info"})";
    // An unstamped line shares the fate of the next stamped line below it, and the rightmost stamp
    // in a line decides for that line. An empty expected text means that every line went, which
    // differs from no value, where the file is left alone. A rewrite ends each kept line with a
    // single line feed, but a file that loses nothing keeps its CRLF endings. With a run of 40
    // days, an ordinary line of 35 days stays while a summary of the same age goes, together with
    // the unstamped line above it.
    const Case cases[] = {
        {"empty_file", "", std::nullopt},
        {"nothing_old", ago(29) + "a\n" + ago(1) + "b\n", std::nullopt},
        {"all_old", ago(40) + "a\n" + ago(31) + "b\n", ""},
        {"old_then_new", ago(31) + "old\n" + ago(29) + "new\n", ago(29) + "new\n"},
        {"unstamped_go_with_the_line_below",
         "above old\n" + ago(31) + "old\n" + "above new\n" + ago(1) + "new\n",
         "above new\n" + ago(1) + "new\n"},
        {"unstamped_at_the_end_go_by_an_old_file_time", ago(1) + "new\nafter\n",
         ago(1) + "new\n", 1, 31},
        {"unstamped_at_the_end_go_by_a_new_file_time", ago(31) + "old\nafter\n", "after\n"},
        {"older_format_goes_whatever_its_age", ago(1) + "a\n" + old_json + " \t\n",
         ago(1) + "a\n"},
        {"older_format_found_at_a_later_brace",
         ago(1) + "a\n" + R"(note {"a": {"time": 1}} {"time": 2})" + "\n", ago(1) + "a\n"},
        {"json_without_time_inherits", R"({"level":"info"})" "\n" + ago(1) + "a\n",
         std::nullopt},
        {"json_with_text_after_it_inherits",
         ago(31) + "old\n" + R"({"time":1} trailing)" "\n" + R"({"a": {"time": 1}})" "\n" +
             ago(1) + "a\n",
         R"({"time":1} trailing)" "\n" R"({"a": {"time": 1}})" "\n" + ago(1) + "a\n"},
        {"rightmost_stamp_keeps", ago(40) + "gone\n" + ago(31) + "quoting " + ago(1) + "x\n",
         ago(31) + "quoting " + ago(1) + "x\n"},
        {"rightmost_stamp_drops", ago(1) + "quoting " + ago(31) + "x\n", ""},
        {"crlf_kept_when_nothing_goes", ago(1) + "a\r\n" + ago(1) + "b\r\n", std::nullopt},
        {"crlf_becomes_lf_on_rewrite", ago(31) + "old\r\n" + ago(1) + "a\r\n", ago(1) + "a\n"},
        {"last_line_gets_its_line_feed", ago(31) + "old\n" + ago(1) + "a", ago(1) + "a\n"},
        {"long_run_keeps_ordinary_lines_drops_summaries",
         ago(35) + "ordinary\nabove summary\n" + ago(35) + "Daily summary, display 1: x\n" +
             ago(29) + "Daily summary, display 1: y\n",
         ago(35) + "ordinary\n" + ago(29) + "Daily summary, display 1: y\n", 40},
        {"short_run_drops_old_ordinary_lines", ago(35) + "ordinary\n" + ago(1) + "new\n",
         ago(1) + "new\n", 20},
    };
    for (const auto& c : cases) {
        // The defaults give a run that began one day ago, so both cut-offs are thirty days unless
        // a case sets run_days above 30.
        const auto cut = logs::cutoffs(now, static_cast<std::uint64_t>(now - c.run_days * day));
        EXPECT_EQ(logs::trimmed(c.content, logs::line_time(now - c.file_days * day), cut),
                  c.expected)
            << c.name;
    }
}

TEST(TrimPass, OverAFolder) {
    TempDir dir;
    logs::Log log(dir.path());
    // The folder holds one file of each kind: two that lose a line, one with nothing old, one with
    // only old lines, a leftover of an earlier trim and two files that don't belong to the log.
    write_file(dir / "events.log", ago(31) + "old\n" + ago(1) + "new\n");
    write_file(dir / "error.log", ago(1) + "recent\n");
    write_file(dir / "events.5.log", ago(40) + "a\n" + ago(35) + "b\n");
    write_file(dir / "error.7.log", ago(31) + "x\n" + ago(2) + "y\n");
    write_file(dir / "events.log.tmp", "left by an interrupted trim");
    write_file(dir / "notes.tmp", "mine");
    write_file(dir / "notes.txt", "mine");
    // Both times differ from the moment the test writes the files, so a rewrite that didn't
    // restore the modification time would show up below.
    const auto rewritten_time = file_time(now - 3600);
    const auto untouched_time = file_time(now - 7200);
    ASSERT_TRUE(paths::set_modified_time(dir / "events.log", rewritten_time));
    ASSERT_TRUE(paths::set_modified_time(dir / "error.log", untouched_time));

    logs::trim_pass(log, now, now - day);

    EXPECT_EQ(read_file(dir / "events.log"), ago(1) + "new\n");
    // A rewritten file keeps its earlier modification time. Unstamped lines at its end are judged
    // by that time, so a fresh one would make them look new on the next pass.
    EXPECT_EQ(paths::modified_time(dir / "events.log").value(), rewritten_time);
    EXPECT_EQ(read_file(dir / "error.log"), ago(1) + "recent\n");
    EXPECT_EQ(paths::modified_time(dir / "error.log").value(), untouched_time);
    EXPECT_EQ(read_file(dir / "error.7.log"), ago(2) + "y\n");
    auto names = paths::list_names(dir.path()).value();
    std::sort(names.begin(), names.end());
    // events.5.log is gone because none of its lines stayed, and so is the leftover
    // events.log.tmp. notes.tmp remains, since the ending .tmp alone doesn't make a file the log's
    // own.
    EXPECT_EQ(names, (std::vector<std::string>{"error.7.log", "error.log", "events.log",
                                               "notes.tmp", "notes.txt"}));
}

TEST(TrimPass, KeepsLinesWrittenWhileAFileIsTrimmed) {
    TempDir dir;
    logs::Log log(dir.path());
    write_file(dir / "events.log", ago(31) + "old\n" + ago(1) + "new\n");
    write_file(dir / "error.log", ago(40) + "old\n");  // would be deleted but for the new line
    std::map<std::string, paths::FileTime> appended_at;

    // The hook runs for a file after its content was read and before the result is swapped in,
    // which is the moment when a new line could get lost.
    logs::trim_pass(log, now, now - day, [&](const fs::path& file) {
        // The lock is free: another thread's line goes in at once.
        EXPECT_FALSE(log.write_lock().held_here());
        const std::string name = file.filename().string();
        // The write has to come from another thread, because the lock lets its own holder through
        // and a write from this thread would prove nothing. If the pass still held the lock, join
        // would never return.
        std::thread([&] { log.write(name, "during " + name); }).join();
        // Read after the append, so the swap has to carry over this newer time and not the one
        // from before the trim.
        appended_at[name] = paths::modified_time(file).value();
    });

    EXPECT_EQ(texts(dir / "events.log"), (std::vector<std::string>{"new", "during events.log"}));
    // The old line alone would have led to deletion; the appended line turns that into a file
    // holding just the new line.
    EXPECT_EQ(texts(dir / "error.log"), std::vector<std::string>{"during error.log"});
    for (const auto& [name, time] : appended_at) {
        EXPECT_EQ(paths::modified_time(dir / name).value(), time) << name;
    }
    // Without this count the loop above would also pass if the hook had never run.
    EXPECT_EQ(appended_at.size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "events.log.tmp"));
    EXPECT_FALSE(fs::exists(dir / "error.log.tmp"));
}

TEST(TrimPass, LeavesAFileThatChangedUnderItForTheNextPass) {
    struct Case {
        const char* name;
        std::string content;
        // Passed to trim_pass as its hook. It returns void, which the ASSERT macro inside one of
        // the changes requires, since that macro leaves the function with a plain return.
        std::function<void(const fs::path&)> change;
        std::map<std::string, std::string> after;  // the folder's files afterwards
    };
    const std::string old_new = ago(31) + "old\n" + ago(1) + "new\n";
    // The last line has no line feed yet, as if its writer were still in the middle of it.
    const std::string half = ago(31) + "old\n" + ago(1) + "half";
    // In each case the bytes that were read no longer match the start of a file that only grew, or
    // the swap would break a line. For the half line, trimming would put a line feed after "half",
    // so the appended " line" would end up on a line of its own. A rotated or deleted events.log
    // must not be created again.
    const Case cases[] = {
        {"shrank", old_new, [](const fs::path& f) { write_file(f, "short\n"); },
         {{"events.log", "short\n"}}},
        {"rotated_away", old_new,
         [](const fs::path& f) { fs::rename(f, f.parent_path() / "events.9.log"); },
         {{"events.9.log", old_new}}},
        {"deleted", old_new, [](const fs::path& f) { fs::remove(f); }, {}},
        {"half_line_finished", half,
         [](const fs::path& f) { ASSERT_TRUE(paths::append_shared(f, " line\n")); },
         {{"events.log", half + " line\n"}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        logs::Log log(dir.path());
        write_file(dir / "events.log", c.content);
        logs::trim_pass(log, now, now - day, c.change);
        std::map<std::string, std::string> after;
        const auto names = paths::list_names(dir.path()).value();
        for (const auto& name : names) {
            after[name] = read_file(dir / name);
        }
        // Comparing the whole folder also catches a leftover .tmp file or a file that came back.
        EXPECT_EQ(after, c.after) << c.name;
    }
}

// A clock that went back makes a pass due at once, even by a single second. Otherwise trimming
// would pause until the clock had caught up with the last pass and a further day had gone by.
TEST(TrimSchedule, APassIsDueAfterADayOrWhenTheClockWentBack) {
    struct Case {
        const char* name;
        std::uint64_t reading;
        bool due;
    };
    constexpr std::uint64_t last = now;
    const Case cases[] = {
        {"same_second", last, false},
        {"an_hour_later", last + 3600, false},
        {"just_short_of_a_day", last + 86399, false},
        {"a_day_later", last + 86400, true},
        {"clock_back_a_day", last - 86400, true},
        {"clock_back_a_second", last - 1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(logs::pass_due(last, c.reading), c.due) << c.name;
}

}  // namespace
