// The boot on Windows: the program's own sources against real files, the registry's build
// number, ONNX Runtime and the synthetic models, up to frame loops capturing the display. The
// build number is read once a process and the runtime loaded once, so each scenario that
// depends on them runs this test program again in a child process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boot/boot.hpp"
#include "boot_support.hpp"
#include "capture/monitors.hpp"
#include "core/env.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "overlay/windows_build.hpp"
#include "paths/paths.hpp"
#include "support/engine.hpp"
#include "support/test_models.hpp"
#include "vision/session/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using engine::DetectionState;
namespace fs = std::filesystem;

constexpr wchar_t system_key[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char child_variable[] = "PIXELSHROUD_BOOT_CHILD";

bool in_child() { return core::get_env(child_variable).has_value(); }

// Gives "CurrentBuildNumber" another value while it lives, then puts the system's own back.
class BuildNumber {
  public:
    explicit BuildNumber(const std::wstring& value) {
        DWORD size = sizeof saved_;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, system_key, L"CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, saved_,
                         &size) != ERROR_SUCCESS) {
            return;
        }
        saved_size_ = size;
        written_ = set(value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    ~BuildNumber() {
        if (written_) set(saved_, saved_size_);
    }
    BuildNumber(const BuildNumber&) = delete;
    BuildNumber& operator=(const BuildNumber&) = delete;

    bool written() const { return written_; }

  private:
    static bool set(const wchar_t* value, DWORD bytes) {
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, system_key, L"CurrentBuildNumber", REG_SZ, value, bytes) ==
               ERROR_SUCCESS;
    }

    wchar_t saved_[64] = {};
    DWORD saved_size_ = 0;
    bool written_ = false;
};

