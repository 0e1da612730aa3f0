/*
 * Checks how ONNX Runtime is brought into the process and how its failures are reported. The
 * library, its environment and its API table are shared by the whole process, so tests that need
 * them first call load_test_runtime, which may run again after an earlier test has loaded the
 * library. The failure cases call open_library on a temporary folder instead, so they do not
 * depend on that shared state.
 */
#include "vision/session/runtime.hpp"

#include <gtest/gtest.h>

#include "core/strings.hpp"
#include "paths/paths.hpp"
#include "support/temp_dir.hpp"
#include "support/test_models.hpp"

namespace {

namespace session = vision::session;
using testing_support::TempDir;

TEST(LoadRuntime, LoadsTheLibraryBesideTheProgramOnce) {
    ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
    ASSERT_TRUE(session::runtime_loaded());
    const auto library = session::loaded_library();
    ASSERT_TRUE(library) << library.error().text();
    EXPECT_EQ((*library)->version(), "1.30.0");
    EXPECT_EQ((*library)->folder(), paths::exe_dir());

    // Once loaded, the library stays; a later call does not look at its folder.
    TempDir empty;
    // The folder holds no library, and opening one there fails, as the Missing case below shows.
    // Success here therefore means that the argument was not used.
    EXPECT_TRUE(session::load_runtime(empty.path()));
    EXPECT_EQ((*session::loaded_library())->folder(), paths::exe_dir());
}

TEST(LoadRuntime, TheEnvironmentIsMadeOnceForTheProcess) {
    ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
    const auto first = session::environment();
    ASSERT_TRUE(first) << first.error().text();
    const auto second = session::environment();
    ASSERT_TRUE(second) << second.error().text();
    // Comparing the pointers shows that the second call handed back the same environment and did
    // not create another.
    EXPECT_NE(*first, nullptr);
    EXPECT_EQ(*first, *second);
}

struct OpenCase {
    const char* name;
    const char* contents;  // nullptr: no library file at all
};

class OpenLibrary : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenLibrary, FailsClearlyWithoutAUsableLibrary) {
    TempDir dir;
    const auto file = dir.path() / session::library_file();
    // A null contents leaves the folder empty, so one body covers both a missing file and a file
    // that the system loader rejects.
    if (GetParam().contents != nullptr) testing_support::write_file(file, GetParam().contents);

    const auto library = session::open_library(dir.path());
    ASSERT_FALSE(library);
    // message() is the outermost context, which names the full file path, and root() is the
    // innermost cause. They must differ, or the system's reason would have been lost.
    EXPECT_EQ(library.error().message(), "couldn't load ONNX Runtime from " + core::path_text(file));
    // The system's reason lies below the context.
    EXPECT_NE(library.error().root(), library.error().message());
    EXPECT_FALSE(library.error().root().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenLibrary,
                         testing::Values(OpenCase{"Missing", nullptr},
                                         OpenCase{"NotALibrary", "this is not a library\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Check, TurnsAStatusIntoAnErrorAndReleasesIt) {
    ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
    const auto& api = **session::loaded_api();
    // In the C API a null status means success, so check must accept it without asking the library
    // for a message.
    EXPECT_TRUE(session::check(api, nullptr));

    // An option the library rejects gives its own text back.
    session::SessionOptionsHandle options;
    ASSERT_TRUE(session::check(api, api.create_session_options(options.out())));
    // Level 4 is a number the library accepts as no optimization level, which gives a real failing
    // status without needing a model.
    const auto rejected = session::check(api, api.set_session_graph_optimization_level(options.get(), 4));
    ASSERT_FALSE(rejected);
    EXPECT_NE(rejected.error().text().find("graph_optimization_level is not valid"), std::string::npos)
        << rejected.error().text();
}

TEST(LogicalProcessors, CountsAtLeastOne) { EXPECT_GE(session::logical_processors(), 1u); }

}  // namespace
