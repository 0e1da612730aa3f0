// A program that cannot start without its DLL.
extern "C" __declspec(dllimport) int missing_dll_value();
int main() { return missing_dll_value(); }
