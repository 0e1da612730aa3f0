// The entry of every test program.
#include <gtest/gtest.h>

// LeakSanitizer's allowance in the native debug build: ONNX Runtime keeps a few kilobytes per
// released session and some process-wide state. Only its own frames are named, so a leak of
// ours still fails the tests. Built in rather than passed through LSAN_OPTIONS, so that every
// test program gets it however it is started.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime\n"; }

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
