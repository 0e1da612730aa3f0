// The process's own log, through the calls the rest of the program makes.
#include <gtest/gtest.h>

#include "log/log.hpp"
#include "support/log_lines.hpp"
#include "support/temp_dir.hpp"

namespace {

using log_lines::texts;
using testing_support::TempDir;

// The log's folder and its record of what was already written belong to the whole process, so the
// order of calls matters and no other test in this binary may set the folder first.
TEST(ProcessLog, EventsAndErrorsOnceTheFolderIsSet) {
    TempDir dir;
    ASSERT_FALSE(logs::dir()) << "only this test may turn the process's log on";
    logs::keep_recent();  // returns at once: there is no folder to trim
    logs::event("models.loaded", {{"ms", 1}, {"provider", "CPU"}});  // spent, not written

    logs::set_dir(dir.path());
    // The first folder stays in force; a second call changes nothing.
    logs::set_dir(dir / "other");
    EXPECT_EQ(logs::dir(), dir.path());
    logs::event("models.loaded", {{"ms", 2}, {"provider", "CPU"}});
    logs::event("engine.started", {{"monitors", 1}, {"provider", "GPU (DirectML)"}});
    // Same event name with another monitor count: the name alone decides, so only the line for 1
    // display is written.
    logs::event("engine.started", {{"monitors", 3}, {"provider", "GPU (DirectML)"}});
    auto failure = core::Error::windows("CreateFileW", 5).context("reading the settings");
    logs::error("settings.load", failure);
    logs::error("settings.load", failure);
    // A different scope gets its own line, and the code in "(os error 6)" is carried into the
    // written text.
    logs::error("panic", "index out of range (os error 6)");

    EXPECT_EQ(texts(dir / "events.log"),
              std::vector<std::string>{"Censoring started on 1 display using GPU acceleration"});
    EXPECT_EQ(texts(dir / "error.log"),
              (std::vector<std::string>{
                  "Couldn't read the settings, so the defaults were used (Windows error 5)",
                  "Pixelshroud ran into an unexpected problem (Windows error 6)"}));
}

}  // namespace
