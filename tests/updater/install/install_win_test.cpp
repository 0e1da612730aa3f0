// The updater thread against a scripted update worker, with the signed stand-in installer,
// which writes its command line to a file and exits with the code the test gives it.
#include "updater/install/install.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "hash/sha256.hpp"
#include "paths/folder_lock.hpp"
#include "support/access_win.hpp"
#include "support/bounded.hpp"
#include "support/certificate_property_win.hpp"
#include "support/root_store_win.hpp"
#include "support/temp_dir.hpp"
#include "updater/folder.hpp"
#include "updater/notes.hpp"
#include "updater/verify/verify.hpp"

#include <shellapi.h>

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

const fs::path fixtures = PIXELSHROUD_TEST_INSTALLERS;
const fs::path pki = PIXELSHROUD_TEST_PKI;

// How the scripted worker answers a confirmation request.
enum class Worker { confirms, withdraws, unconfirms, keeps_silent, absent };

class Install : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(testing_support::trust_root(pki / "root.der"), ""); }

    void SetUp() override {
        fs::create_directories(dir_ / "updates");
        fs::create_directories(dir_ / "notes");
        hooks_.notes_dir = dir_ / "notes";
        // Windows' own checks, apart from the certificate property Wine lacks.
        hooks_.verify = [](const updater::Ready& r) {
            return updater::verify(r, {nullptr, &testing_support::sha256_property});
        };
        hooks_.testers = [this] { return testers_; };
        hooks_.open_page = [this](std::string_view address, std::string_view fallback) {
            opened_.push_back(std::string(address));
            EXPECT_EQ(fallback, "Pixelshroud couldn't open your browser. Open this address in it yourself:\n\n" +
                                    std::string(address));
        };
        *shared_.on_change.lock() = [this] { ++changes_; };
        SetEnvironmentVariableW(L"PIXELSHROUD_TEST_INSTALLER_LOG", (dir_ / "arguments.txt").c_str());
        SetEnvironmentVariableW(L"PIXELSHROUD_TEST_INSTALLER_EXIT", L"0");
    }

    void TearDown() override {
        if (worker_.joinable()) worker_.join();
        release(dir_ / "updates");
        release(dir_ / "outer");
        // The stand-in installer stays held after a launch; let the folder go.
        std::lock_guard lock(updater::HELD.mutex);
        if (updater::HELD.handle) CloseHandle(static_cast<HANDLE>(*updater::HELD.handle));
        updater::HELD.handle.reset();
    }

    // The ready installer: a copy of the fixture in `folder`, offered exactly as it is.
    updater::Ready ready_from(const char* fixture, const fs::path& folder) {
        const std::string bytes = read_file(fixtures / fixture);
        const fs::path path = folder / "Pixelshroud-Setup-1.0.13.exe";
        write_file(path, bytes);
        auto hash = hash::Sha256::create();
        EXPECT_TRUE(hash && hash->update(bytes));
        return {"1.0.13", path, "https://localhost/Pixelshroud-Setup-1.0.13.exe", std::move(*hash).finish().value_or(""),
                bytes.size()};
    }
    // The same in a fresh update folder of its own, sealed once the installer is in it, as the
    // download leaves it.
    updater::Ready ready_from(const char* fixture) { return ready_in_own(fixture, dir_ / "updates"); }
    updater::Ready ready_in_own(const char* fixture, const fs::path& updates) {
        const auto own = updater::create_update_folder(updates);
        EXPECT_TRUE(own) << own.error().text();
        auto ready = ready_from(fixture, own.value_or(updates));
        if (own) {
            EXPECT_TRUE(updater::seal_update_folder(*own));
        }
        return ready;
    }
    // Lets go of the update folders the tests made, so they can be removed.
    void release(const fs::path& updates) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(updates, error)) updater::release_update_folder(entry.path());
    }

    // Runs the updater with the worker answering as told; the ready slot holds `ready`.
    void run(const updater::Ready& ready, Worker worker) {
        *shared_.ready.lock() = ready;
        if (worker != Worker::absent) {
            auto [commands, inbox] = core::channel<update::Command>();
            *shared_.worker_sender.lock() = commands;
            worker_ = std::thread([this, worker, inbox = std::move(inbox)]() mutable {
                auto command = inbox.recv();
                if (!command) return;
                auto& confirm = std::get<update::Confirm>(*command);
                asked_ = confirm.version + " " + confirm.sha256;
                if (worker == Worker::confirms) confirm.reply.send(update::Offer::Confirmed);
                if (worker == Worker::withdraws) confirm.reply.send(update::Offer::Withdrawn);
                if (worker == Worker::unconfirms) confirm.reply.send(update::Offer::Unconfirmed);
                // A silent worker keeps the reply channel open until the updater gave up.
                if (worker == Worker::keeps_silent) {
                    while (confirm.reply.connected()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        }
        testing_support::within("the updater", [&] {
            updater::start(ready, shared_, [] { return std::string("https://example.invalid/download"); }, hooks_);
        });
        shared_.worker_sender.lock()->reset();
    }

    bool note_exists(std::string_view name) const { return fs::exists(dir_ / "notes" / std::string(name)); }
    std::optional<updater::Failure> failure() const {
        return updater::read_failure(dir_ / "notes" / std::string(updater::failure_file));
    }

    testing_support::TempDir dir_;
    engine::Shared shared_{settings::Settings{}, dir_ / "models"};
    updater::Hooks hooks_;
    bool testers_ = false;
    std::vector<std::string> opened_;
    int changes_ = 0;
    std::thread worker_;
    std::string asked_;
};

TEST_F(Install, RunsTheConfirmedInstallerSilentlyAndKeepsItHeld) {
    const auto ready = ready_from("signed.exe");
    run(ready, Worker::confirms);
    EXPECT_EQ(asked_, "1.0.13 " + ready.sha256);
    EXPECT_EQ(read_file(dir_ / "arguments.txt"), "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART");
    EXPECT_EQ(updater::read_attempt(read_file(dir_ / "notes" / std::string(updater::attempt_file))),
              (updater::Attempt{"1.0.13", false}));
    EXPECT_FALSE(note_exists(updater::through_file));  // default channel
    EXPECT_FALSE(note_exists(updater::failure_file));
    EXPECT_FALSE(updater::SETUP_RUNNING.load());
    EXPECT_EQ(*shared_.ready.lock(), ready);
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(changes_, 1);
    // The held handle keeps anyone from changing the installer after its check.
    std::lock_guard lock(updater::HELD.mutex);
    ASSERT_TRUE(updater::HELD.handle.has_value());
    HANDLE writer = CreateFileW(ready.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(ready.path.c_str()));
}

TEST_F(Install, OnTheTestersChannelNotesTheInstallerBeforeTheAttempt) {
    testers_ = true;
    const auto ready = ready_from("signed.exe");
    run(ready, Worker::confirms);
    const std::string through = read_file(dir_ / "notes" / std::string(updater::through_file));
    EXPECT_EQ(through, R"({"version":"1.0.13","sha256":")" + ready.sha256 + R"("})");
    EXPECT_TRUE(note_exists(updater::attempt_file));
}

TEST_F(Install, AnInstallerThatRefusesWithdrawsTheNotes) {
    testers_ = true;
    for (const wchar_t* code : {L"1", L"2"}) {
        SetEnvironmentVariableW(L"PIXELSHROUD_TEST_INSTALLER_EXIT", code);
        const auto ready = ready_from("signed.exe");
        run(ready, Worker::confirms);
        if (worker_.joinable()) worker_.join();
        EXPECT_TRUE(fs::exists(dir_ / "arguments.txt"));
        EXPECT_FALSE(note_exists(updater::attempt_file));
        EXPECT_FALSE(note_exists(updater::through_file));
        EXPECT_FALSE(note_exists(updater::failure_file));
        EXPECT_EQ(*shared_.ready.lock(), ready);
        TearDown();
    }
}

TEST_F(Install, WithoutAConfirmationNothingIsHeldOrWritten) {
    hooks_.confirm_limit = std::chrono::milliseconds(100);
    struct Case {
        const char* name;
        Worker worker;
        bool page;  // the download page is opened
    };
    const Case cases[] = {
        {"withdrawn", Worker::withdraws, false},
        {"unconfirmed", Worker::unconfirms, true},
        {"no answer in time", Worker::keeps_silent, true},
        {"no worker", Worker::absent, true},
    };
    for (const auto& c : cases) {
        opened_.clear();
        changes_ = 0;
        const auto ready = ready_from("signed.exe");
        run(ready, c.worker);
        if (worker_.joinable()) worker_.join();
        EXPECT_EQ(opened_.size(), c.page ? 1u : 0u) << c.name;
        EXPECT_EQ(changes_, 1) << c.name;
        EXPECT_EQ(*shared_.ready.lock(), ready) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "arguments.txt")) << c.name;
        EXPECT_TRUE(fs::is_empty(dir_ / "notes")) << c.name;
        std::lock_guard lock(updater::HELD.mutex);
        EXPECT_FALSE(updater::HELD.handle.has_value()) << c.name;
    }
}

TEST_F(Install, ARefusedInstallerIsNotedForgottenAndTheDownloadPageOpened) {
    // A folder whose name ends with a dot cannot be made under Wine 8 (it drops the dot even
    // from a verbatim path), so the path checks are tested on the paths themselves.
    struct Case {
        const char* name;
        std::function<updater::Ready()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", [&] { auto r = ready_from("signed.exe"); fs::remove(r.path); return r; },
         "not_held"},
        {"unsigned", [&] { return ready_from("unsigned.exe"); }, "check_failed"},
        {"another version", [&] { return ready_from("wrong_version.exe"); }, "check_failed"},
    };
    for (const auto& c : cases) {
        opened_.clear();
        fs::remove(dir_ / "notes" / std::string(updater::failure_file));
        const auto ready = c.make();
        run(ready, Worker::confirms);
        if (worker_.joinable()) worker_.join();
        EXPECT_EQ(failure(), (updater::Failure{"1.0.13", c.reason})) << c.name;
        EXPECT_FALSE(note_exists(updater::attempt_file)) << c.name;
        EXPECT_FALSE(shared_.ready.lock()->has_value()) << c.name;
        EXPECT_EQ(opened_, std::vector<std::string>{"https://example.invalid/download"}) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "arguments.txt")) << c.name;
    }
}

