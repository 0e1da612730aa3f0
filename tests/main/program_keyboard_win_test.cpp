// The real program under Wine worked with the keyboard alone, as a person works it: keys go
// through the system's input to the window in front, and what they did is judged only from what
// the system and the user see: whether the window is shown and in front, where the focus ring
// is drawn on the screen, and what settings.json holds. No reader reads the window, so nothing
// here waits on the system's accessibility calls (program_reader hears the same window).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/win.hpp"
#include "paths/paths.hpp"
#include "support/bounded.hpp"
#include "support/keys_win.hpp"
#include "support/png.hpp"
#include "support/program_folder_win.hpp"
#include "support/program_win.hpp"
#include "support/run_entry_win.hpp"
#include "support/saved_file_win.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::eventually;

// The window's pixels as the screen shows them, 0x00RRGGBB, top row first.
struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const Shot&) const = default;
};

Shot shot(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    Shot s;
    s.width = std::max<int>(r.right - r.left, 1);
    s.height = std::max<int>(r.bottom - r.top, 1);
    s.pixels.assign(static_cast<std::size_t>(s.width) * s.height, 0);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), s.width, -s.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    if (HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0)) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, s.width, s.height, screen, r.left, r.top, SRCCOPY);
        const auto* p = static_cast<const std::uint32_t*>(bits);
        for (std::size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = p[i] & 0xFFFFFF;
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return s;
}

// The focus ring as a person finds it on the screen: a rounded outline, two pixels wide, in the
// window's text colour (#F2F2F5), around the focused control. Its box is where its straight
// top and bottom edges run; `inside` tells the control within it apart from another of the same
// size (a row's label and value).
struct Ring {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::uint64_t inside = 0;
    // The same control: at the same left and right, as tall, with the same label. (The status
    // above Home's rows can grow or shrink a line while the test runs, and move them down or up.)
    bool operator==(const Ring& o) const {
        return left == o.left && right == o.right && bottom - top == o.bottom - o.top && inside == o.inside;
    }
};

// The ring's colour, also where the page's edge fades it by up to half towards the background
// (#111117): a grey a little bluer than it is red or green.
bool ring_coloured(std::uint32_t p) {
    const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF), b = static_cast<int>(p & 0xFF);
    return r >= 0x78 && std::abs(r - g) <= 3 && b - r >= 1 && b - r <= 8;
}

bool bright(std::uint32_t p) { return (p >> 16 & 0xFF) >= 0xD0 && (p >> 8 & 0xFF) >= 0xD0 && (p & 0xFF) >= 0xD0; }

// Every ring the shot shows. Text in the same colour has no straight run this long.
std::vector<Ring> rings(const Shot& s) {
    // The shortest straight edge and the least height of a ring (a title bar button's), in
    // pixels; a letter of the largest text is smaller.
    constexpr int edge = 14, min_height = 24;
    struct Run {
        int left, right, y;
    };
    std::vector<Run> runs;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width;) {
            if (!ring_coloured(s.at(x, y))) {
                ++x;
                continue;
            }
            int end = x;
            while (end < s.width && ring_coloured(s.at(end, y))) ++end;
            if (end - x >= edge) runs.push_back({x, end - 1, y});
            x = end;
        }
    }
    // A top edge pairs with the next bottom edge of the same extent with the sides between.
    const auto side = [&](int x, int top, int bottom) {
        int lit = 0;
        for (int y = top; y <= bottom; ++y)
            for (int dx = -16; dx <= 16; ++dx)
                if (x + dx >= 0 && x + dx < s.width && ring_coloured(s.at(x + dx, y))) {
                    ++lit;
                    break;
                }
        return lit >= (bottom - top + 1) * 9 / 10;
    };
    std::vector<Ring> found;
    std::vector<bool> used(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (used[i]) continue;
        const Run& top = runs[i];
        for (std::size_t j = i + 1; j < runs.size(); ++j) {
            const Run& bottom = runs[j];
            if (used[j] || bottom.y < top.y + min_height || std::abs(bottom.left - top.left) > 2 ||
                std::abs(bottom.right - top.right) > 2)
                continue;
            const int mid_top = top.y + 4, mid_bottom = bottom.y - 4;
            if (!side(top.left - 8, mid_top, mid_bottom) || !side(top.right + 8, mid_top, mid_bottom)) continue;
            Ring r{top.left, top.y, top.right, bottom.y};
            // Where the label's bright pixels lie within the ring: the label, not a value that
            // changes, a fill that fades, or where the page has scrolled to.
            std::uint64_t hash = 1469598103934665603ull;
            for (int y = top.y + 4; y < bottom.y - 3; ++y)
                for (int x = top.left; x <= top.right; ++x)
                    if (bright(s.at(x, y)))
                        hash = (hash ^ static_cast<std::uint64_t>((y - top.y) * 4096 + (x - top.left))) * 1099511628211ull;
            r.inside = hash;
            found.push_back(r);
            // The other rows of both edges, where the corners' curves begin, belong to it too.
            for (std::size_t k = 0; k < runs.size(); ++k)
                if (runs[k].y >= top.y && runs[k].y <= bottom.y + 2 && runs[k].left >= top.left - 16 &&
                    runs[k].right <= top.right + 16)
                    used[k] = true;
            break;
        }
    }
    return found;
}

