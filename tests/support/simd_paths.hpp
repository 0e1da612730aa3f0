// Tests that run a kernel on its SSE2 and on its AVX2 path over the same input and compare the
// two: on a processor without AVX2 only one path exists, so they skip and say why.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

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

// The index of the first item in which two equally long results differ, or nothing.
template <class T>
std::optional<std::size_t> first_difference(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return std::min(a.size(), b.size());
    const auto at = std::mismatch(a.begin(), a.end(), b.begin());
    if (at.first == a.end()) return std::nullopt;
    return static_cast<std::size_t>(at.first - a.begin());
}

}  // namespace testing_support
