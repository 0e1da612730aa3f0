// The crash reporter: the message a failure carries, the report from a thread that holds the
// log's write lock, and the terminate handler in a process of its own.
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/env.hpp"
#include "core/strings.hpp"
#include "main/crash.hpp"
#include "main/prepare_logs.hpp"
#include "support/log_lines.hpp"
#include "support/temp_dir.hpp"

namespace {

using log_lines::texts;
using testing_support::TempDir;

// Text is taken from standard exceptions, strings and C strings; any other thrown type gives no
// message. Contexts are put in front of the cause, outermost first. A null pointer must be
// answered without rethrowing it, since std::rethrow_exception requires a non-null one.
TEST(FailureMessage, TheTextAFailureCarries) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"standard_exception", std::make_exception_ptr(std::out_of_range("index 9")), "index 9"},
        {"error_with_causes",
         std::make_exception_ptr(core::Error("access denied").context("opening the file")),
         "opening the file: access denied"},
        {"string", std::make_exception_ptr(std::string("bad state")), "bad state"},
        {"c_string", std::make_exception_ptr<const char*>("bad state"), "bad state"},
        {"number", std::make_exception_ptr(7), std::nullopt},
        {"nothing", nullptr, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(logs::failure_message(c.failure), c.message) << c.name;
}

// The report writes to the log while its own thread already holds the write lock, so it must not
// wait for that lock: the thread would be waiting for itself and the test would hang.
TEST(CrashReporter, ReportsFromAThreadHoldingTheWriteLock) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        // What error.log gets: a fixed sentence, with the number from "(os error 6)" turned into
        // "(Windows error 6)". The failure's own text goes only to the stream, as description.
        std::string line;
        std::string description;
    };
    const Case cases[] = {
        {"with_a_message", std::make_exception_ptr(std::runtime_error("stuck (os error 6)")),
         "Pixelshroud ran into an unexpected problem (Windows error 6)",
         "unexpected internal failure: stuck (os error 6)\n"},
        {"without_a_message", std::make_exception_ptr(7),
         "Pixelshroud ran into an unexpected problem",
         "unexpected internal failure with no message\n"},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so error.log holds exactly the one line of that row.
        TempDir dir;
        logs::Log log(dir.path());
        std::ostringstream out;
        {
            logs::WriteLock::Hold hold(log.write_lock());  // as inside a write or a trim
            logs::report_panic_to(log, out, c.failure);
        }
        EXPECT_EQ(texts(dir / "error.log"), std::vector<std::string>{c.line}) << c.name;
        EXPECT_EQ(out.str(), c.description) << c.name;
    }
}

TEST(CrashReporterDeathTest, AFailureNobodyCatchesIsReportedThenAborts) {
    // A Windows death test runs this test again in a new process, which inherits the variable
    // and so writes into the parent's folder.
    constexpr std::string_view shared = "PIXELSHROUD_TEST_CRASH_DATA";
    // Filled only in the process that finds the variable unset. A process that inherits it leaves
    // this empty and so neither creates nor deletes a folder of its own.
    std::optional<TempDir> dir;
    if (!core::get_env(shared)) {
        dir.emplace();
        core::set_env(shared, core::path_text(dir->path()));
    }
    const std::string data = core::get_env(shared).value();

    // The block runs in the child process, so its LOCALAPPDATA and crash handler do not touch this
    // one. The last argument is matched against what the child writes to stderr.
    EXPECT_DEATH(
        {
            core::set_env("LOCALAPPDATA", data);
            entry::EarlyFailures kept;
            kept.dll_directories = core::Error::windows("SetDefaultDllDirectories", 5);
            entry::prepare_logs(kept);
            entry::install_crash_reporter();
            std::thread([] {
                // The exception leaves the thread's function, which calls std::terminate, so join
                // never returns.
                logs::WriteLock::Hold hold(logs::Log::process().write_lock());
                throw std::runtime_error("worker gave up (os error 6)");
            }).join();
        },
        "unexpected internal failure: worker gave up");

    // Without this, a repeated run in the same process would take itself for the child and use a
    // folder that has been deleted.
    core::set_env(shared, std::nullopt);
    // The child's files outlive it. The kept start-up failure comes first because prepare_logs
    // wrote it before the thread threw.
    EXPECT_EQ(texts(core::path_from(data) / "Pixelshroud" / "Logs" / "error.log"),
              (std::vector<std::string>{
                  "Couldn't apply a Windows security setting at start (Windows error 5)",
                  "Pixelshroud ran into an unexpected problem (Windows error 6)"}));
}

}  // namespace
