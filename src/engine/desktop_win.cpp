// The Windows session as the refusal test sees it (notification state, input desktop), and the
// frame loop's message pump, which runs the overlay window's procedure on the loop's thread.
#include "core/win.hpp"

#include <shellapi.h>

#include <cstddef>

#include "engine/sources.hpp"

namespace engine {
namespace {

// "default" in any letter case, compared in UTF-16 up to the terminating zero.
bool is_default_desktop(const wchar_t* name, std::size_t capacity) {
    constexpr wchar_t wanted[] = L"default";
    std::size_t i = 0;
    for (; i < capacity && name[i] != 0; ++i) {
        if (i >= 7) return false;
        wchar_t c = name[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != wanted[i]) return false;
    }
    return i == 7;
}

}  // namespace

DesktopCheck check_desktop() {
    DesktopCheck check;
    QUERY_USER_NOTIFICATION_STATE state{};
    if (SUCCEEDED(SHQueryUserNotificationState(&state))) {
        check.notification_state = static_cast<std::uint32_t>(state);
    }
    HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (desk == nullptr) {
        check.desktop = 0;
        return check;
    }
    wchar_t name[64] = {};  // 128 bytes
    DWORD needed = 0;
    if (!GetUserObjectInformationW(desk, UOI_NAME, name, sizeof(name), &needed)) {
        check.desktop = 2;
    } else {
        check.desktop = is_default_desktop(name, sizeof(name) / sizeof(name[0])) ? 1 : 0;
    }
    CloseDesktop(desk);
    return check;
}

void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace engine
