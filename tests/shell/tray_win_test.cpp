// The tray under Wine: one tray thread for the whole test program (the tray starts once a
// process), driven by messages sent and posted to its window. The notification area calls go
// through a recorder that passes them on to the system and keeps what was asked and answered.
// The tests run in the order written; the last one closes the tray.
#include "shell/tray.hpp"

#include <chrono>
#include <cwchar>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "engine/shared.hpp"
#include "shell/hotkeys.hpp"
#include "shell/seams_win.hpp"
#include "shell/tray_win.hpp"
#include "support/bounded.hpp"
#include "support/engine.hpp"
#include "support/run_log.hpp"

namespace {

using testing_support::eventually;

struct Call {
    DWORD message;
    NOTIFYICONDATAW record;
    BOOL result;
};
std::mutex calls_mutex;
std::vector<Call> calls;

BOOL WINAPI record_notify(DWORD message, PNOTIFYICONDATAW record) {
    const BOOL result = Shell_NotifyIconW(message, record);
    std::lock_guard lock(calls_mutex);
    calls.push_back({message, *record, result});
    return result;
}

std::vector<Call> calls_of(DWORD message) {
    std::lock_guard lock(calls_mutex);
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.message == message) out.push_back(c);
    return out;
}

std::size_t balloons_shown() {
    std::size_t n = 0;
    for (const Call& c : calls_of(NIM_MODIFY)) n += (c.record.uFlags & NIF_INFO) != 0;
    return n;
}

std::wstring last_balloon() { return calls_of(NIM_MODIFY).back().record.szInfo; }

// The balloon shown before the last one.
std::wstring balloon_before_last() {
    const auto all = calls_of(NIM_MODIFY);
    return all.size() < 2 ? L"" : all[all.size() - 2].record.szInfo;
}

bool same_guid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

GUID own_guid() {
    wchar_t buffer[4096];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
    return shell::detail::icon_guid_of(std::wstring(buffer, n));
}

// The actions the settings window's handler received.
std::mutex actions_mutex;
std::vector<shell::Action> actions;
std::size_t actions_seen() {
    std::lock_guard lock(actions_mutex);
    return actions.size();
}
shell::Action last_action() {
    std::lock_guard lock(actions_mutex);
    return actions.back();
}

TEST(TrayIconGuidOfPath, LetterCaseDoesNotCountButTheFolderDoes) {
    const GUID expected = {0x14AC6978, 0xAFBB, 0x191C, {0x65, 0xCD, 0xCA, 0x46, 0xC0, 0x6C, 0xDC, 0x03}};
    EXPECT_TRUE(same_guid(shell::detail::icon_guid_of(L"C:\\Apps\\Tool.exe"), expected));
    EXPECT_TRUE(same_guid(shell::detail::icon_guid_of(L"c:\\apps\\tool.exe"), expected));
    // Beyond ASCII: a capital with a diaeresis is lowered too.
    EXPECT_TRUE(same_guid(shell::detail::icon_guid_of(L"C:\\\u00C4pps\\Tool.exe"),
                          shell::detail::icon_guid_of(L"c:\\\u00E4pps\\tool.exe")));
    EXPECT_FALSE(same_guid(shell::detail::icon_guid_of(L"C:\\Other\\Tool.exe"), expected));
    const GUID unreadable = {0xCBF29CE4, 0x8422, 0x2325, {0x6C, 0x62, 0x27, 0x2E, 0x07, 0xBB, 0x01, 0x42}};
    EXPECT_TRUE(same_guid(shell::detail::icon_guid_of(std::nullopt), unreadable));
    EXPECT_EQ(shell::lowered_utf8(L"A\xD800" L"B"), "a\xEF\xBF\xBD" "b");  // unpaired surrogate: U+FFFD
}

struct TrayEnvironment {
    testing_support::FakeClock clock;
    testing_support::TempDir dir;
    std::shared_ptr<engine::Shared> shared;
    std::atomic<int> changes{0};
    HWND window = nullptr;
    DWORD parked_thread = 0;
};
TrayEnvironment* env = nullptr;

HWND tray() { return env->window; }

