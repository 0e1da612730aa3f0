// A DirectML attempt that fails leaves none of the GPU libraries it brought in, and the next
// attempt loads them again instead of reaching for a freed module.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "core/win.hpp"
#include "support/test_models.hpp"
#include "vision/session/session.hpp"

namespace {

namespace session = vision::session;

TEST(DirectMlRelease, AFailedAttemptUnloadsWhatItLoadedAndTheNextLoadsItAgain) {
    ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
    const session::Spec yunet{testing_support::test_models() / "face_yunet.onnx",
                              {{"height", 224}, {"width", 224}},
                              session::Level::layout};
    auto attempt = session::build_with(yunet, true);
    if (attempt) GTEST_SKIP() << "DirectML starts on this machine";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "attempt " << round + 1);
        for (const wchar_t* library : {L"DirectML.dll", L"d3d12.dll"}) {
            EXPECT_EQ(GetModuleHandleW(library), nullptr) << std::string(library, library + wcslen(library));
        }
        auto again = session::build_with(yunet, true);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().text(), attempt.error().text());
    }
    // The processor path is untouched by it.
    EXPECT_TRUE(session::build_with(yunet, false));
}

}  // namespace