void save(const Shot& s, const std::string& name) {
    testing_support::write_png(paths::exe_dir() / "keyboard_png", name, s.width, s.height, s.pixels);
}

void send(const std::vector<INPUT>& in) {
    EXPECT_EQ(SendInput(static_cast<UINT>(in.size()), const_cast<INPUT*>(in.data()), sizeof(INPUT)), in.size())
        << "the system took not all the keys";
}

// Strokes, each key down and up, in one call to the system's input: no gap between them.
void strokes(std::initializer_list<WORD> keys) {
    std::vector<INPUT> in;
    for (WORD k : keys) {
        in.push_back(testing_support::key_input(k, false));
        in.push_back(testing_support::key_input(k, true));
    }
    send(in);
}

// Keys pressed together and released in the opposite order (Shift+Tab, Ctrl+Alt+0).
void chord(std::initializer_list<WORD> keys) { send(testing_support::chord_input(keys)); }

// Another program holds the system-wide hotkey Ctrl+Alt+`key`: it cannot be registered again.
bool hotkey_taken(UINT key) {
    if (RegisterHotKey(nullptr, 0x7000, MOD_ALT | MOD_CONTROL | MOD_NOREPEAT, key)) {
        UnregisterHotKey(nullptr, 0x7000);
        return false;
    }
    return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED;
}

