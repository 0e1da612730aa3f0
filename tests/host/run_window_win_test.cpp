// The real settings window through its host under Wine: it opens, goes to the tray on the
// system's close, closes for good after Quit, and after a lost graphics device comes back
// where it was; every page opens by pointer input where the window's accessibility record
// places its rows and links, and Escape and the back button return Home; the keyboard alone
// opens a page and comes back; a screen reader on another thread finds the censoring switch
// by its name; the start-with-Windows switch pressed with the pointer writes and removes the
// user's Run entry; and pictures of every page and of the Home page's states and the confirm
// dialogs for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/strings.hpp"
#include "core/win.hpp"

#include "capture/monitor.hpp"
#include "engine/engine.hpp"
#include "engine/monitor_stats.hpp"
#include "engine/shared.hpp"
#include "gui/access.hpp"
#include "gui/access_win.hpp"
#include "gui/window.hpp"
#include "host/window_loop.hpp"
#include "shell/tray.hpp"
#include "support/bounded.hpp"
#include "support/imgui_harness.hpp"
#include "support/run_entry_win.hpp"
#include "support/temp_dir.hpp"
#include "support/uia_provider_win.hpp"
#include "support/uia_reader_win.hpp"

namespace {

using namespace std::chrono_literals;
using gui::access::Node;
using gui::access::Role;
using testing_support::eventually;

constexpr auto window_limit = std::chrono::milliseconds(60'000);

constexpr std::string_view off_label = "Blocking is off. Press to start";
constexpr std::string_view on_label = "Blocking is on. Press to stop";

struct Program {
    testing_support::TempDir appdata;
    std::shared_ptr<engine::Shared> shared;
    std::shared_ptr<engine::Engine> engine;
    std::shared_ptr<std::atomic<bool>> quit = std::make_shared<std::atomic<bool>>(false);

    explicit Program(settings::Settings live = settings::Settings::defaults())
        : shared(std::make_shared<engine::Shared>(std::move(live), "no-models")),
          engine(engine::Engine::create(shared)) {
        _wputenv_s(L"APPDATA", appdata.path().wstring().c_str());
        // Where the program's settings.json lies under that folder; the engine's state, which
        // saves it, was made before the variable was set.
        shared->settings_file = appdata.path() / "Pixelshroud" / "settings.json";
    }
};

HWND handle(void* window) { return static_cast<HWND>(static_cast<gui::Window*>(window)->native_handle()); }

// Quit, then the system's close: the window closes for good.
void quit_and_close(Program& run, HWND hwnd) {
    run.quit->store(true);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

// A shown window over `run`'s engine, run on a thread of its own until it closes.
core::Status run_shown(Program& run, const host::WindowSeams& seams) {
    const auto mode = std::make_shared<engine::Guarded<std::uint8_t>>(std::uint8_t{2});
    core::Status ended;
    testing_support::within("the window's run", [&] {
        ended = host::run_window(run.engine, run.quit, mode, ui::WindowLost{}, std::nullopt, seams);
    }, window_limit);
    return ended;
}

// The window loop over `parts.run_window` with a tray that asks for nothing, on the real clock;
// its outcome.
core::Status run_loop_quietly(host::LoopParts parts) {
    parts.clear_action = [] { shell::clear_action(); };
    parts.balloon = [](std::string) {};
    parts.shell_quit = [] { return false; };
    parts.take_pending_open = [] { return false; };
    parts.last_open = [] { return std::optional<engine::Instant>{}; };
    parts.sleep = [](engine::Duration d) { std::this_thread::sleep_for(d); };
    core::Status ended;
    testing_support::within("the window loop", [&] { ended = host::run_loop(parts, false); }, window_limit);
    return ended;
}

// An after-pass hook that keeps the passes coming and tells `at` the window's handle and the
// pass's number, counted from 1.
std::function<void(ui::App&, void*)> each_pass(std::function<void(HWND, int)> at) {
    return [at = std::move(at), passes = 0](ui::App&, void* window) mutable {
        static_cast<gui::Window*>(window)->request_repaint();
        at(handle(window), ++passes);
    };
}

// Where the windows of the thread that makes one stood when each was first shown, as the
// system tells a window it is being shown.
class FirstShown {
  public:
    FirstShown() : hook_(SetWindowsHookExW(WH_CALLWNDPROC, &FirstShown::proc, nullptr, GetCurrentThreadId())) {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }
    ~FirstShown() {
        if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    }
    FirstShown(const FirstShown&) = delete;
    FirstShown& operator=(const FirstShown&) = delete;
    bool hooked() const { return hook_ != nullptr; }
    static std::optional<POINT> of(HWND hwnd) {
        std::lock_guard lock(mutex_);
        for (const auto& [window, at] : seen_)
            if (window == hwnd) return at;
        return std::nullopt;
    }

  private:
    static LRESULT CALLBACK proc(int code, WPARAM wparam, LPARAM lparam) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && sent->message == WM_WINDOWPOSCHANGED &&
            (reinterpret_cast<const WINDOWPOS*>(sent->lParam)->flags & SWP_SHOWWINDOW) != 0) {
            RECT rect{};
            GetWindowRect(sent->hwnd, &rect);
            std::lock_guard lock(mutex_);
            seen_.emplace_back(sent->hwnd, POINT{rect.left, rect.top});
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    static inline std::mutex mutex_;
    static inline std::vector<std::pair<HWND, POINT>> seen_;
    HHOOK hook_;
};

// Whether the icon handle still names an icon.
bool icon_alive(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    return true;
}

// The displays as the engine lists them: `names` in layout order, keyed "key-1", "key-2", ...
void list_displays(engine::Shared& shared, const std::vector<std::string>& names) {
    std::vector<capture::MonitorInfo> monitors;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int left = static_cast<int>(i) * 1920;
        monitors.push_back({"\\\\.\\DISPLAY" + std::to_string(i + 1), "key-" + std::to_string(i + 1), names[i],
                            capture::Rect{left, 0, left + 1920, 1080}, 0, 0});
    }
    engine::list_monitors(shared, monitors);
    shared.changed();
}

// The page a pass of the window shows as a reader learns it: the title beside the back
// button, or "Home" where the censoring switch is and there is no back button.
std::string page_shown(const gui::access::Tree& tree) {
    const auto back =
        std::find_if(tree.begin(), tree.end(), [](const Node& n) { return n.role == Role::button && n.label == "Back"; });
    if (back != tree.end()) {
        const auto title = std::find_if(back + 1, tree.end(), [](const Node& n) { return n.role == Role::text; });
        return title == tree.end() ? "(a page without a title)" : title->label;
    }
    for (const Node& n : tree)
        if (n.label == off_label || n.label == on_label) return "Home";
    return "(nothing recognisable)";
}

// The running window driven from the test's own thread as a user and a screen reader would:
// pointer and key messages posted where the window's accessibility record places its
// controls, that record read as the window publishes it, and jobs run on the window's thread
// after a pass.
class Driver {
  public:
    using Job = std::function<void(ui::App&, gui::Window&)>;

    explicit Driver(std::shared_ptr<std::atomic<bool>> quit) : quit_(std::move(quit)) {}

    // The window's after-pass hook.
    void after_pass(ui::App& app, void* window) {
        auto* w = static_cast<gui::Window*>(window);
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (shell_ == nullptr) {
                shell_ = &w->shell();
                hwnd_ = handle(window);
                scale_ = w->pixels_per_point();
                remote_ = w->remote();
            }
            job = std::exchange(job_, nullptr);
        }
        if (job) {
            job(app, *w);
            jobs_.fetch_add(1);
        }
        passes_.fetch_add(1);
    }

    // Waits for the window's first pass; false when the window ended without one.
    bool opened(const std::atomic<bool>& ended) {
        const auto has_shell = [&] {
            std::lock_guard lock(mutex_);
            return shell_ != nullptr;
        };
        eventually([&] { return has_shell() || ended.load(); }, window_limit);
        return has_shell();
    }
    HWND hwnd() const { return hwnd_; }

    // Lets `n` more passes run.
    void settle(int n = 3) {
        const std::uint64_t until = passes_.load() + static_cast<std::uint64_t>(n);
        if (!soon([&] { return passes_.load() >= until; }, testing_support::wait_limit))
            ADD_FAILURE() << "the window stopped making passes";
    }
    // Waits at most `limit` for `condition`, asking the window for passes meanwhile.
    bool soon(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
        return eventually([&] {
            repaint();
            return condition();
        }, limit);
    }

    // Runs `job` on the window's thread after one of its next passes, and waits for it.
    bool on_window(Job job) {
        const std::uint64_t done = jobs_.load();
        {
            std::lock_guard lock(mutex_);
            job_ = std::move(job);
        }
        const bool ran = soon([&] { return jobs_.load() > done; }, testing_support::wait_limit);
        if (!ran) ADD_FAILURE() << "the window did not run the test's job";
        return ran;
    }

    // The control of the last published pass labelled `label` (and of `role`, when given).
    std::optional<Node> find(std::string_view label, std::optional<Role> role = {}) const {
        return find_if([&](const Node& n) { return n.label == label && (!role || n.role == *role); });
    }
    std::optional<Node> find_if(const std::function<bool(const Node&)>& match) const {
        const auto tree = shell_->record().published();
        const auto it = std::find_if(tree->begin(), tree->end(), match);
        return it == tree->end() ? std::nullopt : std::optional<Node>(*it);
    }

    // The page open as a reader learns it.
    std::string shown() const { return page_shown(*shell_->record().published()); }
    // Waits for the page `title`; a failure names the page that shows instead.
    bool shows(std::string_view title) {
        if (soon([&] { return shown() == title; })) return true;
        ADD_FAILURE() << "expected the page \"" << title << "\", the window shows \"" << shown() << "\"";
        return false;
    }

    // A left click in the middle of the control labelled `label` (of `role`, when given).
    bool click(std::string_view label, std::optional<Role> role = {}) {
        return click_where([&](const Node& n) { return n.label == label && (!role || n.role == *role); }, label);
    }
    // Opens the page `title` by a click on its row on Home (labelled with the title and the
    // row's summary), and waits for it.
    bool open_row(std::string_view title) {
        const std::string prefix = std::string(title) + ", ";
        return click_where([&](const Node& n) { return n.role == Role::button && n.label.starts_with(prefix); },
                           title) &&
               shows(title);
    }
    // The control that shows the keyboard focus in the last published pass, if any.
    std::optional<Node> focused() const { return find_if([](const Node& n) { return n.events.focused; }); }
    // Presses Tab until the focus is on a control that `match` accepts; false when a whole
    // round of the window's controls passed without one.
    bool tab_to(const std::function<bool(const Node&)>& match, std::string_view what) {
        for (int i = 0; i < 80; ++i) {
            key(VK_TAB);
            if (const auto now = focused(); now && match(*now)) return true;
        }
        ADD_FAILURE() << "Tab never reached \"" << what << "\"";
        return false;
    }

    // A key pressed and released on the window.
    void key(UINT vk) {
        const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
        PostMessageW(hwnd_, WM_KEYDOWN, vk, scan | 1);
        settle(2);
        PostMessageW(hwnd_, WM_KEYUP, vk, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
        settle(2);
    }

    // Quit, then the system's close, on the window's thread.
    void close() {
        on_window([quit = quit_](ui::App&, gui::Window& w) {
            quit->store(true);
            PostMessageW(handle(&w), WM_CLOSE, 0, 0);
        });
    }

  private:
    void repaint() {
        std::lock_guard lock(mutex_);
        if (remote_) remote_->request_repaint();
    }

    // Puts the pointer at (x, y) in points of the client area, as the system does when the
    // user moves it there; the message's position for the button messages that follow.
    LPARAM point_at(float x, float y) {
        POINT p{static_cast<LONG>(std::lround(x * scale_)), static_cast<LONG>(std::lround(y * scale_))};
        const LPARAM client = MAKELPARAM(p.x, p.y);
        ClientToScreen(hwnd_, &p);
        SetCursorPos(p.x, p.y);
        PostMessageW(hwnd_, WM_MOUSEMOVE, 0, client);
        settle(2);
        return client;
    }

    // Where the page shows: below the title bar and its margin, down to the window's bottom
    // edge (a little inside both).
    std::pair<float, float> view() const {
        RECT client{};
        GetClientRect(hwnd_, &client);
        return {48 + 4 + 8, static_cast<float>(client.bottom) / scale_ - 16};
    }

    // Turns the wheel over the page until the control lies in view, then clicks its middle.
    bool click_where(const std::function<bool(const Node&)>& match, std::string_view what) {
        for (int turns = 0;; ++turns) {
            const std::optional<Node> target = find_if(match);
            if (!target) {
                ADD_FAILURE() << "\"" << what << "\" is not in the window's accessibility record";
                return false;
            }
            const float x = (target->rect.left + target->rect.right) / 2;
            const float y = (target->rect.top + target->rect.bottom) / 2;
            const auto [top, bottom] = view();
            if (y >= top && y <= bottom) {
                const LPARAM at = point_at(x, y);
                PostMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
                settle(2);
                PostMessageW(hwnd_, WM_LBUTTONUP, 0, at);
                settle(2);
                return true;
            }
            if (turns == 40) {
                ADD_FAILURE() << "\"" << what << "\" stays out of view at y " << y;
                return false;
            }
            point_at(x, (top + bottom) / 2);
            POINT screen{};
            GetCursorPos(&screen);
            const auto delta = static_cast<WORD>(static_cast<short>(y > bottom ? -WHEEL_DELTA : WHEEL_DELTA));
            PostMessageW(hwnd_, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(screen.x, screen.y));
            settle(3);
        }
    }

    std::shared_ptr<std::atomic<bool>> quit_;
    mutable std::mutex mutex_;
    const gui::Shell* shell_ = nullptr;
    HWND hwnd_ = nullptr;
    float scale_ = 1;
    std::optional<gui::Remote> remote_;
    Job job_;
    std::atomic<std::uint64_t> jobs_{0};
    std::atomic<std::uint64_t> passes_{0};
};

// Opens the window over `run`'s engine on a thread of its own, runs `script` on this thread
// against it, then quits and closes it.
core::Status drive(Program& run, const std::function<void(Driver&)>& script, bool keep_frames = false) {
    Driver driver(run.quit);
    host::WindowSeams seams;
    seams.keep_frames = keep_frames;
    seams.after_pass = [&driver](ui::App& app, void* window) { driver.after_pass(app, window); };
    const auto mode = std::make_shared<engine::Guarded<std::uint8_t>>(std::uint8_t{2});
    core::Status ended;
    std::atomic<bool> over{false};
    std::thread window([&] {
        ended = host::run_window(run.engine, run.quit, mode, ui::WindowLost{}, std::nullopt, seams);
        over = true;
    });
    // All of the window on the screen, so the pointer can reach every part of it.
    if (driver.opened(over) && driver.on_window([](ui::App&, gui::Window& w) {
            SetWindowPos(handle(&w), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }))
        script(driver);
    else
        ADD_FAILURE() << "the window did not open";
    if (!over) driver.close();
    testing_support::within("the window's end", [&] { window.join(); }, window_limit);
    return ended;
}

TEST(RunWindow, TheSystemsCloseGoesToTheTrayAndAfterQuitClosesTheWindow) {
    Program run;
    int passes = 0;
    bool shown_first = false, hidden_after_close = false;
    host::WindowSeams seams;
    seams.after_pass = each_pass([&](HWND hwnd, int pass) {
        passes = pass;
        if (pass == 3) {
            shown_first = IsWindowVisible(hwnd) != FALSE;
            PostMessageW(hwnd, WM_CLOSE, 0, 0);  // Alt+F4
        }
        if (pass == 12) {
            hidden_after_close = IsWindowVisible(hwnd) == FALSE;
            quit_and_close(run, hwnd);
        }
    });
    const core::Status ended = run_shown(run, seams);
    EXPECT_TRUE(ended) << (ended ? "" : ended.error().message());
    EXPECT_TRUE(shown_first);
    EXPECT_TRUE(hidden_after_close);
    EXPECT_GE(passes, 12);
    // The exit hook stopped the engine: the window closed for good.
    EXPECT_TRUE(run.shared->stop.load());
}

// Alt+F4 where the window's close gate could not be installed destroys the window: the
// program stays in the tray all the same, a hidden window taking the closed one's place as
// after a lost device, and the engine runs on.
TEST(RunWindow, WithoutItsCloseGateTheSystemsCloseStillKeepsTheProgramInTheTray) {
    Program run;
    int window_index = -1;
    int passes = 0;
    std::optional<bool> stopped_at_rebuild;
    std::optional<bool> rebuilt_visible;
    host::WindowSeams seams;
    seams.after_pass = [&](ui::App&, void* window) {
        HWND hwnd = handle(window);
        static_cast<gui::Window*>(window)->request_repaint();
        ++passes;
        if (window_index == 0 && passes == 3) PostMessageW(hwnd, WM_CLOSE, 0, 0);  // Alt+F4
        if (window_index == 1 && passes == 6) {
            rebuilt_visible = IsWindowVisible(hwnd) != FALSE;
            quit_and_close(run, hwnd);
        }
        if (window_index > 1) quit_and_close(run, hwnd);
    };

    host::LoopParts parts;
    parts.run_window = [&](std::shared_ptr<std::atomic<bool>> quit, ui::WindowMode mode, ui::WindowLost lost,
                           const std::optional<host::Restore>& restore) {
        ++window_index;
        passes = 0;
        run.quit = quit;
        if (window_index == 1) stopped_at_rebuild = run.shared->stop.load();
        host::WindowSeams window_seams = seams;
        window_seams.refuse_close_gate = window_index == 0;
        return host::run_window(run.engine, std::move(quit), std::move(mode), std::move(lost), restore, window_seams);
    };
    const core::Status ended = run_loop_quietly(parts);
    EXPECT_TRUE(ended);
    EXPECT_EQ(window_index, 1) << "Alt+F4 ended the program";
    EXPECT_EQ(stopped_at_rebuild, std::optional<bool>(false));
    EXPECT_EQ(rebuilt_visible, std::optional<bool>(false)) << "the window came back shown";
    EXPECT_TRUE(run.shared->stop.load());
}

TEST(RunWindow, TheTraysOpenRequestBringsAHiddenWindowBack) {
    Program run;
    bool hidden = false, back = false;
    host::WindowSeams seams;
    seams.after_pass = each_pass([&](HWND hwnd, int pass) {
        if (pass == 3) ShowWindow(hwnd, SW_HIDE);
        if (pass == 6) {
            hidden = IsWindowVisible(hwnd) == FALSE;
            shell::open_request();  // a click on the tray icon
        }
        if (pass == 12) {
            back = IsWindowVisible(hwnd) != FALSE;
            quit_and_close(run, hwnd);
        }
    });
    const core::Status ended = run_shown(run, seams);
    shell::clear_action();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(back);
}

TEST(RunWindow, ALostDeviceRebuildsTheWindowWhereItWas) {
    Program run;
    struct Seen {
        RECT outer{};
        RECT client{};
    };
    std::vector<Seen> windows;
    std::vector<HICON> icons;
    std::optional<POINT> rebuilt_shown_at;
    std::optional<bool> stopped_at_rebuild;
    int window_index = -1;
    int passes = 0;
    bool lose = false;

    host::WindowSeams seams;
    seams.device_result = [&](const char*, std::int32_t result) {
        return lose ? static_cast<std::int32_t>(0x887A0005) : result;  // DXGI_ERROR_DEVICE_REMOVED
    };
    seams.after_pass = [&](ui::App&, void* window) {
        HWND hwnd = handle(window);
        // Once the device is lost, the pass that hands the window over must come by itself.
        if (!lose) static_cast<gui::Window*>(window)->request_repaint();
        ++passes;
        if (passes == 1) icons.push_back(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0)));
        if (window_index == 0) {
            if (passes == 2) SetWindowPos(hwnd, nullptr, 50, 60, 600, 700, SWP_NOZORDER | SWP_NOACTIVATE);
            if (passes == 6) lose = true;
        } else if (passes == 3) {
            Seen seen;
            GetWindowRect(hwnd, &seen.outer);
            GetClientRect(hwnd, &seen.client);
            windows.push_back(seen);
            rebuilt_shown_at = FirstShown::of(hwnd);
            quit_and_close(run, hwnd);
        }
    };

    host::LoopParts parts;
    parts.run_window = [&](std::shared_ptr<std::atomic<bool>> quit, ui::WindowMode mode, ui::WindowLost lost,
                           const std::optional<host::Restore>& restore) {
        ++window_index;
        passes = 0;
        run.quit = quit;  // the loop's own flag, which quit_and_close sets
        lose = false;
        if (window_index == 1) stopped_at_rebuild = run.shared->stop.load();
        const FirstShown shown;
        EXPECT_TRUE(shown.hooked());
        return host::run_window(run.engine, std::move(quit), std::move(mode), std::move(lost), restore, seams);
    };
    const core::Status ended = run_loop_quietly(parts);
    EXPECT_TRUE(ended);
    EXPECT_EQ(window_index, 1);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].outer.left, 50);
    EXPECT_EQ(windows[0].outer.top, 60);
    EXPECT_EQ(windows[0].client.right - windows[0].client.left, 600);
    EXPECT_EQ(windows[0].client.bottom - windows[0].client.top, 700);
    // Shown at its place at once, not first where the system would have put it.
    ASSERT_TRUE(rebuilt_shown_at.has_value());
    EXPECT_EQ(rebuilt_shown_at->x, 50);
    EXPECT_EQ(rebuilt_shown_at->y, 60);
    // A lost window does not stop the engine; the rebuilt one, closed after Quit, does.
    EXPECT_EQ(stopped_at_rebuild, std::optional<bool>(false));
    EXPECT_TRUE(run.shared->stop.load());
    // Each window's icon went with it.
    ASSERT_EQ(icons.size(), 2u);
    for (HICON icon : icons) {
        EXPECT_NE(icon, nullptr);
        EXPECT_FALSE(icon_alive(icon));
    }
}

