/*
 * Checks the start-up registry value, the decision whether this process runs with raised rights,
 * and the message boxes, against the real registry but with fakes in place of the token read and
 * the box. The fakes go in through the function pointers in shell::seams. Boxes can come from
 * another thread, so what they record is shared under boxes_mutex, and a test that waits for one
 * hands over a promise first. BoxSeam swaps the fake in before each of its tests and puts the old
 * function back after.
 */
#include "shell/helpers.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "shell/seams_win.hpp"
#include "support/bounded.hpp"
#include "support/run_entry_win.hpp"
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
    // Takes a value of any type and leaves environment variables unexpanded, so type and text come
    // back as stored and the test can tell a wrong type from a missing value.
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, L"Pixelshroud", RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // size is now in bytes and includes the terminating null: two characters stored as a string
    // give 6 bytes, and 6 / 2 - 1 = 2.
    return std::pair{type, std::wstring(data, size / sizeof(wchar_t) - 1)};
}

TEST(Autostart, OnWritesTheQuotedPathAndOffDeletesIt) {
    const testing_support::NoRunValue clean;
    ASSERT_TRUE(shell::set_autostart(true));
    const auto written = run_value();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->first, static_cast<DWORD>(REG_SZ));
    // The quotes keep a path with spaces together as one argument.
    EXPECT_EQ(written->second, L"\"" + exe_path() + L"\" --minimized");

    ASSERT_TRUE(shell::set_autostart(false));
    EXPECT_FALSE(run_value().has_value());
    // Off when the value is missing succeeds too.
    EXPECT_TRUE(shell::set_autostart(false));
}

TEST(Token, RaisedByUIAccessElevationOrAnIntegrityAboveMediumOrAnUnreadableToken) {
    testing_support::log_dir();
    using shell::detail::TokenFacts;
    // Exactly 0x2000, medium, is still plain, while 0x2100 is raised: the limit lies just above
    // medium. A failed read counts as raised.
    const struct {
        const char* name;
        core::Result<TokenFacts> read;
        bool raised;
    } cases[] = {
        {"a plain user's", TokenFacts{false, false, 0x2000}, false},
        {"low integrity", TokenFacts{false, false, 0x1000}, false},
        {"UIAccess", TokenFacts{true, false, 0x2000}, true},
        {"elevated", TokenFacts{false, true, 0x2000}, true},
        {"medium plus", TokenFacts{false, false, 0x2100}, true},
        {"high integrity", TokenFacts{false, false, 0x3000}, true},
        {"unreadable", core::fail(core::Error::windows("OpenProcessToken", 5)), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::detail::raised_of(c.read), c.raised) << c.name;
        // The log line must be there exactly when the read failed. The unreadable case stands
        // last, so the readable ones are checked before it can have written its line.
        EXPECT_EQ(testing_support::logged("Couldn't read this app's Windows permissions (Windows error 5)"), !c.read)
            << c.name;
    }
}

// The token is read once, by whichever of several first callers comes first.
std::atomic<int> token_reads{0};
core::Result<shell::detail::TokenFacts> counted_plain_token() {
    ++token_reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widens the window for a second read
    return shell::detail::TokenFacts{false, false, 0x2000};
}

TEST(Token, ReadOnceForAllCallers) {
    // Has to be in place before the first token_is_raised call of the process, because later calls
    // get the remembered answer without a read.
    shell::seams::read_token = &counted_plain_token;
    std::vector<std::thread> callers;
    std::atomic<int> raised{0};
    for (int i = 0; i < 4; ++i) callers.emplace_back([&raised] { raised += shell::token_is_raised(); });
    for (std::thread& t : callers) t.join();
    EXPECT_FALSE(shell::token_is_raised());
    EXPECT_EQ(raised.load(), 0);
    EXPECT_EQ(token_reads.load(), 1);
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
    // Emptied before the promise is kept: a second box would otherwise set the same promise again,
    // which throws.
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
        // Let go of before the box is asked for, since record_box takes the same mutex on the
        // other thread and the wait below would run out.
        std::lock_guard lock(boxes_mutex);
        box_shown = &shown;
    }
    const std::string sentence =
        "Pixelshroud couldn't open your browser. Open this address in it yourself:\n\nhttps://example.invalid/ä";
    shell::detail::open_as_user("https://example.invalid/ä", sentence, true);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "no information box";
    std::lock_guard lock(boxes_mutex);
    ASSERT_EQ(boxes.size(), 1u);
    // The ä is two bytes in UTF-8 but one wide character, so a byte by byte copy would fail here.
    EXPECT_EQ(boxes[0].text, core::widen(sentence));
    EXPECT_EQ(boxes[0].caption, L"Pixelshroud");
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_NE(boxes[0].thread, GetCurrentThreadId());
}

int WINAPI broken_box(HWND, LPCWSTR, LPCWSTR, UINT) { throw std::runtime_error("the box broke (os error 1400)"); }

TEST_F(BoxSeam, ABrokenInformationBoxEndsOnlyItsThreadWithAReport) {
    testing_support::log_dir();
    shell::seams::message_box = &broken_box;
    shell::detail::open_as_user("https://example.invalid/", "Open it yourself", true);
    // The report comes from the box's thread at no fixed moment, hence the polling. The
    // exception's os error 1400 appears in it as Windows error 1400.
    EXPECT_TRUE(testing_support::eventually(
        [] { return testing_support::logged("Pixelshroud ran into an unexpected problem (Windows error 1400)"); }))
        << testing_support::read_file(testing_support::error_log());
}

TEST_F(BoxSeam, ErrorBoxShowsTheTextWithTheErrorIcon) {
    // Runs the box on the calling thread, so the record is complete when it returns and nothing
    // has to be awaited.
    shell::error_box("Pixelshroud couldn't start: the models folder is missing");
    std::lock_guard lock(boxes_mutex);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Pixelshroud couldn't start: the models folder is missing");
    EXPECT_EQ(boxes[0].caption, L"Pixelshroud");
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes[0].thread, GetCurrentThreadId());
}

}  // namespace
