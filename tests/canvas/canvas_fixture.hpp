// A fresh canvas for a test; the test fails at once when it cannot be made.
#pragma once

#include <utility>

#include <gtest/gtest.h>

#include "canvas/canvas.hpp"

namespace testing_support {

inline canvas::Canvas make(int w, int h) {
    auto c = canvas::Canvas::create(w, h);
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
}

}  // namespace testing_support
