// The Core Audio stream and the sound loop on this machine's sound system. Under Wine the
// playback devices come from its ALSA driver, which lists its devices once per process, so
// each test runs its body in a fresh copy of this program after choosing what the driver
// offers: ALSA's null device (takes every sample, plays nothing) or no device at all.
#include <gtest/gtest.h>

#include "core/win.hpp"

#include <objbase.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/loop.hpp"
#include "audio/stream.hpp"
#include "audio/voices.hpp"
#include "core/strings.hpp"
#include "log/panic.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* driver_key = L"Software\\Wine\\Drivers\\winealsa.drv";
constexpr const wchar_t* devices_value = L"ALSAOutputDevices";
// Set in a child run: the file it creates once its body has passed.
constexpr const wchar_t* child_variable = L"PIXELSHROUD_AUDIO_CHILD";

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<std::wstring> child_done_file() {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(child_variable, buffer, 1024);
    if (n == 0 || n >= 1024) return std::nullopt;
    return std::wstring(buffer, n);
}

// Wine's ALSA driver offers the null device besides ALSA's default one, or nothing extra;
// the setting before is put back afterwards.
class DriverDevices {
  public:
    explicit DriverDevices(bool null_device) {
        RegCreateKeyExW(HKEY_CURRENT_USER, driver_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key_, devices_value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            old_.resize(size);
            RegQueryValueExW(key_, devices_value, nullptr, &type, old_.data(), &size);
            had_old_ = true;
        }
        if (null_device) {
            static constexpr wchar_t list[] = L"null\0";
            RegSetValueExW(key_, devices_value, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), sizeof list);
        } else {
            RegDeleteValueW(key_, devices_value);
        }
    }
    ~DriverDevices() {
        if (had_old_) {
            RegSetValueExW(key_, devices_value, 0, REG_MULTI_SZ, old_.data(), static_cast<DWORD>(old_.size()));
        } else {
            RegDeleteValueW(key_, devices_value);
        }
        RegCloseKey(key_);
    }
    DriverDevices(const DriverDevices&) = delete;
    DriverDevices& operator=(const DriverDevices&) = delete;

  private:
    HKEY key_ = nullptr;
    std::vector<BYTE> old_;
    bool had_old_ = false;
};