// The real program started from its installed folder with the settings given, its settings
// window shown and in front, away from the corner where the system shows the tray's balloons,
// and the pointer away from it.
class ProgramKeyboard : public testing::Test {
  protected:
    void SetUp() override {
        if (!settings_text.empty()) {
            fs::create_directories(at.settings().parent_path());
            testing_support::write_file(at.settings(), settings_text);
        }
        // The copy the test before started may still hold its hotkeys for a moment after it ended.
        eventually([] { return !hotkey_taken('B') && !hotkey_taken('0'); }, 20s, 100ms);
        ASSERT_EQ(testing_support::start_installed(running, at, L""), 0u);
        window = testing_support::shown_window(running);
        ASSERT_NE(window, nullptr) << "no settings window shown";
        tray = testing_support::tray_of(running.info.dwProcessId);
        ASSERT_NE(tray, nullptr);
        SetWindowPos(window, nullptr, 120, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        title_bar = 48 * static_cast<int>(GetDpiForWindow(window)) / 96;
        ASSERT_TRUE(eventually([&] { return in_front(); }, 30s)) << "the window is not in front";
        // The status above Home's rows changes once the displays have been looked at: the rows
        // are found once it has settled.
        Shot last = shot(window);
        eventually([&] {
            std::this_thread::sleep_for(1s);
            Shot now = shot(window);
            return std::exchange(last, std::move(now)) == last;
        }, 30s);
    }
    void TearDown() override {
        if (window != nullptr && HasFailure())
            save(shot(window), testing::UnitTest::GetInstance()->current_test_info()->name());
        if (tray != nullptr) testing_support::ask_to_quit(tray);
        EXPECT_EQ(running.exit_code(), 0u);
    }

    // The window as the system and the user see it: shown, not minimised and in front.
    bool in_front() const { return IsWindowVisible(window) && !IsIconic(window) && GetForegroundWindow() == window; }
    // The one ring the window shows, or none.
    std::optional<Ring> ring() const {
        const auto all = rings(shot(window));
        return all.size() == 1 ? std::optional<Ring>(all.front()) : std::nullopt;
    }
    bool on_title_bar(const std::optional<Ring>& r) const { return r && r->top < title_bar; }
    bool in_page(const std::optional<Ring>& r) const { return r && !on_title_bar(r); }
    // A ring on the page's back button: the first control of every page, at the page's top
    // left, narrow.
    bool on_back(const std::optional<Ring>& r) const {
        return in_page(r) && r->top < title_bar + 60 && r->right - r->left < 200;
    }
    // A ring on a row of Home's card, nearly as wide as the window.
    bool on_row(const std::optional<Ring>& r) const {
        RECT client{};
        GetClientRect(window, &client);
        return in_page(r) && r->right - r->left > (client.right - client.left) * 3 / 4;
    }
    // Waits until `ok` holds for the ring on two looks a moment apart, and gives it in `seen`;
    // false when it does not within 20 s (`seen` is then the last ring seen).
    bool look(const std::function<bool(const std::optional<Ring>&)>& ok, std::optional<Ring>& seen) const {
        return eventually([&] {
            seen = ring();
            if (!ok(seen)) return false;
            std::this_thread::sleep_for(150ms);
            return ring() == seen;
        }, 20s, 100ms);
    }
    static std::string told(const std::optional<Ring>& r) {
        return r ? "at " + std::to_string(r->left) + ", " + std::to_string(r->top) + " to " + std::to_string(r->right) +
                       ", " + std::to_string(r->bottom)
                 : std::string("not drawn once");
    }
    // The ring once `ok` holds for it; none, and a failure naming `what` was expected, when it
    // does not come.
    std::optional<Ring> expect(const std::function<bool(const std::optional<Ring>&)>& ok, std::string_view what) const {
        std::optional<Ring> seen;
        if (look(ok, seen)) return seen;
        ADD_FAILURE() << "the focus ring is not " << what << "; it is " << told(seen);
        return std::nullopt;
    }
    // Waits for the ring to leave `r`, for another control or for one whose ring is not a
    // rectangle (Home's round switch), and sets `r` to it; false, failing, when it stays.
    bool moved(std::optional<Ring>& r, std::string_view by) const {
        const auto before = r;
        if (look([&](const std::optional<Ring>& now) { return now != before; }, r)) return true;
        ADD_FAILURE() << "the focus ring did not move by " << by << "; it is " << told(r);
        return false;
    }
    // Tab from a fresh Home through the title bar's two buttons and the switch to the first row.
    std::optional<Ring> first_row() const {
        std::optional<Ring> r;
        for (int i = 0; i < 6 && !on_row(r); ++i) {
            strokes({VK_TAB});
            if (!moved(r, "Tab")) break;
        }
        if (!on_row(r)) ADD_FAILURE() << "Tab never reached Home's first row";
        return on_row(r) ? r : std::nullopt;
    }
    // Escape after an Enter on a page (or on its back button) shows Home with the focus on the
    // row of What to censor: the Enter was taken before it, and the window is still in front.
    void back_home_after_the_enter() const {
        strokes({VK_ESCAPE});
        EXPECT_TRUE(expect([&](const auto& now) { return on_row(now); }, "on Home's row after Escape"));
        EXPECT_TRUE(in_front());
    }
    // Enter after a key that kept the focus in the page (`after`) leaves the window shown and in
    // front with the focus off the title bar, and Escape then goes Home.
    void enter_keeps_the_window_shown(std::string_view after) const {
        strokes({VK_RETURN});
        moment();
        EXPECT_TRUE(in_front()) << "Enter after " << after << " minimised or hid the window";
        EXPECT_FALSE(on_title_bar(ring()));
        ASSERT_NO_FATAL_FAILURE(back_home_after_the_enter());
    }
    // From a fresh Home, Enter on the first row opens What to censor, and Tab goes from its back
    // button through Breasts, Female genitals, Female face, Male genitals, Male chest, Male face,
    // Buttocks, Anus and Eyes to Mouth; false, failing, where the ring does not follow.
    bool to_mouth_on_what_to_censor() const {
        if (!first_row()) return false;
        strokes({VK_RETURN});
        auto r = expect([&](const auto& now) { return on_back(now); }, "on What to censor's back button");
        for (int i = 0; i < 10 && r; ++i) {
            strokes({VK_TAB});
            const auto before = r;
            r = expect([&](const auto& now) { return in_page(now) && now != before; }, "moved inside the page by Tab");
        }
        return r.has_value();
    }
    // Time for the window to act on a key it was sent, when nothing it shows tells that it has.
    static void moment() { std::this_thread::sleep_for(1s); }

    std::string settings_text;  // settings.json before the start; none when empty
    const testing_support::NoRunValue clean;
    testing_support::Installation at;
    testing_support::SavedJson settings_file{at.settings()};  // what the program saved
    testing_support::Running running;
    HWND window = nullptr;
    HWND tray = nullptr;
    int title_bar = 48;
};

// Every page opened from Home by Enter (the first) or by Tab and Enter sent together (the
// rest), and left by Enter on its back button and by Escape: each time the ring goes to the
// page's back button and, back Home, to the row the page was opened from, and the window
// stays shown and in front.
TEST_F(ProgramKeyboard, OpensEveryPageByEnterAndClosesItByBackAndByEscape) {
    const auto first = first_row();
    ASSERT_TRUE(first);
    std::vector<Ring> rows{*first};
    std::optional<Ring> back;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        if (i == 0)
            strokes({VK_RETURN});
        else
            strokes({VK_TAB, VK_RETURN});
        const auto arrived = expect([&](const auto& r) { return on_back(r); }, "on the page's back button");
        ASSERT_TRUE(arrived);
        if (back) {
            EXPECT_EQ(*arrived, *back) << "every page's back button is in the same place";
        }
        back = arrived;
        strokes({VK_RETURN});
        const auto row = expect([&](const auto& r) { return on_row(r); }, "on Home's row after Enter on Back");
        ASSERT_TRUE(row);
        ASSERT_TRUE(in_front()) << "Enter on Back left the window hidden or behind";
        if (i == 0) {
            EXPECT_EQ(*row, rows[0]) << "Back did not come back to the first row";
        } else {
            ASSERT_NE(*row, rows.back()) << "Tab and Enter opened the page of the row before";
            rows.push_back(*row);
        }
        strokes({VK_RETURN});
        EXPECT_TRUE(expect([&](const auto& r) { return r == back; }, "on Back after Enter on the row"));
        strokes({VK_ESCAPE});
        EXPECT_TRUE(expect([&](const auto& r) { return r == rows.back(); }, "on the row of the page left by Escape"));
        ASSERT_TRUE(in_front()) << "Escape left the window hidden or behind";
    }
}

