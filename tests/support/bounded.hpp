// Waits in tests that end with a failure instead of hanging when the code under test never
// does what is waited for.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace testing_support {

// Long enough for a loaded machine running the Windows tests under Wine, short enough that a
// hang is reported long before ctest's own time-out.
inline constexpr std::chrono::milliseconds wait_limit{std::chrono::seconds(20)};

// Polls `condition` every `interval` until it holds (true) or `limit` has passed (false).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = wait_limit,
                std::chrono::milliseconds interval = std::chrono::milliseconds(1));

// Runs `work` on a thread of its own and waits at most `limit` for it to return. Work that has
// not returned by then still uses the test's objects, so the test cannot go on safely: the program
// reports `what` as a failure and ends at once with exit code 1 (undoing first: support/undo.hpp).
void within(std::string_view what, const std::function<void()>& work, std::chrono::milliseconds limit = wait_limit);

}  // namespace testing_support
