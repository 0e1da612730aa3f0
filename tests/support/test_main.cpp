// The entry of every test program.
#include <gtest/gtest.h>

#include "support/undo.hpp"

// LeakSanitizer's allowance in the native debug build: ONNX Runtime keeps a few kilobytes per
// released session and some process-wide state. Only its own frames are named, so a leak of
// ours still fails the tests. Built in rather than passed through LSAN_OPTIONS, so that every
// test program gets it however it is started.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime\n"; }

// What the tests changed outside the program and is still registered when they are done (the
// folder of a set-up kept until the process ends) is undone before the program returns.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testing_support::undo_all();
    return result;
}