class Tray : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (env != nullptr) return;
        testing_support::log_dir();
        shell::seams::notify_icon = &record_notify;
        env = new TrayEnvironment;  // the tray thread keeps using it until the process ends
        settings::Settings live;
        live.start_blocking = true;
        live.profile.reverse = true;
        env->shared = testing_support::make_shared_state(env->clock, live);
        env->shared->settings_file = env->dir / "settings.json";
        *env->shared->on_change.lock() = [] { ++env->changes; };
        // Queued before the tray starts: the first of seventeen is dropped.
        for (int i = 0; i < 17; ++i) shell::balloon("early " + std::to_string(i));
        shell::HANDS.register_action(std::make_shared<const std::function<void(shell::Action)>>([](shell::Action a) {
            std::lock_guard lock(actions_mutex);
            actions.push_back(a);
        }));
        // As the program does: the thread is made before the engine starts, the work given after.
        shell::prepare_tray();
        ASSERT_TRUE(eventually([] { return shell::PARKED_THREAD.load() != 0; })) << "no tray thread";
        env->parked_thread = shell::PARKED_THREAD.load();
        EXPECT_EQ(shell::HWND_SHELL.load(), nullptr);  // parked: no window before its work is given
        shell::spawn_tray(env->shared);
        ASSERT_TRUE(eventually([] { return shell::HWND_SHELL.load() != nullptr; })) << "no tray window";
        env->window = static_cast<HWND>(shell::HWND_SHELL.load());
    }
};

TEST_F(Tray, TheWorkRunsOnTheThreadMadeBeforeIt) {
    EXPECT_EQ(GetWindowThreadProcessId(tray(), nullptr), env->parked_thread);
}

TEST_F(Tray, WindowIsFoundByItsClassAndNeverShown) {
    EXPECT_EQ(FindWindowW(L"PixelshroudShell", nullptr), tray());
    wchar_t title[64] = {};
    GetWindowTextW(tray(), title, 64);
    EXPECT_STREQ(title, L"Pixelshroud shell");
    EXPECT_FALSE(IsWindowVisible(tray()));
    EXPECT_EQ(GetParent(tray()), nullptr);
}

TEST_F(Tray, IconIsAddedWithItsRecord) {
    ASSERT_TRUE(eventually([] { return !calls_of(NIM_ADD).empty(); }));
    const Call add = calls_of(NIM_ADD).front();
    EXPECT_EQ(add.record.cbSize, 976u);
    EXPECT_EQ(add.record.hWnd, tray());
    EXPECT_EQ(add.record.uID, 1u);
    EXPECT_EQ(add.record.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_GUID));
    EXPECT_EQ(add.record.uCallbackMessage, 0x8001u);
    EXPECT_NE(add.record.hIcon, nullptr);
    EXPECT_STREQ(add.record.szTip, L"Pixelshroud");
    EXPECT_TRUE(same_guid(add.record.guidItem, own_guid()));
    // The delete of a left-behind icon comes first, for the same icon.
    const auto deletes = calls_of(NIM_DELETE);
    ASSERT_FALSE(deletes.empty());
    EXPECT_TRUE(same_guid(deletes.front().record.guidItem, own_guid()));
    // What Wine's notification area answered, for the record.
    std::printf("Shell_NotifyIconW(NIM_ADD) under Wine returned %d\n", add.result);
}

TEST_F(Tray, BalloonsQueuedBeforeTheStartAreShownInOrder) {
    ASSERT_TRUE(eventually([] { return balloons_shown() >= 16; })) << balloons_shown();
    const auto modifies = calls_of(NIM_MODIFY);
    ASSERT_EQ(modifies.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        const NOTIFYICONDATAW& r = modifies[static_cast<std::size_t>(i)].record;
        EXPECT_EQ(std::wstring(r.szInfo), core::widen("early " + std::to_string(i + 1)));
        EXPECT_STREQ(r.szInfoTitle, L"Pixelshroud");
        EXPECT_EQ(r.dwInfoFlags, 0x11u);
        EXPECT_EQ(r.uFlags, static_cast<UINT>(NIF_INFO | NIF_GUID));
    }
}

TEST_F(Tray, BalloonFromAnotherThreadWakesTheWindowAndIsCut) {
    const std::size_t before = balloons_shown();
    std::thread([] { shell::balloon(std::string(300, 'x')); }).join();
    ASSERT_TRUE(eventually([&] { return balloons_shown() == before + 1; }));
    EXPECT_EQ(last_balloon(), std::wstring(255, L'x'));
}

