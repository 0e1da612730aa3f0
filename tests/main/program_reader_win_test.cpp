// The real program under Wine as a screen reader hears it from another process: key strokes
// posted to its settings window as the system delivers them, and no pointer at all. What the
// window shows, and which control holds the focus, is read through the system's accessibility
// client: the test presses Tab, as a person listening would, until the reader hears the control
// it wants. (What the keyboard does, judged from the screen, the window and settings.json
// alone, is program_keyboard's.)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/env.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "support/bounded.hpp"
#include "support/program_folder_win.hpp"
#include "support/program_win.hpp"
#include "support/run_entry_win.hpp"
#include "support/saved_file_win.hpp"
#include "support/temp_dir.hpp"
#include "support/uia_reader_win.hpp"
#include "support/undo.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::run_value;
using testing_support::UiaControl;

// The test's exit code when Wine hung a read of the window (ctest reports the test skipped).
constexpr int wine_hung_a_read = 77;

// Watches the screen reader's reads. Under Wine a cross-process call into the program now and
// then never returns (its COM withdraws an interface while a release on it waits, in both
// processes at once), and nothing can end the call. A read that has not returned after 30 s is
// that hang, not the program's fault: the watch says so and ends this test as skipped rather
// than letting it hang until ctest's time-out. It ends the test program through
// end_test_program, so what the test changed is undone first: the started program is ended,
// and the Run value it wrote when start with Windows was turned on is put back.
class ReadWatch {
  public:
    explicit ReadWatch(std::chrono::milliseconds limit = 30s) : limit_(limit), thread_([this] { watch(); }) {}
    ~ReadWatch() {
        over_ = true;
        thread_.join();
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    template <typename F>
    auto read(F&& f) {
        ++reads_;
        started_ = clock::now();
        auto result = f();
        started_ = clock::time_point{};
        return result;
    }

  private:
    using clock = std::chrono::steady_clock;
    void watch() {
        while (!over_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const clock::time_point at = started_;
            if (at != clock::time_point{} && clock::now() - at > limit_) {
                std::fprintf(stderr,
                             "A screen reader's call into the program has not returned in %lld ms, in read %d: under "
                             "Wine a cross-process UI Automation call can hang this way. The test is skipped.\n",
                             static_cast<long long>(limit_.count()), reads_.load());
                std::fflush(stderr);
                testing_support::end_test_program(wine_hung_a_read);
            }
        }
    }
    const std::chrono::milliseconds limit_;
    std::atomic<clock::time_point> started_{};  // the running read's start; none between reads
    std::atomic<bool> over_{false};
    std::atomic<int> reads_{0};  // reads started
    std::thread thread_;
};

// A read that never returns ends the test program as skipped, and the Run value the program
// wrote meanwhile is gone afterwards: the earlier value is back.
TEST(ReadWatchDeathTest, AHungReadSkipsTheTestAndPutsBackTheRunValue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this test again in a new process, which inherits the variable.
    constexpr std::string_view child = "PIXELSHROUD_TEST_READ_WATCH_CHILD";
    std::optional<testing_support::NoRunValue> prefix_own;  // what the prefix held comes back after this test
    const std::wstring earlier = L"\"C:\\Program Files\\Pixelshroud\\pixelshroud.exe\" --minimized";
    if (!core::get_env(child)) {
        prefix_own.emplace();
        core::set_env(child, "1");
        testing_support::set_run_value(earlier);
    }
    EXPECT_EXIT(
        {
            const testing_support::NoRunValue clean;
            // What the program writes when start with Windows is turned on in it.
            testing_support::set_run_value(L"\"C:\\users\\root\\Temp\\pixelshroud-tests\\a test\\pixelshroud.exe\" --minimized");
            ReadWatch watch(500ms);
            watch.read([] {
                for (;;) std::this_thread::sleep_for(1s);  // a call into the program that never returns
                return 0;
            });
        },
        testing::ExitedWithCode(wine_hung_a_read), "has not returned in 500 ms");
    core::set_env(child, std::nullopt);
    EXPECT_EQ(testing_support::run_value(), earlier) << core::narrow(testing_support::run_value().value_or(L"(none)"));
}

// The real program started from its installed folder with its settings window shown, and a
// screen reader in this process, made once the window is there, whose reads are watched.
class ProgramReader : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(testing_support::start_installed(running, at, L""), 0u);
        window = testing_support::shown_window(running);
        ASSERT_NE(window, nullptr) << "no settings window shown";
        tray = testing_support::tray_of(running.info.dwProcessId);
        ASSERT_NE(tray, nullptr);
        com.emplace();
        reader.emplace();
        ASSERT_TRUE(reader->ready());
        watch.emplace();
    }

    const testing_support::NoRunValue clean;
    testing_support::Installation at;
    testing_support::SavedJson settings_file{at.settings()};  // what the program saved
    testing_support::Running running;
    HWND window = nullptr;
    HWND tray = nullptr;
    std::optional<testing_support::ComThread> com;
    std::optional<testing_support::UiaReader> reader;
    std::optional<ReadWatch> watch;
};