// A restored window shows first where it was, unless no display holds that place any more:
// then it stays where the system puts it, on a display.
TEST(RunWindow, ARestoredWindowShowsAtItsPlaceOnlyWhenADisplayHoldsIt) {
    const struct {
        const char* name;
        std::pair<std::int32_t, std::int32_t> saved;
        bool on_a_display;
    } cases[] = {{"on a display", {40, 50}, true}, {"on no display", {20000, 20000}, false}};
    for (const auto& c : cases) {
        Program run;
        std::optional<POINT> shown_at;
        RECT later{};
        HMONITOR monitor = nullptr;
        host::WindowSeams seams;
        seams.after_pass = each_pass([&](HWND hwnd, int pass) {
            if (pass == 1) shown_at = FirstShown::of(hwnd);
            if (pass == 5) {
                GetWindowRect(hwnd, &later);
                monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL);
                quit_and_close(run, hwnd);
            }
        });
        const auto mode = std::make_shared<engine::Guarded<std::uint8_t>>(std::uint8_t{2});
        const host::Restore restore{std::nullopt, c.saved, false, 2};
        core::Status ended;
        testing_support::within("the window's run", [&] {
            const FirstShown hook;
            ended = host::run_window(run.engine, run.quit, mode, ui::WindowLost{}, restore, seams);
        }, window_limit);
        EXPECT_TRUE(ended) << c.name;
        ASSERT_TRUE(shown_at.has_value()) << c.name;
        // Where it first showed, it stays.
        EXPECT_EQ(later.left, shown_at->x) << c.name;
        EXPECT_EQ(later.top, shown_at->y) << c.name;
        EXPECT_EQ(shown_at->x == c.saved.first && shown_at->y == c.saved.second, c.on_a_display) << c.name;
        EXPECT_NE(monitor, nullptr) << c.name;
    }
}