// Tab and Enter in one call to the system's input, with no gap between them, ten times from
// Home's first row: each time the second row's page opens (Escape comes back to the second row,
// Shift+Tab to the first).
TEST_F(ProgramKeyboard, TabAndEnterSentTogetherOpenTheNextRowsPage) {
    const auto first = first_row();
    ASSERT_TRUE(first);
    std::optional<Ring> second;
    int opened = 0;
    for (int i = 0; i < 10; ++i) {
        strokes({VK_TAB, VK_RETURN});
        std::optional<Ring> row;
        const bool page = look([&](const auto& r) { return on_back(r); }, row);
        strokes({VK_ESCAPE});
        if (page && look([&](const auto& r) { return on_row(r) && r != first && (!second || r == second); }, row)) {
            ++opened;
            second = row;
        }
        chord({VK_SHIFT, VK_TAB});
        ASSERT_TRUE(expect([&](const auto& r) { return r == first; }, "on the first row after Shift+Tab"));
    }
    std::printf("Tab and Enter sent together opened the next row's page %d of 10 times.\n", opened);
    EXPECT_EQ(opened, 10);
}

// Escape on Home does nothing: the ring stays on the row, and the next Tab goes to the next row.
TEST_F(ProgramKeyboard, EscapeOnHomeLeavesTheFocusWhereItWas) {
    const auto first = first_row();
    ASSERT_TRUE(first);
    strokes({VK_ESCAPE});
    moment();
    EXPECT_EQ(ring(), first) << "Escape on Home moved the focus";
    strokes({VK_TAB});
    expect([&](const auto& r) { return on_row(r) && r != first; }, "on the second row after Tab");
    EXPECT_TRUE(in_front());
}