// The launch through ShellExecuteExW, after what a test wants done at that moment.
std::function<void()> at_launch;
int launch_after(void* info) {
    if (at_launch) at_launch();
    return ShellExecuteExW(static_cast<SHELLEXECUTEINFOW*>(info));
}

TEST_F(Install, AnInstallerFolderChangedBeforeOrDuringTheLaunchIsRefused) {
    // Someone renames a folder above the checked file and puts another installer where the
    // checked one was, or puts something beside it in the download's own folder, where the
    // installer would load a DLL from. Done before the lock, the last check finds it; done
    // after, the system refuses it (the folders are held, and on Windows the lock keeps every
    // process of the user out) or the last check finds it; done at the launch, after the last
    // check, only the system's refusal is left, so the change must not be possible.
    enum class When { before_the_lock, at_the_last_check, at_the_launch };
    const auto swap = [&](const fs::path& moved, const fs::path& folder) {
        std::error_code error;
        fs::rename(moved, dir_ / "away", error);
        if (error) return false;
        fs::create_directories(folder);
        ready_from("other_publisher.exe", folder);
        return true;
    };
    const auto plant_dll = [&](const fs::path& folder) {
        std::error_code error;
        fs::copy_file(fixtures / "other_publisher.exe", folder / "version.dll", error);
        return !error && fs::exists(folder / "version.dll");
    };
    const struct {
        const char* name;
        When when;
        std::function<bool(const fs::path& folder)> change;  // true when the change was made
    } cases[] = {
        {"a_dll_planted_before_the_lock", When::before_the_lock, plant_dll},
        {"its_folder_renamed", When::at_the_last_check, [&](const fs::path& folder) { return swap(folder, folder); }},
        {"the_updates_folder_renamed", When::at_the_last_check,
         [&](const fs::path& folder) { return swap(folder.parent_path(), folder); }},
        {"a_dll_planted_beside_it", When::at_the_last_check, plant_dll},
        {"a_folder_planted_beside_it", When::at_the_last_check,
         [&](const fs::path& folder) {
             std::error_code error;
             return fs::create_directory(folder / "Pixelshroud-Setup-1.0.13.exe.local", error);
         }},
        {"its_folder_renamed_at_the_launch", When::at_the_launch,
         [&](const fs::path& folder) { return swap(folder, folder); }},
        {"the_updates_folder_renamed_at_the_launch", When::at_the_launch,
         [&](const fs::path& folder) { return swap(folder.parent_path(), folder); }},
    };
    for (const auto& c : cases) {
        release(dir_ / "outer");
        release(dir_ / "away");
        fs::remove_all(dir_ / "outer");
        fs::remove_all(dir_ / "away");
        fs::remove(dir_ / "arguments.txt");
        fs::remove(dir_ / "notes" / std::string(updater::failure_file));
        fs::create_directories(dir_ / "outer");
        const auto ready = ready_in_own("signed.exe", dir_ / "outer");
        const fs::path own_folder = ready.path.parent_path();
        const fs::path* own = &own_folder;
        bool changed = false;
        const auto checks = hooks_.verify;
        if (c.when == When::before_the_lock) changed = c.change(*own);
        if (c.when == When::at_the_last_check) {
            hooks_.verify = [&, checks](const updater::Ready& checked) {
                const core::Status verified = checks(checked);
                changed = c.change(*own);
                return verified;
            };
        }
        if (c.when == When::at_the_launch) {
            at_launch = [&] { changed = c.change(*own); };
            hooks_.shell_execute = &launch_after;
        }
        run(ready, Worker::confirms);
        if (worker_.joinable()) worker_.join();
        hooks_.verify = checks;
        hooks_.shell_execute = nullptr;
        at_launch = nullptr;
        {
            std::lock_guard lock(updater::HELD.mutex);  // let the launched file go before the next case
            if (updater::HELD.handle) CloseHandle(static_cast<HANDLE>(*updater::HELD.handle));
            updater::HELD.handle.reset();
        }
        if (c.when == When::at_the_launch) {
            EXPECT_FALSE(changed) << c.name << ": nothing checks after the launch";
        }
        if (changed) {
            EXPECT_EQ(failure(), (updater::Failure{"1.0.13", "path_refused"})) << c.name;
            EXPECT_FALSE(fs::exists(dir_ / "arguments.txt")) << c.name << ": an installer ran";
            EXPECT_FALSE(note_exists(updater::attempt_file)) << c.name;
        } else {
            EXPECT_EQ(read_file(dir_ / "arguments.txt"), "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART") << c.name;
        }
    }
}

