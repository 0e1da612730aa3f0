// The tray window's Windows parts, for the tray thread, its window procedure and their tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/win.hpp"

#include <shellapi.h>

namespace engine {
struct Shared;
}

namespace shell {

// The id of the thread `prepare_tray` made, once it runs; 0 before.
inline std::atomic<DWORD> PARKED_THREAD{0};

// The notification icon record: uID 1, the tooltip "Pixelshroud", the icon GUID of the running
// program's path, the given flags with NIF_GUID; every other field zero.
NOTIFYICONDATAW tray_data(HWND window, UINT flags);

// Adds the notification icon with its picture, over any icon of ours left behind. A failure
// is logged as "shell.tray_add_failed".
void add_icon(HWND window);
// Deletes the notification icon; the system's result.
BOOL remove_icon(HWND window);
// The popup menu at the cursor; the chosen item comes back as WM_COMMAND.
void show_menu(HWND window);
// An information balloon titled "Pixelshroud", without sound, of the text's first 255 UTF-16
// units.
void show_balloon(HWND window, std::string_view text);

LRESULT CALLBACK wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The path lower-cased with the Unicode mapping, as UTF-8 (invalid UTF-16 replaced): paths
// that differ only in letter case name one program, for the icon's identity and for finding
// the running copy.
std::string lowered_utf8(std::wstring_view path);

namespace detail {

// The tray thread's work, run on the calling thread: returns when the window's message loop
// ends, or at once when the tray cannot start or `CLOSING` is already set. A failure on the way,
// in the window procedure included, takes the icon and the window away and is thrown from here.
void run_tray(std::shared_ptr<engine::Shared> shared);

// The tray window's icon, hotkeys and message loop, once the window exists.
void serve(HWND window);

// The window procedure's work; `wndproc` keeps its failures from the system's dispatch.
LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The icon GUID of a path, or of the empty path when it could not be read.
GUID icon_guid_of(const std::optional<std::wstring>& path);

}  // namespace detail

}  // namespace shell
