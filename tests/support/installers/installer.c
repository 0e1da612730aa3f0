/* A stand-in installer for the updater's tests: it writes its command line to the file named
   by PIXELSHROUD_TEST_INSTALLER_LOG (when set) and exits with the code in
   PIXELSHROUD_TEST_INSTALLER_EXIT (0 when unset), so a test sees how it was started and can
   play an installer that refuses. */
#define WIN32_LEAN_AND_MEAN
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

static const char* args_of(const wchar_t* line, char* out, int size) {
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, out, size, NULL, NULL);
    if (n <= 0) out[0] = 0;
    return out;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
    (void)instance;
    (void)previous;
    (void)show;
    wchar_t path[1024];
    DWORD length = GetEnvironmentVariableW(L"PIXELSHROUD_TEST_INSTALLER_LOG", path, 1024);
    if (length > 0 && length < 1024) {
        static char text[8192];
        args_of(command_line, text, (int)sizeof text);
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, text, (DWORD)lstrlenA(text), &written, NULL);
            CloseHandle(file);
        }
    }
    wchar_t code[16];
    length = GetEnvironmentVariableW(L"PIXELSHROUD_TEST_INSTALLER_EXIT", code, 16);
    int exit_code = 0;
    if (length > 0 && length < 16) {
        for (const wchar_t* c = code; *c >= L'0' && *c <= L'9'; ++c) exit_code = exit_code * 10 + (*c - L'0');
    }
    return exit_code;
}