TEST_F(Install, TheInstallersFolderIsLockedUntilTheInstallerEndsAndThenGivenBack) {
    const auto ready = ready_from("signed.exe");
    const fs::path folder = ready.path.parent_path();
    const auto before = testing_support::read_access(folder);
    ASSERT_TRUE(before.read);
    const bool kept = testing_support::keeps_access_lists(dir_ / "probe");
    // The lock the updater asks for, on the installer's own folder, before its last check.
    std::optional<std::string> locked_folder;
    hooks_.lock_folder = [&](void* handle) {
        wchar_t name[1024];
        const DWORD length = GetFinalPathNameByHandleW(static_cast<HANDLE>(handle), name, 1024, 0);
        locked_folder = core::narrow(std::wstring_view(name, length < 1024 ? length : 0));
        return paths::lock_folder(handle);
    };
    testing_support::AccessList during;
    at_launch = [&] { during = testing_support::read_access(folder); };
    hooks_.shell_execute = &launch_after;
    run(ready, Worker::confirms);
    at_launch = nullptr;
    EXPECT_EQ(read_file(dir_ / "arguments.txt"), "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART");
    ASSERT_TRUE(locked_folder);
    EXPECT_TRUE(locked_folder->ends_with(core::path_text(folder.filename()))) << *locked_folder;
    ASSERT_TRUE(during.read);
    // Where access lists are not kept (Wine, which shows its own list made from the folder's
    // Unix mode, whatever it was given), the list set is checked in the paths tests.
    if (kept) {
        // Where access lists are kept (Windows), the one in force during the launch is the lock:
        // the user and the folder's owner may read, run and delete, nothing else.
        EXPECT_TRUE(during.is_protected) << during.text();
        for (const auto& entry : during.entries) {
            if (entry.sid == testing_support::user_sid() || entry.sid == "S-1-3-4") {
                EXPECT_EQ(entry.mask, 0x1300a9u) << during.text();
            }
        }
    }
    // Given back once the installer has ended, so a second attempt can lock it again.
    const auto after = testing_support::read_access(folder);
    EXPECT_EQ(after.entries, before.entries) << after.text() << " / before: " << before.text();
}

