// A DLL that the test removes before its program starts.
extern "C" __declspec(dllexport) int missing_dll_value() { return 3; }
