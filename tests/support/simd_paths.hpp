// Tests that run a kernel on its SSE2 and on its AVX2 path over the same input and compare the
// two: on a processor without AVX2 only one path exists, so they skip and say why.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "core/simd.hpp"

namespace testing_support {

class BothPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!core::simd::avx2_supported()) {
            GTEST_SKIP() << "this processor (or this build) has no AVX2, so there is no second path to compare";
        }
    }

    // What `run` gives with the kernels on path `p`.
    template <class F>
    static auto on(core::simd::Path p, F&& run) {
        const core::simd::ForcedPath forced(p);
        return std::forward<F>(run)();
    }
};

}  // namespace testing_support