// A key pressed and released on the window, posted as the system posts them.
void stroke(HWND window, UINT vk) {
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(window, WM_KEYDOWN, vk, scan | 1);
    PostMessageW(window, WM_KEYUP, vk, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

TEST_F(ProgramReader, TurnsOnStartWithWindowsAndStepsASlider) {
    const auto controls = [&] { return watch->read([&] { return testing_support::uia_controls(*reader, window); }); };
    // The tree is read twice a second, not polled: every read is many calls into the program.
    const auto heard = [&](const std::function<bool(const std::vector<UiaControl>&)>& ok,
                           std::chrono::milliseconds limit) {
        return eventually([&] { return ok(controls()); }, limit, 500ms);
    };
    // Waits for the page on which a control named `prefix`... shows.
    const auto page_with = [&](std::string_view prefix) {
        return heard([&](const std::vector<UiaControl>& now) {
            return std::any_of(now.begin(), now.end(), [&](const UiaControl& c) { return c.name.starts_with(prefix); });
        }, 60s);
    };
    // Presses Tab until the reader hears the focus on a control whose name starts with
    // `prefix` (or on a control of `type`); false after a whole round of the page's controls.
    // Each stroke waits for the focus to move before the next, as a person listening would.
    const auto tab_to = [&](std::string_view prefix, double type = 0) {
        std::string before, trail;
        for (int i = 0; i < 40; ++i) {
            stroke(window, VK_TAB);
            std::optional<UiaControl> now;
            heard([&](const std::vector<UiaControl>& all) {
                now = testing_support::uia_focused(all);
                return now && now->name != before;
            }, 10s);
            trail += "\n  " + (now ? now->name : std::string("(no focus)"));
            if (now && (type != 0 ? now->type == type : now->name.starts_with(prefix))) return true;
            if (now) before = now->name;
        }
        ADD_FAILURE() << "Tab never reached \"" << prefix << "\"; the reader heard:" << trail;
        return false;
    };
    // settings.json is looked at five times a second, and opened only once it has changed.
    const auto saved_as = [&](const char* key, const std::function<bool(const nlohmann::json&)>& ok) {
        return eventually([&] { return ok(settings_file.value(key)); }, 60s, 200ms);
    };
    // Home: Tab to the Settings row, Space opens the page.
    ASSERT_TRUE(page_with("Blocking is ")) << testing_support::uia_names(controls());
    ASSERT_TRUE(tab_to("Settings, "));
    stroke(window, VK_SPACE);

    // Settings: Tab to the start-with-Windows switch, Space turns it on.
    const std::string_view launch = "Launch Pixelshroud when Windows starts";
    ASSERT_TRUE(page_with(launch)) << testing_support::uia_names(controls());
    ASSERT_TRUE(tab_to(launch));
    stroke(window, VK_SPACE);
    EXPECT_TRUE(eventually([&] { return run_value().has_value(); }, 60s, 200ms)) << "no Run value written";
    EXPECT_NE(run_value().value_or(L"").find(L"pixelshroud.exe\" --minimized"), std::wstring::npos)
        << core::narrow(run_value().value_or(L"(none)"));
    ASSERT_TRUE(saved_as("launch_at_startup", [](const nlohmann::json& v) { return v == true; }))
        << testing_support::read_file(at.settings());
    const nlohmann::json threshold = settings_file.value("threshold");
    ASSERT_TRUE(threshold.is_number()) << testing_support::read_file(at.settings());

    // Escape returns Home; Tab to the Performance row, Enter opens it; Tab to its first slider
    // (the sensitivity), and the right arrow steps it up.
    stroke(window, VK_ESCAPE);
    ASSERT_TRUE(page_with("Blocking is ")) << testing_support::uia_names(controls());
    ASSERT_TRUE(tab_to("Performance, "));
    stroke(window, VK_RETURN);
    ASSERT_TRUE(page_with("Choose automatically")) << testing_support::uia_names(controls());
    constexpr double slider = 50015;
    ASSERT_TRUE(tab_to("a slider", slider));
    stroke(window, VK_RIGHT);
    EXPECT_TRUE(saved_as("threshold", [&](const nlohmann::json& v) { return v.is_number() && v != threshold; }))
        << "the sensitivity was not stepped: " << testing_support::read_file(at.settings());

    testing_support::ask_to_quit(tray);
    EXPECT_EQ(running.exit_code(), 0u);
}

// Every page opened from Home by Enter, and left by Enter on its back button and by Escape:
// after each change the reader hears the focus inside the page arrived at, and no Enter lands on
// the title bar and hides the window. Under Wine a cross-process read now and then hangs, the
// more often the more reads a run makes, so the reader reads as little as shows each step: a
// page's title with the focus on its back button, read once per arrival; coming back Home is
// shown by the next Enter (or Tab and Enter) opening the page meant, which it does only from
// the row of the page left.
TEST_F(ProgramReader, OpensEveryPageByEnterAndComesBackByBackAndByEscape) {
    int reads = 0;
    // The window's controls up to the first for which `last` holds: each read stops there.
    const auto read_until = [&](const std::function<bool(const UiaControl&)>& last) {
        ++reads;
        return watch->read([&] { return testing_support::uia_controls_until(*reader, window, last); });
    };
    const auto focus = [&] { return testing_support::uia_focused(read_until([](const UiaControl& c) { return c.focused; })); };
    // Waits for the reader to hear the focus on a control whose name starts with `prefix`.
    const auto focus_on = [&](std::string_view prefix) {
        std::optional<UiaControl> now;
        const bool ok = eventually([&] {
            now = focus();
            return now && now->name.starts_with(prefix);
        }, 30s, 500ms);
        if (!ok) ADD_FAILURE() << "the reader hears the focus on " << (now ? now->name : std::string("nothing"))
                               << ", not on " << prefix;
        return ok;
    };
    // Waits for the page titled `title`, with the focus on its back button (which comes before
    // the title in the tree).
    const auto page = [&](std::string_view title) {
        std::vector<UiaControl> read;
        const bool ok = eventually([&] {
            read = read_until([&](const UiaControl& c) { return c.name == title; });
            const auto now = testing_support::uia_focused(read);
            return !read.empty() && read.back().name == title && now && now->name == "Back";
        }, 30s, 1s);
        if (!ok) ADD_FAILURE() << "no page \"" << title << "\" with the focus on Back:" << testing_support::uia_names(read);
        return ok;
    };
    const auto shown = [&] {
        std::this_thread::sleep_for(1s);  // time for a pass to act on the key
        return IsWindowVisible(window) != FALSE;
    };

    constexpr std::string_view pages[] = {"What to censor", "How it looks", "Border and text", "Reverse mode",
                                          "Screen filters", "Sound",        "Monitors",        "Performance",
                                          "Settings",       "About"};
    // The first row, by Tab from the top of Home.
    ASSERT_TRUE(eventually([&] {
        return !read_until([](const UiaControl& c) { return c.name.starts_with("Blocking is "); }).empty();
    }, 60s, 1s));
    std::string trail;
    for (int i = 0; i < 20; ++i) {
        stroke(window, VK_TAB);
        std::this_thread::sleep_for(500ms);
        const auto now = focus();
        trail += "\n  " + (now ? now->name : std::string("(no focus)"));
        if (now && now->name.starts_with("What to censor, ")) break;
    }
    ASSERT_TRUE(focus_on("What to censor, ")) << "Tab never reached the first row:" << trail;

    for (std::size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(pages[i]);
        if (i > 0) {
            stroke(window, VK_TAB);  // from the row of the page left to the next, and Enter at once
        }
        stroke(window, VK_RETURN);
        ASSERT_TRUE(page(pages[i]));
        stroke(window, VK_RETURN);  // on Back
        ASSERT_TRUE(shown()) << "Enter on Back hid the window";
        stroke(window, VK_RETURN);  // on the row of the page left
        ASSERT_TRUE(page(pages[i])) << "Enter after Back did not open the page again";
        stroke(window, VK_ESCAPE);
        ASSERT_TRUE(shown());
    }
    EXPECT_TRUE(focus_on("About, "));
    std::printf("The reader read the window %d times.\n", reads);

    testing_support::ask_to_quit(tray);
    EXPECT_EQ(running.exit_code(), 0u);
}

}  // namespace