// Runs the current test again in a new process with the devices chosen; passes when that
// run passed and reached the end of its body.
void run_in_child(bool null_device) {
    if (!under_wine()) GTEST_SKIP() << "the playback devices can be chosen only under Wine";
    testing_support::TempDir dir;
    const auto done = dir / "done";
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    wchar_t exe[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" +
                           core::widen(std::string(info->test_suite_name()) + "." + info->name());

    DriverDevices devices(null_device);
    SetEnvironmentVariableW(child_variable, done.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(child_variable, nullptr);
    ASSERT_TRUE(started) << GetLastError();
    // A bound so that a hung child fails the test instead of the whole run.
    const DWORD waited = WaitForSingleObject(process.hProcess, 120'000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the child run did not end";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(std::filesystem::exists(done)) << "the child run did not reach the end of the test";
}

void mark_done() {
    if (testing::Test::HasFailure()) return;
    std::ofstream(std::filesystem::path(*child_done_file())) << "done";
}

class Apartment {
  public:
    Apartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Apartment() { CoUninitialize(); }
};

// The engine's side for the loop: sound on, with the clock either real or moved on by the
// loop's own sleeps.
class TestHost final : public audio::Host {
  public:
    explicit TestHost(bool real_time) : real_time_(real_time) {}
    std::function<bool()> until = [] { return false; };
    bool blocking_now = true;
    std::vector<std::string> errors;
    std::vector<std::string> events;

    audio::Instant now() override { return real_time_ ? std::chrono::steady_clock::now() : fake_; }
    void sleep(audio::Duration duration) override {
        if (real_time_) std::this_thread::sleep_for(duration);
        else fake_ += duration;
    }
    settings::Sound sound() override {
        settings::Sound sound;
        sound.enabled = true;
        return sound;
    }
    bool blocking() override { return blocking_now; }
    bool stopping() override { return until() || now() - begun_ > 60s; }
    void error(const core::Error& error, std::optional<nlohmann::json>) override { errors.push_back(error.text()); }
    void event(std::string_view key) override { events.emplace_back(key); }
    // An unexpected failure counts as an error, so the tests that expect none see it.
    void panic(std::exception_ptr failure) override {
        errors.push_back("panic: " + logs::failure_message(failure).value_or(""));
    }

  private:
    bool real_time_;
    audio::Instant fake_ = std::chrono::steady_clock::now();
    audio::Instant begun_ = now();
};

// Core Audio with a count of what passed through it.
class CountingAudio final : public audio::Audio {
  public:
    std::vector<audio::Instant> attempts;
    std::uint64_t frames = 0;
    std::uint32_t buffer_frames = 0;
    int open_streams = 0;

    void enter() override { real_.enter(); }
    void leave() override { real_.leave(); }
    core::Result<std::unique_ptr<audio::Output>> open(audio::Instant now) override {
        attempts.push_back(now);
        auto output = real_.open(now);
        if (!output) return output;
        return std::make_unique<Counted>(*this, std::move(*output));
    }

  private:
    class Counted final : public audio::Output {
      public:
        Counted(CountingAudio& owner, std::unique_ptr<audio::Output> inner) : owner_(owner), inner_(std::move(inner)) {
            ++owner_.open_streams;
            owner_.buffer_frames = stream().buffer_frames;
        }
        ~Counted() override { --owner_.open_streams; }
        std::uint32_t rate() const override { return inner_->rate(); }
        core::Result<bool> write(audio::Voices& voices) override {
            auto written = inner_->write(voices);
            if (written && *written) owner_.frames += stream().scratch.size() / stream().channels;
            return written;
        }
        nlohmann::json describe() const override { return inner_->describe(); }
        audio::Instant started_at() const override { return inner_->started_at(); }
        audio::Instant last_check() const override { return inner_->last_check(); }
        bool check_device(audio::Instant now) override { return inner_->check_device(now); }

      private:
        audio::Stream& stream() const { return dynamic_cast<audio::StreamOutput&>(*inner_).stream(); }
        CountingAudio& owner_;
        std::unique_ptr<audio::Output> inner_;
    };

    audio::Wasapi real_;
};

TEST(WasapiNullDevice, AStreamOpensAndTakesEveryFreeFrame) {
    if (!child_done_file()) return run_in_child(true);
    Apartment apartment;
    auto opened = audio::Stream::open();
    ASSERT_TRUE(opened) << opened.error().text();
    audio::Stream& stream = **opened;
    EXPECT_TRUE(stream.device_id);
    EXPECT_GE(stream.channels, 1u);
    EXPECT_GE(stream.rate, 8000u);
    EXPECT_GE(stream.buffer_frames, stream.rate / 5);  // at least the 200 ms asked for
    EXPECT_EQ(stream.describe(), audio::describe(stream.rate, stream.channels, stream.buffer_frames, stream.depth));

    audio::Voices voices = audio::Voices::create(stream.rate, audio::Tones{true, 70.0f, audio::Moon{210.0f, 3.0f}, 0.5f});
    std::uint64_t frames = 0;
    float loudest = 0.0f;
    for (int pass = 0; pass < 1000 && frames < 3ull * stream.buffer_frames; ++pass) {
        auto written = stream.write(voices);
        ASSERT_TRUE(written) << written.error().text();
        ASSERT_TRUE(*written) << "no buffer event within 400 ms";
        // The first write finds the whole buffer free.
        if (pass == 0) {
            EXPECT_EQ(stream.scratch.size(), stream.buffer_frames * stream.channels);
        }
        frames += stream.scratch.size() / stream.channels;
        for (const float sample : stream.scratch) loudest = std::max(loudest, std::abs(sample));
    }
    EXPECT_GE(frames, 3ull * stream.buffer_frames);  // the device kept asking for more
    EXPECT_GT(loudest, 0.01f);

    EXPECT_FALSE(stream.check_device(std::chrono::steady_clock::now()));  // still the default
    EXPECT_FALSE(stream.pending_id);
    opened->reset();
    mark_done();
}

TEST(WasapiNullDevice, TheLoopPlaysAndFadesOutWithoutAnError) {
    if (!child_done_file()) return run_in_child(true);
    TestHost host(true);
    CountingAudio audio;
    bool faded = false;
    host.until = [&] {
        if (host.blocking_now && audio.buffer_frames > 0 && audio.frames >= 3ull * audio.buffer_frames) {
            host.blocking_now = false;  // censoring off: the sound fades out
        }
        faded = !host.blocking_now && audio.open_streams == 0;
        return faded;
    };
    audio::play(host, audio);
    EXPECT_TRUE(faded);
    EXPECT_EQ(audio.attempts.size(), 1u);
    EXPECT_GE(audio.frames, 3ull * audio.buffer_frames);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.events.empty());
    mark_done();
}

TEST(WasapiNoDevice, OpeningFailsAsNoDefaultPlaybackDevice) {
    if (!child_done_file()) return run_in_child(false);
    {
        Apartment apartment;
        auto opened = audio::Stream::open();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), "no default playback device");
        EXPECT_NE(opened.error().text().find("(0x80070490)"), std::string::npos) << opened.error().text();
        EXPECT_TRUE(audio::waited_out(opened.error()));
    }
    // The loop waits that out quietly, trying again every 5 s.
    TestHost host(false);
    CountingAudio audio;
    host.until = [&] { return audio.attempts.size() >= 4; };
    audio::play(host, audio);
    ASSERT_EQ(audio.attempts.size(), 4u);
    for (std::size_t i = 1; i < audio.attempts.size(); ++i) {
        EXPECT_GE(audio.attempts[i] - audio.attempts[i - 1], 5s);
        EXPECT_LE(audio.attempts[i] - audio.attempts[i - 1], 5200ms);
    }
    EXPECT_TRUE(host.errors.empty());
    mark_done();
}

}  // namespace