// A picture of every page for a person to look at; each picture's pass is read as a reader
// would, so that it shows the page it is named after, with a control of that page's own.
TEST(RunWindow, APictureOfEveryPage) {
    struct Pictured {
        ui::Page page;
        const char* name;
        const char* title;
        const char* control;  // the start of a label only this page has
    };
    const Pictured pictured[] = {
        {ui::Page::Home, "home", "Home", "What to censor, "},
        {ui::Page::Censor, "censor", "What to censor", "Breasts"},
        {ui::Page::Look, "look", "How it looks", "Style: Pixelate"},
        {ui::Page::Border, "border", "Border and text", "Border: None"},
        {ui::Page::Reverse, "reverse", "Reverse mode", "The whole screen gets the style"},
        {ui::Page::Filters, "filters", "Screen filters", "Rainbow colour cycle"},
        {ui::Page::Sound, "sound", "Sound", "Play tones while blocking"},
        {ui::Page::Monitors, "monitors", "Monitors", "Finding your monitors..."},
        {ui::Page::Performance, "performance", "Performance", "Choose automatically"},
        {ui::Page::Settings, "settings", "Settings", "Use GPU acceleration"},
        {ui::Page::About, "about", "About", "Pixelshroud v1.0.12"},
    };
    struct Seen {
        std::string page;
        bool control = false;
        bool written = false;
    };
    Program run;
    std::size_t page = 0;
    int passes = 0;
    std::vector<Seen> seen;
    host::WindowSeams seams;
    seams.keep_frames = true;
    seams.after_pass = [&](ui::App& app, void* window) {
        auto* w = static_cast<gui::Window*>(window);
        w->request_repaint();
        if (page >= std::size(pictured)) return;
        const Pictured& p = pictured[page];
        if (passes == 0) app.set_page(p.page);
        // The frame read back here is the one drawn on the pass before this one; both show the
        // page, which was set three passes earlier.
        if (++passes == 4) {
            const auto tree = w->shell().record().published();
            Seen s{page_shown(*tree), false, false};
            for (const Node& n : *tree) s.control = s.control || n.label.starts_with(p.control);
            if (const auto& frame = w->last_frame()) {
                testing_support::Bitmap bitmap{frame->width, frame->height, frame->pixels};
                s.written = testing_support::save_png(bitmap, PIXELSHROUD_PNG_DIR, std::string("page_") + p.name);
            }
            seen.push_back(std::move(s));
            passes = 0;
            if (++page == std::size(pictured)) quit_and_close(run, handle(window));
        }
    };
    EXPECT_TRUE(run_shown(run, seams));
    ASSERT_EQ(seen.size(), std::size(pictured));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(pictured[i].name);
        EXPECT_EQ(seen[i].page, pictured[i].title);
        EXPECT_TRUE(seen[i].control) << "no control starting \"" << pictured[i].control << "\"";
        EXPECT_TRUE(seen[i].written);
    }
}

