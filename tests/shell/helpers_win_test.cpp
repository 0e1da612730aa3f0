#include "shell/helpers.hpp"

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "shell/seams_win.hpp"
#include "support/run_log.hpp"

namespace {

constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring exe_path() {
    wchar_t buffer[4096];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
    return {buffer, n};
}

// The Run value's type and data, or nothing when it is missing.
std::optional<std::pair<DWORD, std::wstring>> run_value() {
    wchar_t data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud", RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::pair{type, std::wstring(data, size / sizeof(wchar_t) - 1)};
}

TEST(Autostart, OnWritesTheQuotedPathAndOffDeletesIt) {
    ASSERT_TRUE(shell::set_autostart(true));
    const auto written = run_value();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->first, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(written->second, L"\"" + exe_path() + L"\" --minimized");

    ASSERT_TRUE(shell::set_autostart(false));
    EXPECT_FALSE(run_value().has_value());
    // Off when the value is missing succeeds too.
    EXPECT_TRUE(shell::set_autostart(false));
}

TEST(Token, UnreadableTokenCountsAsRaisedAndIsLoggedOnce) {
    testing_support::log_dir();
    // Wine 8 runs programs with an elevated token at high integrity, and cannot answer the
    // UIAccess query at all: either way the token counts as raised.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD ui_access = 0;
    DWORD size = 0;
    const bool readable = GetTokenInformation(token, TokenUIAccess, &ui_access, sizeof ui_access, &size) != 0;
    CloseHandle(token);

    EXPECT_TRUE(shell::token_is_raised());
    EXPECT_EQ(testing_support::logged("Couldn't read this app's Windows permissions"), !readable);
    // Computed once: a later call gives the same answer.
    EXPECT_TRUE(shell::token_is_raised());
}

// The message boxes the helpers show, recorded instead of waiting for a click.
struct Box {
    std::wstring text, caption;
    UINT flags;
    DWORD thread;
};
std::mutex boxes_mutex;
std::vector<Box> boxes;
std::promise<void>* box_shown = nullptr;

int WINAPI record_box(HWND, LPCWSTR text, LPCWSTR caption, UINT flags) {
    std::lock_guard lock(boxes_mutex);
    boxes.push_back({text, caption, flags, GetCurrentThreadId()});
    if (box_shown != nullptr) std::exchange(box_shown, nullptr)->set_value();
    return IDOK;
}

struct BoxSeam : ::testing::Test {
    shell::seams::MessageBoxFn old = shell::seams::message_box.exchange(&record_box);
    ~BoxSeam() override {
        shell::seams::message_box = old;
        std::lock_guard lock(boxes_mutex);
        boxes.clear();
    }
};

TEST_F(BoxSeam, RaisedOpenWithoutExplorerShowsTheSentenceOnAThreadOfItsOwn) {
    std::promise<void> shown;
    auto done = shown.get_future();
    {
        std::lock_guard lock(boxes_mutex);
        box_shown = &shown;
    }
    const std::string sentence =
        "Pixelshroud couldn't open your browser. Open this address in it yourself:\n\nhttps://example.invalid/ä";
    shell::detail::open_as_user("https://example.invalid/ä", sentence, true);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "no information box";
    std::lock_guard lock(boxes_mutex);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, core::widen(sentence));
    EXPECT_EQ(boxes[0].caption, L"Pixelshroud");
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_NE(boxes[0].thread, GetCurrentThreadId());
}

TEST_F(BoxSeam, ErrorBoxShowsTheTextWithTheErrorIcon) {
    shell::error_box("Pixelshroud couldn't start: the models folder is missing");
    std::lock_guard lock(boxes_mutex);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Pixelshroud couldn't start: the models folder is missing");
    EXPECT_EQ(boxes[0].caption, L"Pixelshroud");
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes[0].thread, GetCurrentThreadId());
}

}  // namespace
