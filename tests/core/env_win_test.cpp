// A variable holding an unpaired surrogate cannot be matched exactly.
#include <gtest/gtest.h>

#include "core/env.hpp"
#include "core/win.hpp"

namespace {

TEST(EnvWindows, InvalidUnicodeIsRepairedOrRefused) {
    const wchar_t value[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    ASSERT_TRUE(SetEnvironmentVariableW(L"PIXELSHROUD_TEST_VAR", value));
    EXPECT_EQ(core::get_env("PIXELSHROUD_TEST_VAR"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(core::get_env_unicode("PIXELSHROUD_TEST_VAR"), std::nullopt);
    SetEnvironmentVariableW(L"PIXELSHROUD_TEST_VAR", nullptr);
}

}  // namespace