// Two displays, the second with a profile of its own: every per-screen page shows the screen
// chooser and its link to the Monitors page.
settings::Settings second_display_own() {
    settings::Settings s = settings::Settings::defaults();
    s.monitors["key-2"] = settings::MonitorSettings{true, s.profile};
    return s;
}

constexpr const char* row_pages[] = {"What to censor", "How it looks", "Border and text", "Reverse mode",
                                     "Screen filters", "Sound",        "Monitors",        "Performance",
                                     "Settings",       "About"};
constexpr const char* per_screen_pages[] = {"What to censor", "How it looks",   "Border and text",
                                            "Reverse mode",   "Screen filters", "Performance"};

TEST(RunWindow, EveryPageOpensByPointerAndEscapeOrTheBackButtonReturnsHome) {
    Program run(second_display_own());
    list_displays(*run.shared, {"Panel A", "Panel B"});
    const core::Status ended = drive(run, [&](Driver& d) {
        ASSERT_TRUE(d.shows("Home"));
        for (const char* title : row_pages) {
            SCOPED_TRACE(title);
            ASSERT_TRUE(d.open_row(title));
            d.key(VK_ESCAPE);
            ASSERT_TRUE(d.shows("Home"));
        }
        // The Monitors page through the screen chooser's link, on Home and on every per-screen
        // page, and back by the back button.
        const auto monitors_and_back = [&] {
            return d.click("Monitor settings", Role::link) && d.shows("Monitors") && d.click("Back", Role::button) &&
                   d.shows("Home");
        };
        EXPECT_TRUE(monitors_and_back()) << "from Home";
        for (const char* title : per_screen_pages) {
            SCOPED_TRACE(title);
            ASSERT_TRUE(d.open_row(title));
            ASSERT_TRUE(monitors_and_back());
        }
    });
    EXPECT_TRUE(ended) << (ended ? "" : ended.error().message());
}

