// The real program under Wine worked with the keyboard alone, from another process: key
// strokes posted to its settings window as the system delivers them, and no pointer at all.
// What the window shows is read as a screen reader reads it; Tab walks the controls that take
// the focus in the order the reader lists them, which is the window's layout order.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "support/bounded.hpp"
#include "support/program_folder_win.hpp"
#include "support/program_win.hpp"
#include "support/temp_dir.hpp"
#include "support/uia_reader_win.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::UiaControl;

constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::wstring> run_value() {
    std::wstring data(1024, L'\0');
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud", RRF_RT_REG_SZ, nullptr, data.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return data;
}

// A value of settings.json, or null while the file is missing or not whole. The file is
// opened only for the moment of reading it, so the program's next save is not refused.
nlohmann::json saved(const fs::path& file, const char* key) {
    std::ifstream in(file, std::ios::binary);
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    return j.is_object() && j.contains(key) ? j[key] : nlohmann::json();
}

// The controls that take the focus: every enabled button, link, switch, choice, slider and
// text entry. Their order is the order of Tab.
bool takes_focus(const UiaControl& c) {
    constexpr double button = 50000, checkbox = 50002, edit = 50004, hyperlink = 50005, radio = 50013, slider = 50015;
    return c.enabled && (c.type == button || c.type == checkbox || c.type == edit || c.type == hyperlink ||
                         c.type == radio || c.type == slider);
}

// Strokes of Tab from a page's first control to the first control `match` accepts.
std::optional<int> tabs_to(const std::vector<UiaControl>& controls, const std::function<bool(const UiaControl&)>& match) {
    int tabs = 0;
    for (const UiaControl& c : controls) {
        if (!takes_focus(c)) continue;
        ++tabs;
        if (match(c)) return tabs;
    }
    return std::nullopt;
}

// A key pressed and released on the window, posted as the system posts them.
void stroke(HWND window, UINT vk, int times = 1) {
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    for (int i = 0; i < times; ++i) {
        PostMessageW(window, WM_KEYDOWN, vk, scan | 1);
        PostMessageW(window, WM_KEYUP, vk, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
    }
}

TEST(ProgramKeyboard, TurnsOnStartWithWindowsAndStepsASlider) {
    // The prefix is shared by every run: no entry from an earlier one, none left after this.
    struct NoRunValue {
        NoRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud"); }
        ~NoRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud"); }
    } clean;
    testing_support::Installation at;
    testing_support::Running running;
    ASSERT_EQ(testing_support::start_installed(running, at, L""), 0u);
    const HWND window = testing_support::shown_window(running);
    ASSERT_NE(window, nullptr) << "no settings window shown";
    const HWND tray = testing_support::tray_of(running.info.dwProcessId);
    ASSERT_NE(tray, nullptr);

    const testing_support::ComThread com;
    const testing_support::UiaReader reader;
    ASSERT_TRUE(reader.ready());
    const auto controls = [&] { return testing_support::uia_controls(reader, window); };
    // Waits for the page on which `name` shows, and returns its controls.
    const auto page_with = [&](std::string_view name) {
        std::vector<UiaControl> now;
        eventually([&] { return testing_support::uia_named(now = controls(), name).has_value(); }, 60s);
        return now;
    };
    const auto named = [](std::string_view prefix) {
        return [prefix](const UiaControl& c) { return c.name.starts_with(prefix); };
    };
    const auto saved_as = [&](const char* key, const std::function<bool(const nlohmann::json&)>& ok) {
        return eventually([&] { return ok(saved(at.settings(), key)); }, 60s);
    };
    // Home: Tab to the Settings row, Space opens the page.
    auto home = page_with("Blocking is ");
    const auto to_settings = tabs_to(home, named("Settings, "));
    ASSERT_TRUE(to_settings) << testing_support::uia_names(home);
    stroke(window, VK_TAB, *to_settings);
    stroke(window, VK_SPACE);

    // Settings: Tab to the start-with-Windows switch, Space turns it on.
    const std::string_view launch = "Launch Pixelshroud when Windows starts";
    const auto settings_page = page_with(launch);
    const auto to_switch = tabs_to(settings_page, named(launch));
    ASSERT_TRUE(to_switch) << "visible " << IsWindowVisible(window) << ", minimised " << IsIconic(window)
                           << testing_support::uia_names(settings_page);
    stroke(window, VK_TAB, *to_switch);
    stroke(window, VK_SPACE);
    EXPECT_TRUE(eventually([&] { return run_value().has_value(); }, 60s)) << "no Run value written";
    EXPECT_NE(run_value().value_or(L"").find(L"pixelshroud.exe\" --minimized"), std::wstring::npos)
        << core::narrow(run_value().value_or(L"(none)"));
    ASSERT_TRUE(saved_as("launch_at_startup", [](const nlohmann::json& v) { return v == true; }))
        << testing_support::read_file(at.settings());
    const nlohmann::json threshold = saved(at.settings(), "threshold");
    ASSERT_TRUE(threshold.is_number()) << testing_support::read_file(at.settings());

    // Escape returns Home; Tab to the Performance row, Enter opens it; Tab to its first slider
    // (the sensitivity), and the right arrow steps it up.
    stroke(window, VK_ESCAPE);
    home = page_with("Blocking is ");
    const auto to_performance = tabs_to(home, named("Performance, "));
    ASSERT_TRUE(to_performance) << testing_support::uia_names(home);
    stroke(window, VK_TAB, *to_performance);
    stroke(window, VK_RETURN);
    const auto performance = page_with("Choose automatically");
    const auto to_slider = tabs_to(performance, [](const UiaControl& c) { return c.type == 50015; });
    ASSERT_TRUE(to_slider) << testing_support::uia_names(performance);
    stroke(window, VK_TAB, *to_slider);
    stroke(window, VK_RIGHT);
    EXPECT_TRUE(saved_as("threshold", [&](const nlohmann::json& v) { return v.is_number() && v != threshold; }))
        << "the sensitivity was not stepped: " << testing_support::read_file(at.settings());

    testing_support::ask_to_quit(tray);
    EXPECT_EQ(running.exit_code(), 0u);
}

}  // namespace
