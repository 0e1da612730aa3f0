// The tray thread and its window. The window is an ordinary hidden top-level window rather
// than a message-only one, so that it receives the "TaskbarCreated" broadcast when Explorer
// restarts and a second start of the program can find it by its class.
#include "shell/tray_win.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/strings.hpp"
#include "engine/shared.hpp"
#include "log/log.hpp"
#include "log/panic.hpp"
#include "paths/paths.hpp"
#include "shell/hotkeys.hpp"
#include "shell/icon.hpp"
#include "shell/seams_win.hpp"
#include "shell/tray.hpp"
#include "shell/tray_post.hpp"

namespace shell {

namespace {

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the icon record of 64-bit Windows");

constexpr UINT menu_open = 1;
constexpr UINT menu_toggle = 2;
constexpr UINT menu_quit = 3;
constexpr int hotkey_blocking = 1;
constexpr int hotkey_reverse = 2;

// How long the answer to the end of the session waits for the quit's last save. Once it is
// answered the system may end the process at any moment; it lets a program that has not
// answered keep the logoff waiting for about this long before it offers to end it.
constexpr std::chrono::seconds end_session_wait{5};

// What the window procedure needs; set once by the tray thread, never freed.
struct Ctx {
    std::shared_ptr<engine::Shared> shared;
    UINT taskbar_created;
};
std::atomic<Ctx*> CTX{nullptr};

// A failure inside the window procedure, a handler it calls included, is not let through the
// system's dispatch: it is kept here (only the tray thread touches it), the window is closed,
// and the tray thread ends with it as a reported failure.
std::exception_ptr FAILURE;

// Takes the icon away and the window down after a failure on the tray thread.
void close_after_failure(HWND window) {
    remove_icon(window);
    HWND_SHELL = nullptr;
    DestroyWindow(window);
}

BOOL notify(DWORD message, NOTIFYICONDATAW& record) { return seams::notify_icon.load()(message, &record); }

std::optional<std::wstring> exe_path() {
    const auto path = paths::exe_path();
    if (!path) return std::nullopt;
    return path->wstring();
}

// Copies UTF-8 text into a fixed UTF-16 field, cut so that its terminating zero stays.
template <std::size_t N>
void copy_text(wchar_t (&field)[N], std::string_view text) {
    const std::wstring wide = core::widen(text);
    const std::size_t n = std::min(wide.size(), N - 1);
    std::copy_n(wide.data(), n, field);
    field[n] = L'\0';
}

// Flips censoring on or off in one atomic step; the previous value.
bool flip(std::atomic<bool>& flag) {
    bool previous = flag.load();
    while (!flag.compare_exchange_weak(previous, !previous)) {
    }
    return previous;
}

HICON make_icon() {
    constexpr int size = 32;
    std::vector<std::uint8_t> pixels = icon::rgba(size);
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);  // to B, G, R, A
    const std::vector<std::uint8_t> mask(size * size / 8, 0);
    HBITMAP color = CreateBitmap(size, size, 1, 32, pixels.data());
    HBITMAP monochrome = CreateBitmap(size, size, 1, 1, mask.data());
    HICON icon = nullptr;
    if (color != nullptr && monochrome != nullptr) {
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = monochrome;
        info.hbmColor = color;
        icon = CreateIconIndirect(&info);
    }
    if (color != nullptr) DeleteObject(color);
    if (monochrome != nullptr) DeleteObject(monochrome);
    return icon;
}

}  // namespace

std::string lowered_utf8(std::wstring_view path) {
    // Through UTF-8 first, so an unpaired surrogate is lower-cased as U+FFFD.
    std::wstring text = core::widen(core::narrow(path));
    if (!text.empty()) {
        const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr, 0);
        if (n > 0) {
            std::wstring lower(static_cast<std::size_t>(n), L'\0');
            if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                              lower.data(), n, nullptr, nullptr, 0) == n) {
                text = std::move(lower);
            }
        }
    }
    return core::narrow(text);
}