// Without a pointer: Tab walks to a row of Home, Enter opens its page, Tab reaches the back
// button and Space brings Home back; Space opens the page again and Escape returns.
TEST(RunWindow, TheKeyboardAloneOpensAPageAndComesBack) {
    Program run;
    const core::Status ended = drive(run, [&](Driver& d) {
        ASSERT_TRUE(d.shows("Home"));
        const auto row = [](const Node& n) { return n.role == Role::button && n.label.starts_with("Border and text, "); };
        const auto back = [](const Node& n) { return n.role == Role::button && n.label == "Back"; };
        ASSERT_TRUE(d.tab_to(row, "the row of Border and text"));
        d.key(VK_RETURN);
        ASSERT_TRUE(d.shows("Border and text"));
        ASSERT_TRUE(d.tab_to(back, "Back"));
        d.key(VK_SPACE);
        ASSERT_TRUE(d.shows("Home"));
        ASSERT_TRUE(d.tab_to(row, "the row of Border and text"));
        d.key(VK_SPACE);
        ASSERT_TRUE(d.shows("Border and text"));
        d.key(VK_ESCAPE);
        ASSERT_TRUE(d.shows("Home"));
    });
    EXPECT_TRUE(ended) << (ended ? "" : ended.error().message());
}

TEST(RunWindow, AScreenReaderFindsTheSwitchByNameAndAClickStartsBlocking) {
    settings::Settings live = settings::Settings::defaults();
    live.start_blocking = false;
    Program run(live);
    run.shared->detection.set(engine::DetectionState::ready(std::string(engine::gpu_provider)));
    list_displays(*run.shared, {"Panel A"});
    // The script's thread is not the window's: under Wine the reader's functions answer only
    // from another thread.
    const core::Status ended = drive(run, [&](Driver& d) {
        const testing_support::ComThread com;
        const testing_support::UiaReader reader;
        const auto read = [&] { return testing_support::uia_controls(reader, d.hwnd()); };
        ASSERT_TRUE(d.shows("Home"));
        const auto off = testing_support::uia_named(read(), off_label);
        ASSERT_TRUE(off) << "the reader found:" << testing_support::uia_names(read());
        EXPECT_EQ(off->type, 50002) << "a check box";

        ASSERT_TRUE(d.click(off_label, Role::checkbox));
        EXPECT_TRUE(d.soon([&] { return run.shared->blocking.load(); })) << "the click did not start blocking";
        EXPECT_TRUE(d.soon([&] { return testing_support::uia_named(read(), on_label).has_value(); }))
            << "the reader found:" << testing_support::uia_names(read());
        // The reader's client functions under Wine do not read the toggle pattern; the state
        // comes from the record the tree serves.
        const auto on = d.find(on_label, Role::checkbox);
        ASSERT_TRUE(on);
        EXPECT_EQ(on->state.checked, true);
    });
    EXPECT_TRUE(ended) << (ended ? "" : ended.error().message());
}