// Space on "Close to the tray" hides the window; a second start shows it again in front, with
// the focus not on the title bar, and the next Enter leaves it shown.
TEST_F(ProgramKeyboard, ReopenedAfterAKeyboardCloseTheNextEnterKeepsItShown) {
    ASSERT_TRUE(first_row());
    RECT client{};
    GetClientRect(window, &client);
    const auto on_close = [&](const std::optional<Ring>& r) {
        return on_title_bar(r) && r->right > (client.right - client.left) - 40;
    };
    std::optional<Ring> r = ring();
    for (int i = 0; i < 4 && !on_close(r); ++i) {
        chord({VK_SHIFT, VK_TAB});
        if (!moved(r, "Shift+Tab")) break;
    }
    ASSERT_TRUE(on_close(r)) << "Shift+Tab from the first row never reached Close to the tray";
    strokes({VK_SPACE});
    ASSERT_TRUE(eventually([&] { return !IsWindowVisible(window); })) << "Space on Close to the tray left the window";
    testing_support::Running second;
    ASSERT_EQ(testing_support::start_installed(second, at, L""), 0u);
    EXPECT_EQ(second.exit_code(), 0u);
    ASSERT_TRUE(eventually([&] { return in_front(); }, 30s)) << "a second start did not bring the window back in front";
    moment();
    EXPECT_FALSE(on_title_bar(ring())) << "the window came back with the focus on its title bar";
    strokes({VK_RETURN});
    moment();
    EXPECT_TRUE(in_front()) << "Enter on the window shown again hid it";
    EXPECT_FALSE(on_title_bar(ring()));
    // Two Tabs after it reach a row of Home, so the Enter was taken before them.
    strokes({VK_TAB, VK_TAB});
    EXPECT_TRUE(expect([&](const auto& now) { return on_row(now); }, "on a row of Home after Enter and two Tabs"));
    EXPECT_TRUE(in_front());
}

// PageUp from "Mouth" on What to censor, once Space has turned it on: the focus stays in the
// page, and the next Enter does not minimise the window.
TEST_F(ProgramKeyboard, PageUpFromARowKeepsTheFocusInThePage) {
    ASSERT_TRUE(to_mouth_on_what_to_censor());
    strokes({VK_SPACE});
    EXPECT_TRUE(eventually([&] {
        const nlohmann::json parts = settings_file.value("parts");
        return parts.is_array() && std::find(parts.begin(), parts.end(), "Mouth") != parts.end();
    }, 30s)) << "Space on Mouth did not save it: " << testing_support::read_file(at.settings());
    strokes({VK_PRIOR});
    EXPECT_TRUE(expect([&](const auto& now) { return in_page(now); }, "inside the page after PageUp"));
    ASSERT_NO_FATAL_FAILURE(enter_keeps_the_window_shown("PageUp"));
}

// Up from a page's back button: the focus stays in the page, and the next Enter does not
// minimise the window.
TEST_F(ProgramKeyboard, UpFromBackKeepsTheFocusInThePage) {
    ASSERT_TRUE(first_row());
    strokes({VK_RETURN});
    ASSERT_TRUE(expect([&](const auto& now) { return on_back(now); }, "on the page's back button"));
    strokes({VK_UP});
    moment();
    EXPECT_TRUE(expect([&](const auto& now) { return in_page(now); }, "inside the page after Up from Back"));
    ASSERT_NO_FATAL_FAILURE(enter_keeps_the_window_shown("Up from Back"));
}