TEST_F(Install, AFolderThatCannotBeLockedIsNotLaunched) {
    hooks_.lock_folder = [](void*) -> core::Result<paths::FolderAccess> {
        return core::fail(core::Error::windows("SetSecurityInfo", ERROR_ACCESS_DENIED));
    };
    const auto ready = ready_from("signed.exe");
    run(ready, Worker::confirms);
    EXPECT_EQ(failure(), (updater::Failure{"1.0.13", "not_held"}));
    EXPECT_FALSE(fs::exists(dir_ / "arguments.txt"));
    EXPECT_FALSE(note_exists(updater::attempt_file));
    EXPECT_FALSE(shared_.ready.lock()->has_value());
    EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(Install, OnlyAFolderThisRunMadeSealedAndHoldsIsLaunchedFrom) {
    // Whatever its name: the updates folder itself, a folder named like an update folder that
    // anything else made, one put in the place of the folder made, or the folder made before it
    // was sealed.
    const struct {
        const char* name;
        std::function<updater::Ready()> make;
    } cases[] = {
        {"the updates folder", [&] { return ready_from("signed.exe", dir_ / "updates"); }},
        {"a folder made elsewhere",
         [&] {
             fs::create_directories(dir_ / "updates" / "00112233445566778899aabbccddeeff");
             return ready_from("signed.exe", dir_ / "updates" / "00112233445566778899aabbccddeeff");
         }},
        {"a folder of the same name in its place",
         [&] {
             auto ready = ready_from("signed.exe");
             const fs::path folder = ready.path.parent_path();
             updater::release_update_folder(folder);  // as a restart would let it go
             fs::rename(folder, dir_ / "away");
             fs::create_directories(folder);
             return ready_from("signed.exe", folder);
         }},
        {"a folder never sealed",
         [&] {
             const auto own = updater::create_update_folder(dir_ / "updates");
             return ready_from("signed.exe", own.value_or(dir_ / "none"));
         }},
    };
    for (const auto& c : cases) {
        fs::remove(dir_ / "notes" / std::string(updater::failure_file));
        run(c.make(), Worker::confirms);
        if (worker_.joinable()) worker_.join();
        EXPECT_EQ(failure(), (updater::Failure{"1.0.13", "path_refused"})) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "arguments.txt")) << c.name;
    }
}