// Whether the saved settings hold `text`. Read on the window's thread, which is the one that
// saves: a rename over the file is refused while any other thread has it open.
bool saved_with(Driver& d, const std::filesystem::path& file, std::string_view text) {
    bool found = false;
    d.on_window([&](ui::App&, gui::Window&) {
        std::error_code error;
        found = std::filesystem::exists(file, error) &&
                testing_support::read_file(file).find(text) != std::string::npos;
    });
    return found;
}

TEST(RunWindow, TheStartWithWindowsSwitchWritesTheRunEntryAndRemovesIt) {
    const testing_support::NoRunValue clean;
    Program run;
    const auto settings = run.appdata.path() / "Pixelshroud" / "settings.json";
    std::wstring exe(MAX_PATH, L'\0');
    exe.resize(GetModuleFileNameW(nullptr, exe.data(), MAX_PATH));
    const std::wstring wanted = L"\"" + exe + L"\" --minimized";
    const std::string_view label = "Launch Pixelshroud when Windows starts";

    const core::Status ended = drive(run, [&](Driver& d) {
        ASSERT_TRUE(d.on_window([](ui::App& app, gui::Window&) { app.set_page(ui::Page::Settings); }));
        ASSERT_TRUE(d.shows("Settings"));

        ASSERT_TRUE(d.click(label, Role::checkbox));
        EXPECT_TRUE(d.soon([&] { return testing_support::run_value() == wanted; }, testing_support::wait_limit))
            << "the entry is " << core::narrow(testing_support::run_value().value_or(L"(none)")) << ", not " << core::narrow(wanted);
        EXPECT_TRUE(d.soon([&] { return saved_with(d, settings, "\"launch_at_startup\": true"); }))
            << testing_support::read_file(settings);

        ASSERT_TRUE(d.click(label, Role::checkbox));
        EXPECT_TRUE(d.soon([&] { return !testing_support::run_value().has_value(); }, testing_support::wait_limit))
            << "the entry stayed: " << core::narrow(testing_support::run_value().value_or(L"(none)"));
        EXPECT_TRUE(d.soon([&] { return saved_with(d, settings, "\"launch_at_startup\": false"); }))
            << testing_support::read_file(settings);
    });
    EXPECT_TRUE(ended) << (ended ? "" : ended.error().message());
}