TEST_F(Tray, HotkeysAreRegisteredAndAct) {
    EXPECT_TRUE(shell::HOTKEY_OK);
    EXPECT_TRUE(shell::REVERSE_OFF_OK);
    struct Case {
        const char* name;
        WPARAM id;
        bool blocking_after;
        const wchar_t* balloon;  // null: none
        bool reverse_after;
    };
    const Case cases[] = {
        {"Ctrl+Alt+B while on", 1, false, L"Blocking is OFF.", true},
        {"Ctrl+Alt+B while off", 1, true, L"Blocking is ON.", true},
        {"Ctrl+Alt+0 while reverse is on", 2, true, L"Reverse mode is off.", false},
        {"Ctrl+Alt+0 while reverse is off", 2, true, nullptr, false},
    };
    for (const Case& c : cases) {
        const std::size_t shown = balloons_shown();
        const int changes = env->changes;
        ASSERT_TRUE(PostMessageW(tray(), WM_HOTKEY, c.id, 0));
        // Posted after the hotkey, so once it shows the hotkey has been handled.
        shell::balloon("handled");
        const std::size_t expected = shown + (c.balloon != nullptr ? 2 : 1);
        ASSERT_TRUE(eventually([&] { return balloons_shown() == expected && last_balloon() == L"handled"; }))
            << c.name << ": " << balloons_shown();
        EXPECT_EQ(env->shared->blocking.load(), c.blocking_after) << c.name;
        EXPECT_EQ(env->shared->settings().profile.reverse, c.reverse_after) << c.name;
        if (c.balloon != nullptr) {
            EXPECT_EQ(balloon_before_last(), c.balloon) << c.name;
            EXPECT_EQ(env->changes, changes + 1) << c.name;
        } else {
            EXPECT_EQ(env->changes, changes) << c.name;
        }
    }
}

TEST_F(Tray, MessagesAndMenuCommands) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        std::optional<shell::Action> action;
        bool toggles;
    };
    const Case cases[] = {
        {"icon clicked", 0x8001, 0, WM_LBUTTONUP, shell::Action::Open, false},
        {"other icon event", 0x8001, 0, WM_MOUSEMOVE, std::nullopt, false},
        {"second start", 0x8003, 0, 0, shell::Action::Open, false},
        {"menu: open", WM_COMMAND, 1, 0, shell::Action::Open, false},
        {"menu: pause", WM_COMMAND, 2, 0, std::nullopt, true},
        {"menu: resume", WM_COMMAND, 2, 0, std::nullopt, true},
        {"menu: unknown", WM_COMMAND, 9, 0, std::nullopt, false},
        {"cancelled shutdown", WM_ENDSESSION, FALSE, 0, std::nullopt, false},
        {"menu: quit", WM_COMMAND, 3, 0, shell::Action::Quit, false},
        {"quit request", 0x8004, 0, 0, shell::Action::Quit, false},
    };
    for (const Case& c : cases) {
        const std::size_t seen = actions_seen();
        const std::size_t shown = balloons_shown();
        const std::size_t deletes = calls_of(NIM_DELETE).size();
        const bool blocking = env->shared->blocking;
        EXPECT_EQ(SendMessageW(tray(), c.message, c.wparam, c.lparam), 0) << c.name;
        if (c.action) {
            ASSERT_EQ(actions_seen(), seen + 1) << c.name;
            EXPECT_EQ(last_action(), *c.action) << c.name;
        } else {
            EXPECT_EQ(actions_seen(), seen) << c.name;
        }
        EXPECT_EQ(env->shared->blocking.load(), c.toggles ? !blocking : blocking) << c.name;
        EXPECT_EQ(balloons_shown(), shown) << c.name;  // the menu's toggle shows no balloon
        EXPECT_EQ(calls_of(NIM_DELETE).size(), deletes) << c.name;
    }
    EXPECT_TRUE(shell::HANDS.quit);
    EXPECT_TRUE(shell::HANDS.last_open_time().has_value());
    EXPECT_EQ(SendMessageW(tray(), WM_QUERYENDSESSION, 0, 0), TRUE);
}

// Once quitting, a second start's open request is answered so, and nothing is asked of the
// settings window, which is going away.
TEST_F(Tray, ASecondStartWhileQuittingIsToldSo) {
    shell::HANDS.quit = true;  // as every quit request leaves it
    const std::size_t seen = actions_seen();
    EXPECT_EQ(SendMessageW(tray(), 0x8003, 0, 0), shell::open_answer_quitting);
    EXPECT_EQ(actions_seen(), seen);
}