// Reverse mode on, so its page shows the ring card.
class ProgramKeyboardReverse : public ProgramKeyboard {
  protected:
    ProgramKeyboardReverse() { settings_text = R"({"reverse": true})"; }
};

// Ctrl+Alt+0 with the focus on the ring card's last control turns reverse mode off and takes
// the card away: the focus goes to a control still on the page, drawn there, and the file says
// reverse mode is off. While reverse mode is on, its cover over the whole screen may hide the
// window from the screen's picture, so the keys to the card go unwatched: Tab through the title
// bar's buttons and the switch to the first row and on to the fourth (Reverse mode), Enter, and
// Shift+Tab from Back through the title bar's buttons round to the page's last control, the
// ring card's colour row.
TEST_F(ProgramKeyboardReverse, CtrlAlt0WithTheFocusInTheRingCardKeepsItInThePage) {
    for (int i = 0; i < 7; ++i) strokes({VK_TAB});
    moment();
    strokes({VK_RETURN});
    moment();
    for (int i = 0; i < 3; ++i) chord({VK_SHIFT, VK_TAB});
    moment();
    EXPECT_EQ(settings_file.value("reverse"), true) << testing_support::read_file(at.settings());
    ASSERT_TRUE(eventually([] { return hotkey_taken('0'); }, 30s)) << "the program did not take Ctrl+Alt+0";
    chord({VK_CONTROL, VK_MENU, '0'});
    EXPECT_TRUE(eventually([&] { return settings_file.value("reverse") == false; }, 30s))
        << "Ctrl+Alt+0 did not turn reverse mode off: " << testing_support::read_file(at.settings());
    const auto now = expect([&](const auto& r) { return in_page(r); },
                            "on a control still on the page after Ctrl+Alt+0 took the card away");
    EXPECT_TRUE(in_front());
    // The focus is on the page: Shift+Tab from the control it went to stays on the page or goes
    // to the title bar's last button, never nowhere.
    if (now) {
        chord({VK_SHIFT, VK_TAB});
        expect([&](const auto& r) { return r && r != now; }, "moved by Shift+Tab from there");
    }
}

// A logoff while a change made in the window is not in settings.json yet: Space on "Mouth" was
// refused its save while another program held the file, and the window tries again only after a
// while. The system sends the tray window WM_ENDSESSION and may end the process once it is
// answered; the answer comes after the window's closing save has written the change.
TEST_F(ProgramKeyboard, ALogoffKeepsAChangeWhoseSaveWasRefused) {
    ASSERT_TRUE(to_mouth_on_what_to_censor());
    // Another program holds the file, open without leave to delete it: the save's rename over it
    // is refused.
    fs::create_directories(at.settings().parent_path());
    const HANDLE held = CreateFileW(at.settings().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << "Windows error " << GetLastError();
    DWORD wrote = 0;
    WriteFile(held, "{}", 2, &wrote, nullptr);
    strokes({VK_SPACE});
    const bool refused = eventually([&] {
        return testing_support::read_file(at.logs() / "error.log").find("Couldn't save the settings") != std::string::npos;
    }, 60s, 200ms);
    CloseHandle(held);
    ASSERT_TRUE(refused) << "the save was not refused: " << testing_support::read_file(at.logs() / "error.log");

    DWORD_PTR answer = 1;
    ASSERT_NE(SendMessageTimeoutW(tray, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 60000, &answer), 0)
        << "no answer to the end of the session";
    const nlohmann::json parts = settings_file.value("parts");
    EXPECT_TRUE(parts.is_array() && std::find(parts.begin(), parts.end(), "Mouth") != parts.end())
        << "answered before the change was saved: " << testing_support::read_file(at.settings());
    tray = nullptr;  // the program quits after the end of its session; the teardown checks its exit
}

}  // namespace