// Waits until the window shows the control labelled `expected` (of `role`, when given), then
// writes the frame it drew to host_png/<name>.png.
void picture(Driver& d, const std::string& name, std::string_view expected, std::optional<Role> role = {}) {
    if (!d.soon([&] { return d.find(expected, role).has_value(); })) {
        ADD_FAILURE() << name << ": \"" << expected << "\" is not shown; the page is \"" << d.shown() << "\"";
        return;
    }
    // The frame read back is the one drawn on the pass before; popups are laid out in their
    // first pass.
    d.settle(4);
    std::optional<gui::Image> frame;
    d.on_window([&](ui::App&, gui::Window& w) { frame = w.last_frame(); });
    ASSERT_TRUE(frame) << name << ": no frame was read back";
    testing_support::Bitmap bitmap{frame->width, frame->height, frame->pixels};
    EXPECT_TRUE(testing_support::save_png(bitmap, PIXELSHROUD_PNG_DIR, name)) << name;
}

TEST(RunWindow, PicturesOfHomesStatesAndTheConfirmDialogs) {
    Program run(second_display_own());
    engine::Shared& shared = *run.shared;
    shared.detection.set(engine::DetectionState::ready(std::string(engine::gpu_provider)));
    list_displays(shared, {"Panel A", "Panel B"});
    const core::Status ended = drive(run, [&](Driver& d) {
        ASSERT_TRUE(d.shows("Home"));
        picture(d, "home_own_profile", "Active monitors: Panel B", Role::radio_button);
        ASSERT_TRUE(d.open_row("What to censor"));
        ASSERT_TRUE(d.click("Active monitors: Panel B", Role::radio_button));
        EXPECT_TRUE(d.soon([&] {
            const auto tab = d.find("Active monitors: Panel B");
            return tab && tab->state.selected == true;
        })) << "the chooser did not pick Panel B";
        picture(d, "censor_own_profile", "What to censor", Role::text);
        d.key(VK_ESCAPE);
        ASSERT_TRUE(d.shows("Home"));

        // One display on the shared profile from here on: the engine changes its settings and
        // raises their revision, and the window takes them.
        shared.write_settings([](settings::Settings& s) { s.monitors.clear(); });
        shared.settings_rev.fetch_add(1);
        list_displays(shared, {"Panel A"});
        EXPECT_TRUE(d.soon([&] { return !d.find("Active monitors: Panel B"); })) << "the chooser stays";

        shared.detection.set(engine::DetectionState::loading());
        picture(d, "home_detection_loading", "Starting up");
        shared.detection.set(engine::DetectionState::failed("The detection models could not be read"));
        picture(d, "home_detection_failed", "Couldn't start");
        shared.detection.set(engine::DetectionState::ready(std::string(engine::gpu_provider)));
        picture(d, "home_detection_ready", "Watching 1 screen using GPU (DirectML).");

        const capture::MonitorInfo panel{"\\\\.\\DISPLAY1", "key-1", "Panel A", capture::Rect{0, 0, 1920, 1080}, 0, 0};
        engine::set_problem(shared, 0, panel, engine::Problem::capture_blocked());
        picture(d, "home_problem", "Panel A: " + engine::Problem::capture_blocked().message());
        engine::set_problem(shared, 0, panel, std::nullopt);

        shared.offer.set(update::Available{"1.0.13", "", "https://example.test/download", std::nullopt});
        shared.changed();
        picture(d, "home_update_offered", "Update", Role::button);
        shared.ready.set(updater::Ready{"1.0.13", "Pixelshroud-Setup-1.0.13.exe", "https://example.test/setup.exe",
                                        std::string(64, 'a'), 1000});
        shared.changed();
        picture(d, "home_update_ready", "Restart to install", Role::button);
        shared.offer.set(std::nullopt);
        shared.ready.set(std::nullopt);
        shared.changed();

        ASSERT_TRUE(d.open_row("Settings"));
        ASSERT_TRUE(d.click("Reset all settings", Role::button));
        picture(d, "settings_reset_dialog", "Reset everything", Role::button);
        ASSERT_TRUE(d.click("Cancel", Role::button));
        d.key(VK_ESCAPE);
        ASSERT_TRUE(d.shows("Home"));

        ASSERT_TRUE(d.open_row("Reverse mode"));
        ASSERT_TRUE(d.click("Reverse mode", Role::checkbox));
        picture(d, "reverse_dialog", "Turn it on", Role::button);
    }, true);
    EXPECT_TRUE(ended) << (ended ? "" : ended.error().message());
}

