// ONNX Runtime keeps some process-wide allocations until exit; the leak checker of the native
// sanitizer build is told to ignore leaks allocated inside the library, and nothing else, so
// our own leaks still fail. Built into the suppressions here because the test programs do not
// reliably receive LSAN_OPTIONS from ctest.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime\n"; }
#endif
