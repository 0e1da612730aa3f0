/*
 * One process-wide variable is set, emptied and removed in turn, checking that UTF-8 text reads
 * back unchanged and that an empty value reads like a missing one.
 */
#include "core/env.hpp"

#include <gtest/gtest.h>

#include "core/strings.hpp"

namespace {

TEST(Env, SetButEmptyCountsAsUnset) {
    core::set_env("PIXELSHROUD_TEST_VAR", "value \xC3\xA9");
    EXPECT_EQ(core::get_env("PIXELSHROUD_TEST_VAR"), "value \xC3\xA9");
    EXPECT_EQ(core::get_env_unicode("PIXELSHROUD_TEST_VAR"), "value \xC3\xA9");
    core::set_env("PIXELSHROUD_TEST_VAR", "");
    EXPECT_EQ(core::get_env("PIXELSHROUD_TEST_VAR"), std::nullopt);
    core::set_env("PIXELSHROUD_TEST_VAR", std::nullopt);
    EXPECT_EQ(core::get_env("PIXELSHROUD_TEST_VAR"), std::nullopt);
}

}  // namespace
