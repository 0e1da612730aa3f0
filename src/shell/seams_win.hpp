// The shell's few Windows calls that a test must see without a person at the screen: the
// message boxes (which would wait for a click) and the notification area (which Wine without
// a desktop cannot show). The program leaves them at the system's functions.
#pragma once

#include <atomic>
#include <string>

#include "core/win.hpp"

#include <shellapi.h>

namespace shell::seams {

using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using NotifyIconFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);

inline std::atomic<MessageBoxFn> message_box{&MessageBoxW};
inline std::atomic<NotifyIconFn> notify_icon{&Shell_NotifyIconW};

}  // namespace shell::seams

namespace shell::detail {

// `open_as_user` with the token's state given: the raised path goes through the desktop's own
// Explorer and, when that fails, shows `fallback` in an information box on a thread of its own.
void open_as_user(const std::string& target, std::string fallback, bool raised);

}  // namespace shell::detail
