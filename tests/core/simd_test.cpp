/*
 * The choice between the AVX2 and SSE2 paths is tested as a pure decision, as the path the process
 * really uses, and under scoped overrides. The decision takes processor support and setting as
 * arguments, so its table gives the same results on every machine.
 */
#include "core/simd.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "core/env.hpp"

namespace {

using core::simd::Path;

TEST(Simd, AvxTwoWhereSupportedUnlessTheVariableSaysSseTwo) {
    struct Case {
        const char* name;
        bool supported;
        std::optional<std::string_view> setting;
        Path expected;
    };
    const Case cases[] = {
        {"supported", true, std::nullopt, Path::avx2},
        {"supported, forced to sse2", true, "sse2", Path::sse2},
        {"supported, an unknown value", true, "avx512", Path::avx2},
        {"unsupported", false, std::nullopt, Path::sse2},
        {"unsupported, asked for avx2", false, "avx2", Path::sse2},
    };
    for (const Case& c : cases) EXPECT_EQ(core::simd::decide(c.supported, c.setting), c.expected) << c.name;
}

TEST(Simd, TheFirstPathFollowsTheProcessorAndTheVariable) {
    const auto setting = core::get_env(core::simd::path_variable);
    // The expectation is recomputed from the environment, so this holds only while no ForcedPath
    // is alive.
    EXPECT_EQ(core::simd::path(),
              core::simd::decide(core::simd::avx2_supported(),
                                 setting ? std::optional<std::string_view>(*setting) : std::nullopt));
}

TEST(Simd, AForcedPathLastsAsLongAsItsGuard) {
    const Path before = core::simd::path();
    {
        const core::simd::ForcedPath sse2(Path::sse2);
        EXPECT_FALSE(core::simd::use_avx2());
        {
            const core::simd::ForcedPath avx2(Path::avx2);
            // AVX2 is never forced onto a processor that cannot run it.
            EXPECT_EQ(core::simd::use_avx2(), core::simd::avx2_supported());
        }
        // The inner guard restores the path it found, SSE2, not the one from before both guards.
        EXPECT_EQ(core::simd::path(), Path::sse2);
    }
    EXPECT_EQ(core::simd::path(), before);
}

}  // namespace
