// The Run value a test sets aside is put back as it was before, when the test ends and also when
// the test program ends at once, so no test copy of the program stays registered to start with
// Windows.
#include "support/run_entry_win.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/env.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "support/undo.hpp"

namespace {

using testing_support::NoRunValue;
using testing_support::run_value;
using testing_support::set_run_value;

TEST(RunValueDeathTest, AnEarlierEntryIsPutBackWhenTheTestEndsAndWhenTheProgramEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this test again in a new process, which inherits the variable.
    constexpr std::string_view child = "PIXELSHROUD_TEST_RUN_VALUE_CHILD";
    std::optional<NoRunValue> prefix_own;  // what the prefix held comes back after this test
    const std::wstring earlier = L"\"C:\\Program Files\\Pixelshroud\\pixelshroud.exe\" --minimized";
    if (!core::get_env(child)) {
        prefix_own.emplace();
        core::set_env(child, "1");
        set_run_value(earlier);
    }

    EXPECT_EXIT(
        {
            const NoRunValue clean;
            if (run_value()) std::_Exit(3);  // not set aside
            set_run_value(L"\"C:\\users\\root\\Temp\\pixelshroud-tests\\a test\\pixelshroud.exe\" --minimized");
            testing_support::end_test_program(77);
        },
        testing::ExitedWithCode(77), "");
    core::set_env(child, std::nullopt);
    EXPECT_EQ(run_value(), earlier) << core::narrow(run_value().value_or(L"(none)"));

    {
        const NoRunValue clean;
        EXPECT_FALSE(run_value());
        set_run_value(L"\"C:\\another test\\pixelshroud.exe\" --minimized");
    }
    EXPECT_EQ(run_value(), earlier) << core::narrow(run_value().value_or(L"(none)"));
}

}  // namespace