// What the window raised for its readers: the notices, by what they said.
class HeardNotices final : public gui::EventSink {
  public:
    void raise(IRawElementProviderSimple*, EVENTID) override {}
    void raise_property(IRawElementProviderSimple*, PROPERTYID, const VARIANT&, const VARIANT&) override {}
    void notify(IRawElementProviderSimple*, const std::wstring& text) override {
        std::lock_guard lock(mutex_);
        said_.push_back(core::narrow(text));
    }
    bool heard(std::string_view text) const {
        std::lock_guard lock(mutex_);
        return std::find(said_.begin(), said_.end(), text) != said_.end();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> said_;
};

// Waits until the control labelled `label` shows the keyboard focus, then writes the frame to
// host_png/<name>.png for a person to look at.
void focused_picture(Driver& d, const std::string& name, std::string_view label) {
    if (!d.soon([&] {
            const auto now = d.focused();
            return now && now->label.starts_with(label);
        })) {
        const auto now = d.focused();
        ADD_FAILURE() << name << ": the focus is on " << (now ? now->label : std::string("nothing"));
        return;
    }
    picture(d, name, d.focused()->label);
}

// A reader of the real window, in-process through its provider (Wine's client functions read
// no texts across processes): Home's status and problem lines, the colour editor's fields with
// the focus on the first, the reset dialog alone with the focus on Cancel, and the notice that
// the reset announces.
TEST(RunWindow, AReaderReadsTheStatusTheEditorTheDialogAloneAndHearsTheNotice) {
    settings::Settings live = settings::Settings::defaults();
    live.profile.border = canvas::Border::Solid;
    Program run(live);
    engine::Shared& shared = *run.shared;
    shared.detection.set(engine::DetectionState::ready(std::string(engine::gpu_provider)));
    list_displays(shared, {"Panel A"});
    const capture::MonitorInfo panel{"\\\\.\\DISPLAY1", "key-1", "Panel A", capture::Rect{0, 0, 1920, 1080}, 0, 0};
    engine::set_problem(shared, 0, panel, engine::Problem::capture_blocked());
    HeardNotices notices;
    const core::Status ended = drive(run, [&](Driver& d) {
        const testing_support::ComThread com;
        gui::Window* window = nullptr;
        ASSERT_TRUE(d.on_window([&](ui::App&, gui::Window& w) {
            window = &w;
            w.access().set_event_sink(&notices);
        }));
        const auto names = [&] { return testing_support::provider_names(window->access(), d.hwnd()); };
        const auto has = [](const std::vector<std::string>& all, std::string_view name) {
            return std::find(all.begin(), all.end(), name) != all.end();
        };
        const auto focus = [&] { return testing_support::provider_focus(window->access(), d.hwnd()); };

        ASSERT_TRUE(d.shows("Home"));
        const std::string problem = "Panel A: " + engine::Problem::capture_blocked().message();
        EXPECT_TRUE(d.soon([&] {
            const auto now = names();
            return has(now, "Nothing is being censored") &&
                   has(now, "Watching 1 screen using GPU (DirectML), but none can be censored right now.") &&
                   has(now, problem);
        })) << "the reader reads:\n" << testing_support::joined(names());

        // The colour editor, opened by Enter on its swatch.
        ASSERT_TRUE(d.on_window([](ui::App& app, gui::Window&) { app.set_page(ui::Page::Border); }));
        ASSERT_TRUE(d.shows("Border and text"));
        ASSERT_TRUE(d.tab_to([](const Node& n) { return n.label == "Border colour"; }, "Border colour"));
        d.key(VK_RETURN);
        EXPECT_TRUE(d.soon([&] { return focus() == "Red"; })) << "the focus is on " << focus();
        for (const char* field : {"Red", "Green", "Blue"}) EXPECT_TRUE(has(names(), field)) << field;
        focused_picture(d, "focus_colour_editor", "Red");
        d.key(VK_ESCAPE);
        EXPECT_TRUE(d.soon([&] { return focus() == "Border colour"; })) << "the focus is on " << focus();
        EXPECT_EQ(d.shown(), "Border and text") << "Escape in the editor left the page";

        // The reset dialog, opened by Enter on its button: the dialog alone, Cancel focused.
        ASSERT_TRUE(d.on_window([](ui::App& app, gui::Window&) { app.set_page(ui::Page::Settings); }));
        ASSERT_TRUE(d.shows("Settings"));
        ASSERT_TRUE(d.tab_to([](const Node& n) { return n.label == "Reset all settings"; }, "Reset all settings"));
        d.key(VK_RETURN);
        ASSERT_TRUE(d.soon([&] { return has(names(), "Reset all settings?"); }))
            << "the reader reads:\n" << testing_support::joined(names());
        const auto dialog = names();
        EXPECT_TRUE(has(dialog, "Whether blocking is on right now stays as it is.")) << testing_support::joined(dialog);
        for (const char* behind : {"Back", "Settings", "Reset all settings", "Close to the tray", "Pixelshroud"})
            EXPECT_FALSE(has(dialog, behind)) << behind << " is read behind the dialog";
        EXPECT_EQ(focus(), "Cancel");
        focused_picture(d, "focus_reset_dialog", "Cancel");

        // Reset everything: the notice it shows is announced.
        d.key(VK_LEFT);
        EXPECT_TRUE(d.soon([&] { return focus() == "Reset everything"; })) << "the focus is on " << focus();
        d.key(VK_RETURN);
        EXPECT_TRUE(d.soon([&] { return notices.heard("Settings are back to their defaults."); }))
            << "no notice was announced";
        d.on_window([](ui::App&, gui::Window& w) { w.access().set_event_sink(nullptr); });
    }, true);
    EXPECT_TRUE(ended) << (ended ? "" : ended.error().message());
}

// The focused looks, by the keyboard alone: Home's switch, a row, the back button, a slider.
TEST(RunWindow, PicturesOfTheFocusedLooks) {
    settings::Settings live = settings::Settings::defaults();
    live.sound.enabled = true;
    Program run(live);
    run.shared->detection.set(engine::DetectionState::ready(std::string(engine::gpu_provider)));
    list_displays(*run.shared, {"Panel A"});
    const core::Status ended = drive(run, [&](Driver& d) {
        ASSERT_TRUE(d.shows("Home"));
        ASSERT_TRUE(d.tab_to([](const Node& n) { return n.role == Role::checkbox; }, "the switch"));
        focused_picture(d, "focus_home_switch", "Blocking is ");
        ASSERT_TRUE(d.tab_to([](const Node& n) { return n.label.starts_with("Sound, "); }, "the row of Sound"));
        focused_picture(d, "focus_row", "Sound, ");
        d.key(VK_RETURN);
        ASSERT_TRUE(d.shows("Sound"));
        focused_picture(d, "focus_back", "Back");
        ASSERT_TRUE(d.tab_to([](const Node& n) { return n.label == "Volume"; }, "Volume"));
        focused_picture(d, "focus_slider", "Volume");
    }, true);
    EXPECT_TRUE(ended) << (ended ? "" : ended.error().message());
}

}  // namespace