TEST_F(Tray, RightClickShowsTheMenuForTheCensoringState) {
    for (const bool blocking : {true, false}) {
        env->shared->blocking = blocking;
        ASSERT_TRUE(PostMessageW(tray(), 0x8001, 0, WM_RBUTTONUP));
        HWND popup = nullptr;
        ASSERT_TRUE(eventually([&] { return (popup = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(popup); }))
            << "no menu";
        const auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
        ASSERT_NE(menu, nullptr);
        std::vector<std::pair<UINT, std::wstring>> items;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            const bool separator = (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0;
            items.emplace_back(separator ? 0u : GetMenuItemID(menu, i), separator ? L"-" : text);
        }
        const std::vector<std::pair<UINT, std::wstring>> expected = {
            {1, L"Open Pixelshroud"}, {2, blocking ? L"Pause blocking" : L"Resume blocking"}, {0, L"-"}, {3, L"Quit"}};
        EXPECT_EQ(items, expected) << blocking;
        // Closes the menu without choosing; the tray answers again once it is gone.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(tray(), WM_CANCELMODE, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        ASSERT_TRUE(eventually([] {
            DWORD_PTR r = 0;
            return FindWindowW(L"#32768", nullptr) == nullptr || !IsWindowVisible(FindWindowW(L"#32768", nullptr))
                       ? SendMessageTimeoutW(tray(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &r) != 0
                       : false;
        })) << "the menu stayed open";
    }
    env->shared->blocking = true;
}

// The system may end the process as soon as the end of the session is answered: the answer
// waits until the quit's last save has been made, here by a thread standing in for the
// quitting settings window and start-up code, which take a moment to get there.
TEST_F(Tray, EndOfSessionRemovesTheIconQuitsAndAnswersOnceTheLastSaveIsMade) {
    const std::size_t seen = actions_seen();
    std::thread quitting([seen] {
        ASSERT_TRUE(eventually([seen] { return actions_seen() > seen; })) << "no quit request";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        env->shared->last_save("ui.save_settings");
    });
    EXPECT_EQ(SendMessageW(tray(), WM_ENDSESSION, TRUE, 0), 0);
    EXPECT_TRUE(env->shared->wait_last_save(engine::Duration::zero())) << "answered before the last save";
    quitting.join();
    const auto deletes = calls_of(NIM_DELETE);
    ASSERT_FALSE(deletes.empty());
    EXPECT_TRUE(same_guid(deletes.back().record.guidItem, own_guid()));
    ASSERT_EQ(actions_seen(), seen + 1);
    EXPECT_EQ(last_action(), shell::Action::Quit);
}

TEST_F(Tray, TaskbarRestartAddsTheIconAgain) {
    const std::size_t adds = calls_of(NIM_ADD).size();
    SendMessageW(tray(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    const auto all = calls_of(NIM_ADD);
    ASSERT_EQ(all.size(), adds + 1);
    EXPECT_TRUE(same_guid(all.back().record.guidItem, own_guid()));
    EXPECT_STREQ(all.back().record.szTip, L"Pixelshroud");
    EXPECT_EQ(all.back().record.uCallbackMessage, 0x8001u);
}

TEST_F(Tray, SecondStartIsRefusedAndTheFirstKeepsWorking) {
    shell::spawn_tray(env->shared);
    ASSERT_TRUE(eventually([] { return testing_support::logged("The tray icon failed"); }));
    EXPECT_EQ(shell::HWND_SHELL.load(), tray());
    const std::size_t seen = actions_seen();
    SendMessageW(tray(), 0x8001, 0, WM_LBUTTONUP);  // the icon clicked
    EXPECT_EQ(actions_seen(), seen + 1);
}

TEST_F(Tray, CloseDeletesTheIconAndDestroysTheWindow) {
    const std::size_t deletes = calls_of(NIM_DELETE).size();
    shell::close_tray();
    EXPECT_TRUE(shell::CLOSING);
    EXPECT_EQ(shell::HWND_SHELL.load(), nullptr);
    ASSERT_TRUE(eventually([] { return !IsWindow(tray()); }));
    // close_tray's own delete, the window's on 0x8005 and the ending thread's.
    ASSERT_TRUE(eventually([&] { return calls_of(NIM_DELETE).size() == deletes + 3; }));
    // Without a window, a balloon only queues.
    const std::size_t queued = shell::BALLOONS.size();
    shell::balloon("later");
    EXPECT_EQ(shell::BALLOONS.size(), queued + 1);
}

}  // namespace

namespace {

// Whether this process has a window of the tray's class.
bool own_tray_window() {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"PixelshroudShell", nullptr); w != nullptr;
         w = FindWindowExW(nullptr, w, L"PixelshroudShell", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) return true;
    }
    return false;
}