TEST_F(Install, TheErrorExitKeepsAnotherReadyInstaller) {
    const auto ready = ready_from("unsigned.exe");
    auto newer = ready;
    newer.version = "1.0.14";
    newer.path = dir_ / "updates" / "Pixelshroud-Setup-1.0.14.exe";
    // The ready slot already names another installer when the check refuses this one.
    hooks_.verify = [&](const updater::Ready&) {
        *shared_.ready.lock() = newer;
        return core::Status(core::fail("the installer is signed, but not by us"));
    };
    run(ready, Worker::confirms);
    EXPECT_EQ(*shared_.ready.lock(), newer);
    EXPECT_EQ(failure(), (updater::Failure{"1.0.13", "check_failed"}));
}

int bad_format(void*) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
}

TEST_F(Install, AnInstallerThatDoesNotStartWithdrawsTheNotes) {
    testers_ = true;
    hooks_.shell_execute = &bad_format;
    const auto ready = ready_from("signed.exe");
    run(ready, Worker::confirms);
    EXPECT_EQ(failure(), (updater::Failure{"1.0.13", "setup_did_not_start"}));
    EXPECT_FALSE(note_exists(updater::attempt_file));
    EXPECT_FALSE(note_exists(updater::through_file));
    EXPECT_FALSE(shared_.ready.lock()->has_value());
    EXPECT_EQ(opened_.size(), 1u);
    std::lock_guard lock(updater::HELD.mutex);
    EXPECT_FALSE(updater::HELD.handle.has_value());
    // The handle was closed: the file can be changed again.
    EXPECT_TRUE(DeleteFileW(ready.path.c_str()));
}

}  // namespace