// Runs the current test again in a child process, with the child variable set; its exit code.
DWORD run_in_child() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    wchar_t exe[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) return 999;
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" +
                           core::widen(std::string(info->test_suite_name()) + "." + info->name());
    core::set_env(child_variable, "1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    core::set_env(child_variable, std::nullopt);
    if (!started) return 998;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 997;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// In the parent: sets the build number and runs the test's child. True in the child itself,
// which then does the test's work.
bool child_with_build(const std::wstring& build) {
    if (in_child()) return true;
    BuildNumber number(build);
    if (!number.written()) {
        ADD_FAILURE() << "the build number cannot be set in this prefix";
        return false;
    }
    EXPECT_EQ(run_in_child(), 0u) << "the child process failed";
    return false;
}

std::shared_ptr<engine::BootSources> sources_in(const fs::path& program) {
    auto sources = std::make_shared<engine::BootSources>(engine::BootSources::system());
    sources->program_dir = [program] { return program; };
    return sources;
}

std::shared_ptr<engine::Shared> state_in(const fs::path& program) {
    settings::Settings live;
    live.gpu = false;
    live.start_blocking = true;
    return std::make_shared<engine::Shared>(live, program / "models");
}

TEST(BootWindows, TheStartedEngineFindsTheModelsMissingFromTheProgramsFolderAndStops) {
    testing_support::log_dir();
    testing_support::TempDir elsewhere;
    // The test program's folder holds onnxruntime.dll and DirectML.dll, but no models folder.
    const auto shared = std::make_shared<engine::Shared>(settings::Settings{}, elsewhere / "models");
    const auto engine = engine::Engine::start(shared);
    EXPECT_EQ(testing_support::settled_state(*shared),
              DetectionState::failed("Pixelshroud is missing some of its files (models\\nudenet_640m.onnx, "
                                     "models\\face_yunet.onnx). Reinstall Pixelshroud to restore them."));
    // The sound thread runs until the stop, which ends it with the boot thread.
    engine->stop();
    EXPECT_EQ(engine->threads.size() + shared->threads.size(), 0u);
    EXPECT_FALSE(vision::session::runtime_loaded());
}

TEST(BootWindows, AFolderNamedLikeTheRuntimeIsAMissingFile) {
    testing_support::log_dir();
    testing_support::TempDir program;
    const std::vector<std::string_view> absent{"onnxruntime.dll"};
    testing_support::lay_out_program(program.path(), absent);
    fs::create_directories(program / "onnxruntime.dll");
    const auto shared = state_in(program.path());
    const auto engine = engine::start_engine(shared, sources_in(program.path()));
    EXPECT_EQ(testing_support::settled_state(*shared),
              DetectionState::failed(
                  "Pixelshroud is missing some of its files (onnxruntime.dll). Reinstall Pixelshroud to restore them."));
    engine->stop();
}

TEST(BootWindows, TheRegistrysBuild19040IsRefused) {
    if (!child_with_build(L"19040")) return;
    testing_support::log_dir();
    testing_support::TempDir program;
    testing_support::lay_out_program(program.path());
    const auto shared = state_in(program.path());
    const auto engine = engine::start_engine(shared, sources_in(program.path()));
    const DetectionState state = testing_support::settled_state(*shared);
    engine->stop();
    EXPECT_EQ(overlay::windows_build(), std::optional<std::uint32_t>(19040));
    EXPECT_EQ(state.kind, DetectionState::Kind::Failed);
    EXPECT_EQ(state.text.rfind("Pixelshroud needs Windows 10 version 2004 or newer.", 0), 0u) << state.text;
    EXPECT_FALSE(vision::session::runtime_loaded());
}

TEST(BootWindows, ARuntimeThatWillNotLoadFailsTheBootOnBuild19041) {
    if (!child_with_build(L"19041")) return;
    testing_support::log_dir();
    testing_support::TempDir program;
    testing_support::lay_out_program(program.path());  // onnxruntime.dll is a text file here
    const auto shared = state_in(program.path());
    const auto engine = engine::start_engine(shared, sources_in(program.path()));
    const DetectionState state = testing_support::settled_state(*shared);
    engine->stop();
    EXPECT_EQ(state, DetectionState::failed("couldn't load ONNX Runtime (onnxruntime.dll)"));
    EXPECT_FALSE(vision::session::runtime_loaded());
    EXPECT_TRUE(testing_support::logged("error.log", "Detection couldn't start"));
}

TEST(BootWindows, BootsOnBuild19045AndTheDisplaysFrameLoopMeetsTheRefusedDuplication) {
    if (!child_with_build(L"19045")) return;
    testing_support::log_dir();
    testing_support::TempDir program;
    fs::create_directories(program / "models");
    for (const char* library : {"onnxruntime.dll", "DirectML.dll"}) {
        fs::copy_file(paths::exe_dir() / library, program / library);
    }
    for (const char* model : {"nudenet_640m.onnx", "face_yunet.onnx", "face_mesh_v2.onnx"}) {
        fs::copy_file(testing_support::test_models() / model, program / "models" / model);
    }
    const auto listed = capture::monitors();
    ASSERT_TRUE(listed.has_value()) << listed.error().text();
    ASSERT_FALSE(listed->empty());

    const auto shared = state_in(program.path());
    const auto engine = engine::start_engine(shared, sources_in(program.path()));
    EXPECT_EQ(testing_support::settled_state(*shared), DetectionState::ready("CPU"));
    ASSERT_TRUE(testing_support::booted_within_a_minute(*shared));
    EXPECT_EQ(vision::session::loaded_library().value()->folder(), program.path());
    EXPECT_EQ(shared->stats.get().size(), listed->size());

    // Desktop duplication is not offered here: the first display's frame loop fails every
    // capture, which shows as failing capture after 3 s and, after 10 s, as a restart.
    std::optional<engine::Problem> problem;
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < give_up) {
        const auto records = shared->stats.get();
        if (!records.empty() && records[0].problem) {
            problem = records[0].problem;
            if (problem->kind == engine::Problem::Kind::capture_failing ||
                problem->kind == engine::Problem::Kind::restarting) {
                break;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    engine->stop();
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->kind == engine::Problem::Kind::capture_failing ||
                problem->kind == engine::Problem::Kind::restarting)
        << problem->name();
    EXPECT_NE(problem->reason.find("DuplicateOutput"), std::string::npos) << problem->reason;
    EXPECT_EQ(engine->threads.size() + shared->threads.size(), 0u);
    EXPECT_TRUE(testing_support::logged("events.log", "Detection ready in"));
    EXPECT_TRUE(testing_support::logged("events.log", "Censoring started on"));
}

TEST(BootWindows, ADisplaysRotationIsReadOnlyWhileItsOutputIsStillThatDisplay) {
    const auto listed = capture::monitors();
    ASSERT_TRUE(listed.has_value()) << listed.error().text();
    ASSERT_FALSE(listed->empty());
    const capture::MonitorInfo shown = listed->front();
    auto moved = shown;
    moved.rect.left += 1;
    auto renamed = shown;
    renamed.device = R"(\\.\DISPLAY99)";
    auto no_adapter = shown;
    no_adapter.adapter = 7;
    struct Row {
        const char* name;
        capture::MonitorInfo monitor;
        std::optional<std::uint32_t> turns;
    };
    for (const Row& row : {Row{"listed", shown, 0}, Row{"moved", moved, std::nullopt},
                           Row{"renamed", renamed, std::nullopt}, Row{"no such adapter", no_adapter, std::nullopt}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(engine::display_rotation(row.monitor), row.turns);
    }
}

}  // namespace