// Run in a child process by the test below, since the tray starts once a process.
TEST(TrayClosing, DISABLED_InChild) {
    shell::seams::notify_icon = &record_notify;
    shell::CLOSING = true;
    testing_support::FakeClock clock;
    const auto shared = testing_support::make_shared_state(clock);
    testing_support::within("the tray's return after closing", [&] { shell::detail::run_tray(shared); });
    EXPECT_EQ(shell::HWND_SHELL.load(), nullptr);
    EXPECT_FALSE(own_tray_window());
    EXPECT_TRUE(calls_of(NIM_ADD).empty());
    EXPECT_FALSE(shell::HOTKEY_OK);
    EXPECT_FALSE(shell::REVERSE_OFF_OK);
}

// Runs one disabled test of this program in a child process; whether it passed.
void run_in_child(const wchar_t* test) {
    wchar_t exe[4096];
    const DWORD n = GetModuleFileNameW(nullptr, exe, 4096);
    std::wstring command =
        L"\"" + std::wstring(exe, n) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    const DWORD waited = WaitForSingleObject(child.hProcess, 60000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the child never ended";
    EXPECT_EQ(code, 0u) << "the child's test failed";
}

TEST(TrayClosing, WindowCreatedAfterTheStartUpGaveUpIsDestroyedAtOnce) { run_in_child(L"TrayClosing.DISABLED_InChild"); }

// Another window of the process holds Ctrl+Alt+B before the tray starts.
TEST(TrayHotkeyTaken, DISABLED_InChild) {
    testing_support::log_dir();
    HWND holder = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(RegisterHotKey(holder, 7, MOD_ALT | MOD_CONTROL | MOD_NOREPEAT, 0x42));
    testing_support::FakeClock clock;
    shell::spawn_tray(testing_support::make_shared_state(clock));
    // Ctrl+Alt+0 is tried after Ctrl+Alt+B, and still registered.
    ASSERT_TRUE(eventually([] { return shell::REVERSE_OFF_OK.load(); }));
    EXPECT_FALSE(shell::HOTKEY_OK);
    EXPECT_TRUE(testing_support::logged("Couldn't register the Ctrl+Alt+B shortcut"));
    EXPECT_FALSE(testing_support::logged("Couldn't register the Ctrl+Alt+0 shortcut"));
    shell::close_tray();
    DestroyWindow(holder);
}

TEST(TrayHotkeyTaken, FlagStaysFalseAndTheOtherIsStillTried) { run_in_child(L"TrayHotkeyTaken.DISABLED_InChild"); }

// The settings window's handler breaks while the tray calls it.
TEST(TrayFailing, DISABLED_InChild) {
    testing_support::log_dir();
    shell::seams::notify_icon = &record_notify;
    testing_support::FakeClock clock;
    shell::HANDS.register_action(std::make_shared<const std::function<void(shell::Action)>>(
        [](shell::Action) { throw std::runtime_error("the handler broke (os error 1400)"); }));
    shell::spawn_tray(testing_support::make_shared_state(clock));
    ASSERT_TRUE(eventually([] { return !calls_of(NIM_ADD).empty(); })) << "no tray icon";
    HWND window = static_cast<HWND>(shell::HWND_SHELL.load());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessageW(window, 0x8003, 0, 0));  // a second start asks for the window

    // The tray thread ends with the report; its window and icon go with it.
    EXPECT_TRUE(eventually(
        [] { return testing_support::logged("Pixelshroud ran into an unexpected problem (Windows error 1400)"); }));
    EXPECT_TRUE(eventually([&] { return !IsWindow(window); }));
    EXPECT_EQ(shell::HWND_SHELL.load(), nullptr);
    EXPECT_FALSE(own_tray_window());
    std::lock_guard lock(calls_mutex);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_TRUE(same_guid(calls.back().record.guidItem, own_guid()));
}

TEST(TrayFailing, AFailureEndsOnlyTheTrayThreadAndTakesItsIconAway) { run_in_child(L"TrayFailing.DISABLED_InChild"); }

}  // namespace