namespace detail {

void run_tray(std::shared_ptr<engine::Shared> shared) {
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    auto* ctx = new Ctx{std::move(shared), taskbar_created};
    Ctx* expected = nullptr;
    if (!CTX.compare_exchange_strong(expected, ctx)) {
        delete ctx;
        logs::error("shell.tray", core::Error("tray already started"));
        return;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (instance == nullptr) {
        logs::error("shell.tray", core::Error::windows("GetModuleHandleW", GetLastError()));
        return;
    }
    const std::wstring class_name(tray_class);
    const std::wstring title(tray_title);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &wndproc;
    wc.hInstance = instance;
    wc.lpszClassName = class_name.c_str();
    RegisterClassW(&wc);  // a class left registered by an earlier tray still serves
    HWND window = CreateWindowExW(0, class_name.c_str(), title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
    if (window == nullptr) {
        logs::error("shell.tray", core::Error::windows("CreateWindowExW", GetLastError()));
        return;
    }
    HWND_SHELL = window;
    if (CLOSING) {
        HWND_SHELL = nullptr;
        DestroyWindow(window);
        return;
    }
    try {
        serve(window);
    } catch (...) {
        close_after_failure(window);
        throw;
    }
    if (FAILURE) std::rethrow_exception(std::exchange(FAILURE, nullptr));
}

void serve(HWND window) {
    add_icon(window);
    const std::size_t queued = BALLOONS.size();
    for (std::size_t i = 0; i < queued; ++i) PostMessageW(window, msg_balloon, 0, 0);
    if (RegisterHotKey(window, hotkey_blocking, MOD_ALT | MOD_CONTROL | MOD_NOREPEAT, 0x42)) {
        HOTKEY_OK = true;
    } else {
        logs::error("shell.hotkey", core::Error::windows("RegisterHotKey", GetLastError()),
                    logs::Json{{"hotkey", "Ctrl+Alt+B"}});
    }
    if (RegisterHotKey(window, hotkey_reverse, MOD_ALT | MOD_CONTROL | MOD_NOREPEAT, 0x30)) {
        REVERSE_OFF_OK = true;
    } else {
        logs::error("shell.hotkey", core::Error::windows("RegisterHotKey", GetLastError()),
                    logs::Json{{"hotkey", "Ctrl+Alt+0"}});
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    NOTIFYICONDATAW record = tray_data(window, 0);
    notify(NIM_DELETE, record);
}

void post_balloon(void* window) { PostMessageW(static_cast<HWND>(window), msg_balloon, 0, 0); }

GUID icon_guid_of(const std::optional<std::wstring>& path) {
    const IconGuid g = icon_guid(path ? lowered_utf8(*path) : std::string());
    GUID out{};
    out.Data1 = g.data1;
    out.Data2 = g.data2;
    out.Data3 = g.data3;
    std::copy(g.data4.begin(), g.data4.end(), out.Data4);
    return out;
}

}  // namespace detail

NOTIFYICONDATAW tray_data(HWND window, UINT flags) {
    NOTIFYICONDATAW record;
    std::memset(&record, 0, sizeof record);
    record.cbSize = sizeof record;
    record.hWnd = window;
    record.uID = 1;
    record.uFlags = flags | NIF_GUID;
    copy_text(record.szTip, "Pixelshroud");
    record.guidItem = detail::icon_guid_of(exe_path());
    return record;
}

void add_icon(HWND window) {
    NOTIFYICONDATAW old = tray_data(window, 0);
    notify(NIM_DELETE, old);
    NOTIFYICONDATAW record = tray_data(window, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    record.uCallbackMessage = msg_icon;
    HICON picture = make_icon();
    // Without a picture the icon is still added.
    record.hIcon = picture;
    if (!notify(NIM_ADD, record)) logs::event("shell.tray_add_failed");
    if (picture != nullptr) DestroyIcon(picture);
}

BOOL remove_icon(HWND window) {
    NOTIFYICONDATAW record = tray_data(window, 0);
    return notify(NIM_DELETE, record);
}

void show_menu(HWND window) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    const bool blocking = CTX.load()->shared->blocking.load();
    AppendMenuW(menu, MF_STRING, menu_open, L"Open Pixelshroud");
    AppendMenuW(menu, MF_STRING, menu_toggle, blocking ? L"Pause blocking" : L"Resume blocking");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_quit, L"Quit");
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    TrackPopupMenu(menu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
    DestroyMenu(menu);
}

void show_balloon(HWND window, std::string_view text) {
    NOTIFYICONDATAW record = tray_data(window, NIF_INFO);
    record.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
    copy_text(record.szInfoTitle, "Pixelshroud");
    copy_text(record.szInfo, text);
    notify(NIM_MODIFY, record);
}

LRESULT CALLBACK wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        return detail::handle(window, message, wparam, lparam);
    } catch (...) {
        if (!FAILURE) FAILURE = std::current_exception();
        close_after_failure(window);
        return 0;
    }
}

LRESULT detail::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Ctx* ctx = CTX.load();
    if (ctx == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    engine::Shared& shared = *ctx->shared;
    switch (message) {
        case WM_DESTROY:
            HWND_SHELL = nullptr;
            PostQuitMessage(0);
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wparam == FALSE) break;  // the shutdown was cancelled
            remove_icon(window);
            quit_request();
            // Answered once the settings window's closing save and the quit's last save have
            // been made or have failed, so a logoff loses no setting that a quit keeps. No
            // hotkey is handled meanwhile: they come to this thread.
            (void)shared.wait_last_save(end_session_wait);
            return 0;
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case menu_open:
                    open_request();
                    break;
                case menu_toggle:
                    flip(shared.blocking);
                    shared.changed();
                    break;
                case menu_quit:
                    quit_request();
                    break;
                default:
                    break;
            }
            return 0;
        case WM_HOTKEY:
            if (wparam == hotkey_blocking) {
                const bool was_on = flip(shared.blocking);
                shared.changed();
                show_balloon(window, was_on ? "Blocking is OFF." : "Blocking is ON.");
                return 0;
            }
            if (wparam == hotkey_reverse) {
                if (shared.reverse_off()) show_balloon(window, "Reverse mode is off.");
                return 0;
            }
            break;
        case msg_icon:
            switch (LOWORD(lparam)) {
                case WM_LBUTTONUP:
                    open_request();
                    break;
                case WM_RBUTTONUP:
                case WM_CONTEXTMENU:
                    show_menu(window);
                    break;
                default:
                    break;
            }
            return 0;
        case msg_balloon:
            if (auto text = BALLOONS.pop()) show_balloon(window, *text);
            return 0;
        case msg_open:
            // A start made while this copy quits must not wait on a window that is going away.
            if (HANDS.quit.load()) return open_answer_quitting;
            open_request();
            return 0;
        case msg_quit:
            quit_request();
            return 0;
        case msg_close:
            remove_icon(window);
            HWND_SHELL = nullptr;
            DestroyWindow(window);
            return 0;
        default:
            if (message == ctx->taskbar_created) {
                add_icon(window);  // Explorer restarted
                return 0;
            }
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

namespace {

// The parked tray thread's hand-over: the state it waits for, given once.
struct Parked {
    std::mutex mutex;
    std::condition_variable given;
    std::shared_ptr<engine::Shared> shared;
};
std::atomic<Parked*> PARKED{nullptr};

}  // namespace

void prepare_tray() {
    auto* parked = new Parked;  // kept for the process: the thread may still wait at its end
    logs::start_detached([parked] {
        PARKED_THREAD = GetCurrentThreadId();
        std::shared_ptr<engine::Shared> shared;
        {
            std::unique_lock lock(parked->mutex);
            parked->given.wait(lock, [parked] { return parked->shared != nullptr; });
            shared = std::move(parked->shared);
        }
        detail::run_tray(std::move(shared));
    });
    PARKED = parked;
}

void spawn_tray(std::shared_ptr<engine::Shared> shared) {
    if (Parked* parked = PARKED.exchange(nullptr)) {
        {
            std::lock_guard lock(parked->mutex);
            parked->shared = std::move(shared);
        }
        parked->given.notify_one();
        return;
    }
    logs::start_detached([shared = std::move(shared)]() mutable { detail::run_tray(std::move(shared)); });
}

void remove_tray_icon() {
    if (auto* window = static_cast<HWND>(HWND_SHELL.load())) remove_icon(window);
}

void close_tray() {
    if (auto* window = static_cast<HWND>(HWND_SHELL.load())) remove_icon(window);
    CLOSING = true;
    if (auto* window = static_cast<HWND>(HWND_SHELL.load())) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(window, msg_close, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    }
}

}  // namespace shell
