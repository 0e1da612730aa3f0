// The overlay's window class: its name, its one registration per process and its procedure.
#pragma once

#include <mutex>

#include "core/win.hpp"

namespace overlay {

inline constexpr wchar_t class_name[] = L"PixelshroudOverlay";

// Lets exactly one of several threads creating overlays at once register the class.
extern std::once_flag REGISTER;

// Registers the class for `instance` the first time it is called in the process. A failed
// registration is not reported here: it shows as the window creation's error.
void register_class(HINSTANCE instance);

// Serves WM_PAINT from the device context in the window's user data (nothing while that is 0
// or -1), paints no background, and leaves everything else to Windows.
LRESULT CALLBACK wndproc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace overlay
