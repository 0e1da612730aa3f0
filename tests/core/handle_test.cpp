#include "core/handle.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<int> released;
void release_int(int value) { released.push_back(value); }
using Owned = core::Unique<int, &release_int, [] { return -1; }>;

TEST(Unique, ReleasesExactlyOnceAcrossMoves) {
    released.clear();
    {
        Owned a(7);
        Owned b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        Owned c;
        c = std::move(b);
        EXPECT_EQ(c.get(), 7);
    }
    EXPECT_EQ(released, std::vector<int>{7});
}

TEST(Unique, ResetReleaseAndOutSlot) {
    released.clear();
    Owned a(1);
    a.reset(2);
    EXPECT_EQ(released, std::vector<int>{1});
    EXPECT_EQ(a.release(), 2);  // handed over, not released
    EXPECT_EQ(released, std::vector<int>{1});
    Owned b(3);
    *b.out() = 4;  // a C call filling an out-parameter
    EXPECT_EQ(released, (std::vector<int>{1, 3}));
    EXPECT_EQ(b.get(), 4);
    Owned zero(0);  // 0 is a valid value when the empty value is -1
    EXPECT_TRUE(zero);
}

}  // namespace
