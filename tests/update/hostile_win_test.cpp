// Hostile answers, disks, kills and folders against the program's own update services, under
// Wine, with the local HTTPS update service standing in for whoever can answer for the
// service's host: each attack ends as an unreadable check, a failed download or a refused
// launch, and changes nothing it should not.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <thread>

#include "core/env.hpp"
#include "core/strings.hpp"
#include "deployment/values.hpp"
#include "hash/sha256.hpp"
#include "net/net.hpp"
#include "support/bounded.hpp"
#include "support/certificate_property_win.hpp"
#include "support/program_win.hpp"
#include "support/root_store_win.hpp"
#include "support/temp_dir.hpp"
#include "support/update_service.hpp"
#include "update/download/transport_win.hpp"
#include "update/worker.hpp"
#include "updater/folder.hpp"
#include "updater/install/install.hpp"
#include "updater/notes.hpp"
#include "updater/verify/verify.hpp"

namespace update {
namespace {

namespace fs = std::filesystem;

// The check's deadline in these tests; the program's own is net::whole_exchange.
constexpr std::chrono::seconds short_deadline{3};

// One worker on the program's services, its folders in a temporary directory and its checks
// posted to one of the service's answers.
struct Hostile {
    Hostile() {
        ports = testing_support::service_ports();
        shared = std::make_shared<engine::Shared>(settings::Settings{}, dir / "models");
        fs::create_directories(updates());
        Services services = program_services();
        services.post = [](std::string_view address, std::string_view body) {
            return net::post_json(address, body, short_deadline);
        };
        services.download = [](DownloadTask) -> std::optional<engine::Instant> { return {}; };
        services.notes_dir = dir.path();
        services.updates_dir = updates();
        services.channel = [] { return Channel::Default; };
        auto [sender, receiver] = core::channel<Command>();
        tx = std::move(sender);
        worker = std::make_unique<Worker>(shared, std::move(receiver), std::nullopt, std::move(services));
    }
    fs::path updates() const { return dir / "updates"; }
    Found check_at(std::string_view path) {
        worker->services.check_address = testing_support::service_address("https://localhost:{p}", ports) + std::string(path);
        testing_support::within("the check", [&] { worker->check(); }, std::chrono::seconds(40));
        return worker->found;
    }

    testing_support::ServicePorts ports;
    testing_support::TempDir dir;
    std::shared_ptr<engine::Shared> shared;
    std::optional<core::Sender<Command>> tx;
    std::unique_ptr<Worker> worker;
};

// Lets go of the update folders the download made, so the test's folder can be removed.
void release_folders(const fs::path& updates) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(updates, error)) updater::release_update_folder(entry.path());
}

class HostileService : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(testing_support::service_ports().pinned, 0) << "run beside the local update service"; }
};

TEST_F(HostileService, AReplayedOrForeignAnswerIsUnreadableAndClearsNothing) {
    Hostile rig;
    ASSERT_EQ(rig.check_at("/api/check/nothing"), Found::no_newer()) << "a fresh answer is read";
    const Available shown{"1.0.13", "", "https://pixelshroud.example/download", std::nullopt};
    const updater::Ready ready{"1.0.13", rig.updates() / "Pixelshroud-Setup-1.0.13.exe", "u", std::string(64, 'a'), 5};
    testing_support::write_file(ready.path, "x");
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"replay_of_an_earlier_answer", "/api/check/replay"},
        {"testers_answer_on_the_default_channel", "/api/check/testers"},
        {"forged_signature", "/api/check/forged"},
    };
    for (const auto& c : cases) {
        rig.shared->offer.set(shown);
        rig.shared->ready.set(ready);
        EXPECT_EQ(rig.check_at(c.path), Found::unreadable()) << c.name;
        EXPECT_EQ(rig.shared->offer.get(), shown) << c.name;
        EXPECT_EQ(rig.shared->ready.get(), ready) << c.name;
        EXPECT_TRUE(fs::exists(ready.path)) << c.name;
    }
}

TEST_F(HostileService, AnOlderOfferAfterANewerOneReplacesIt) {
    // Only the service can sign an answer to a fresh nonce: a lower offer is its own choice,
    // a release taken back.
    Hostile rig;
    ASSERT_EQ(rig.check_at("/api/check/newer").kind, Found::Kind::Available);
    const Found older = rig.check_at("/api/check/older");
    ASSERT_EQ(older.kind, Found::Kind::Available);
    EXPECT_EQ(older.offer->version, "1.0.13");
    EXPECT_EQ(rig.shared->offer.get()->version, "1.0.13");
}

TEST_F(HostileService, TheZeroKeyProvesNoAnswer) {
    Hostile rig;
    rig.worker->services.verify = answer_verifier(std::array<std::uint8_t, 64>{});
    EXPECT_EQ(rig.check_at("/api/check/forged"), Found::unreadable());
    EXPECT_EQ(rig.check_at("/api/check/nothing"), Found::unreadable()) << "not even a genuine answer";
}

TEST_F(HostileService, ADrippingAnswerEndsAtTheDeadlineAndTheNextRoutineCheckRuns) {
    Hostile rig;
    EXPECT_EQ(rig.check_at("/api/check/drip"), Found::unreadable());
    EXPECT_EQ(rig.worker->last_update, (Json{{"outcome", "could_not_ask"}}));
    // The worker's loop goes on: the next routine check, due now, runs and reads its answer.
    rig.worker->services.check_address =
        testing_support::service_address("https://localhost:{p}/api/check/nothing", rig.ports);
    rig.worker->next_check = rig.shared->clock.now();
    testing_support::within("the loop's pass", [&] { ASSERT_TRUE(rig.worker->pass()); }, std::chrono::seconds(40));
    EXPECT_EQ(rig.worker->found, Found::no_newer());
}

TEST_F(HostileService, AConfirmationAskedDuringADrippedHandshakeIsAnsweredAfterTheDeadline) {
    Hostile rig;
    // A listener that speaks no TLS sends its handshake a byte a second: hours for one check.
    rig.worker->services.check_address = testing_support::service_address("https://localhost:{d}/api/check", rig.ports);
    rig.worker->next_check = rig.shared->clock.now();
    auto [reply, answer] = core::channel<Offer>();
    std::optional<Offer> answered;
    testing_support::within(
        "the worker's passes",
        [&] {
            std::thread worker([&] { rig.worker->run(); });
            // Asked once the routine check is under way, as the updater asks whenever it is ready.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            rig.tx->send(Confirm{"1.0.13", std::string(64, 'a'), std::move(reply)});
            answered = answer.recv();
            rig.tx.reset();  // the worker ends after its pass
            worker.join();
        },
        std::chrono::seconds(40));
    EXPECT_EQ(answered, Offer::Unconfirmed);
    EXPECT_EQ(rig.worker->last_update, (Json{{"outcome", "could_not_ask"}}));
}

// updater::verify, or what a test puts in its place.
using InstallerCheck = std::function<core::Status(const updater::Ready&)>;

// One run of the program's download thread into `updates`, of the installer at `url`, while the
// offer names that installer, so that a finished download is published as the ready one. The
// installer the ready slot then holds, if any, and the run's outcome record.
std::pair<std::optional<updater::Ready>, Json> download_offered(const fs::path& updates, const Installer& installer,
                                                                InstallerCheck verify) {
    auto shared = std::make_shared<engine::Shared>(settings::Settings{}, updates / "models");
    shared->offer.set(Available{"1.0.13", "", "https://pixelshroud.example/download", installer});
    auto last = std::make_shared<LastDownload>();
    const DownloadTask task{"1.0.13", installer, shared, last};
    const DownloadParts parts{windows_transport(), updates, std::move(verify)};
    testing_support::within("the download", [&] { (void)download(task, parts); }, std::chrono::seconds(60));
    return {shared->ready.get(), last->get().value_or(Json())};
}

// Downloads of a generated blob through the real transfer.
class HostileDownload : public HostileService {
  protected:
    static constexpr std::size_t size = 300000;
    static testing_support::ServicePorts ports() { return testing_support::service_ports(); }
    static std::string url(std::string_view kind = "blob") {
        return testing_support::service_address(fmt::format("https://localhost:{{p}}/{}/{}", kind, size), ports());
    }
    // The blob is no signed installer: its SHA-256, which the transfer proves, is all there is.
    static core::Status accept(const updater::Ready&) { return {}; }
    std::string sha256() const {
        auto sha = hash::Sha256::create();
        EXPECT_TRUE(sha && sha->update(testing_support::service_blob(size)));
        return *std::move(*sha).finish();
    }
    void TearDown() override {
        release_folders(dir_ / "updates");
        HostileService::TearDown();
    }
    testing_support::TempDir dir_;
    fs::path installer_ = dir_ / "Pixelshroud-Setup-1.0.13.exe";
    fs::path partial_ = partial_path(installer_);
};

TEST_F(HostileDownload, APartialFileAtItsPathIsStartedAfreshNeverContinued) {
    // The first bytes under the partial file's name, as a download killed half-way leaves them.
    testing_support::write_file(partial_, testing_support::service_blob(size / 2));
    core::Status fetched;
    testing_support::within("the download",
                            [&] { fetched = fetch(url(), sha256(), size, partial_, installer_, windows_transport()); },
                            std::chrono::seconds(60));
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_TRUE(testing_support::read_file(installer_) == testing_support::service_blob(size));
    EXPECT_FALSE(fs::exists(partial_));
}

TEST_F(HostileDownload, AFullDiskEndsTheDownloadClearlyAndLeavesNoPartialFile) {
    class FullDisk final : public Sink {
      public:
        core::Status write(std::span<const std::uint8_t>) override {
            return core::fail(core::Error::windows("WriteFile", 112));  // ERROR_DISK_FULL
        }
        core::Status flush() override { return {}; }
        void close() override {}
    };
    DownloadTransport transport = windows_transport();
    transport.create = [real = transport.create](const fs::path& path) -> core::Result<std::unique_ptr<Sink>> {
        auto file = real(path);  // the partial file exists, as a real short write finds it
        if (!file) return file;
        return std::unique_ptr<Sink>(std::make_unique<FullDisk>());
    };
    core::Status fetched;
    testing_support::within("the download",
                            [&] { fetched = fetch(url(), sha256(), size, partial_, installer_, transport); },
                            std::chrono::seconds(60));
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().text().starts_with("could not write the download: WriteFile")) << fetched.error().text();
    EXPECT_FALSE(fs::exists(partial_));
    EXPECT_FALSE(fs::exists(installer_));
}

// A partial file of a download in a program that was killed: the first buffers of the blob,
// inside one of the update folders.
fs::path killed_partial(const fs::path& updates) {
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(updates, error)) {
        const fs::path partial = installer_path(folder.path(), "1.0.13");  // written in place
        if (fs::file_size(partial, error) >= transfer_buffer_size) return partial;
    }
    return {};
}

// Run in a child process by the next test, which kills it half-way.
TEST_F(HostileDownload, DISABLED_DownloadsUntilKilled) {
    const std::optional<std::string> updates = core::get_env("PIXELSHROUD_HOSTILE_UPDATES");
    ASSERT_TRUE(updates);
    (void)download_offered(core::path_from(*updates), {url("stall"), sha256(), size}, accept);
    FAIL() << "the download ended before it was killed";
}

TEST_F(HostileDownload, AProgramKilledMidDownloadLeavesNothingItsNextStartUses) {
    const fs::path updates = dir_ / "updates";
    fs::create_directories(updates);
    wchar_t exe[4096];
    const DWORD length = GetModuleFileNameW(nullptr, exe, 4096);
    fs::path partial;  // the killed download's, found before the kill
    {
        // The child's output is its own (see launch): one living on after its kill must hold
        // neither this program's output nor, through it, ctest.
        testing_support::Running child;
        ASSERT_EQ(testing_support::launch(child, std::wstring(exe, length), dir_.path().wstring(),
                                          L"--gtest_also_run_disabled_tests --gtest_filter=*DownloadsUntilKilled",
                                          {{L"PIXELSHROUD_HOSTILE_UPDATES", updates.wstring()},
                                           // the killed child's own folders go with this test's
                                           {L"PIXELSHROUD_TEST_TMP", (dir_ / "child").wstring()}},
                                          true),
                  0u);
        ASSERT_TRUE(testing_support::eventually([&] { return !(partial = killed_partial(updates)).empty(); },
                                                std::chrono::seconds(60)))
            << "the child's download wrote nothing; exit code " << child.exit_code(std::chrono::milliseconds(0)).value_or(259)
            << "; it said:\n"
            << child.said();
        ASSERT_TRUE(TerminateProcess(child.info.hProcess, 9));
        ASSERT_TRUE(child.exit_code());
    }
    // Under Wine the killed child may live on in its blocked read with its partial file open,
    // and this test's folder is not removed while it does (remove_all goes round until the
    // file is closed): the service lets its stall go, so that read ends now instead of when the
    // service stops after this program.
    const std::string release = testing_support::service_address("https://localhost:{p}/release", ports());
    std::optional<core::Result<net::Response>> released;
    testing_support::within("the release", [&] { released = net::post_json(release, ""); });
    ASSERT_TRUE(*released && (*released)->status == 200) << (*released ? (*released)->body : released->error().text());

    // Whether the killed download's file stays is the system's affair: under Wine a killed
    // process's thread may still end its blocked read, fail and remove its own file after the
    // process has been reported gone, so nothing below depends on it.
    //
    // The restarted program's first download may run before its start-up pruning: it goes into
    // a fresh folder and never takes up the killed one's bytes.
    const auto [ready, outcome] = download_offered(updates, {url(), sha256(), size}, accept);
    ASSERT_TRUE(ready) << outcome.dump();
    EXPECT_EQ(outcome["outcome"], "ready");
    EXPECT_NE(ready->path.parent_path(), partial.parent_path());
    EXPECT_TRUE(testing_support::read_file(ready->path) == testing_support::service_blob(size));

    // The pruning then takes the killed download's folder and keeps the new installer.
    const std::atomic<bool> download_active{false};
    updater::prune_at_start(updates, download_active);
    EXPECT_FALSE(fs::exists(partial.parent_path()));
    EXPECT_TRUE(fs::exists(ready->path));
}

// A signed installer downloaded and verified by the program, then changed on the disk between
// its last check and its launch.
class HostileLaunch : public HostileService {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(testing_support::trust_root(fs::path(PIXELSHROUD_TEST_PKI) / "root.der"), ""); }
    void SetUp() override {
        HostileService::SetUp();
        fs::create_directories(dir_ / "notes");
        SetEnvironmentVariableW(L"PIXELSHROUD_TEST_INSTALLER_LOG", (dir_ / "arguments.txt").c_str());
        SetEnvironmentVariableW(L"PIXELSHROUD_TEST_INSTALLER_EXIT", L"0");
    }
    void TearDown() override {
        let_go();
        release_folders(dir_ / "updates");
    }
    // The launched installer stays held; let its folder go.
    static void let_go() {
        std::lock_guard lock(updater::HELD.mutex);
        if (updater::HELD.handle) CloseHandle(static_cast<HANDLE>(*updater::HELD.handle));
        updater::HELD.handle.reset();
    }
    static core::Status verify(const updater::Ready& ready) {
        return updater::verify(ready, {nullptr, &testing_support::sha256_property});
    }
    // The updater thread on `ready`, the worker confirming the offer at once and `change` made
    // just after the updater's own last check; whether the change could be made.
    bool launch_changed(const updater::Ready& ready, const std::function<bool()>& change) {
        engine::Shared shared(settings::Settings{}, dir_ / "models");
        shared.ready.set(ready);
        auto [commands, inbox] = core::channel<Command>();
        shared.worker_sender.set(commands);
        std::thread worker([inbox = std::move(inbox)]() mutable {
            if (auto command = inbox.recv()) std::get<Confirm>(*command).reply.send(Offer::Confirmed);
        });
        bool changed = false;
        updater::Hooks hooks;
        hooks.notes_dir = dir_ / "notes";
        hooks.testers = [] { return false; };
        hooks.verify = [&](const updater::Ready& checked) {
            const core::Status verified = verify(checked);
            changed = change();
            return verified;
        };
        testing_support::within("the updater", [&] {
            updater::start(ready, shared, [] { return std::string("https://example.invalid/download"); }, hooks);
        });
        shared.worker_sender.set(std::nullopt);
        worker.join();
        let_go();
        return changed;
    }
    testing_support::TempDir dir_;
};

TEST_F(HostileLaunch, SomethingPutBesideTheDownloadedInstallerOrItsFolderMovedStopsTheLaunch) {
    const std::string bytes = testing_support::read_file(fs::path(PIXELSHROUD_TEST_INSTALLERS) / "signed.exe");
    auto sha = hash::Sha256::create();
    ASSERT_TRUE(sha && sha->update(bytes));
    const Installer installer{testing_support::service_address("https://localhost:{p}/files/signed.exe",
                                                               testing_support::service_ports()),
                              *std::move(*sha).finish(), bytes.size()};
    const fs::path updates = dir_ / "updates";
    fs::create_directories(updates);
    const struct {
        const char* name;
        std::function<bool(const fs::path& folder)> change;  // true when the change was made
    } cases[] = {
        {"a_dll_planted_beside_it",
         [](const fs::path& folder) {
             testing_support::write_file(folder / "version.dll", "MZ");
             return fs::exists(folder / "version.dll");
         }},
        {"its_folder_moved_and_another_installer_put_in_its_place",
         [&](const fs::path& folder) {
             std::error_code error;
             fs::rename(folder, dir_ / "away", error);
             if (error) return false;
             fs::create_directories(folder);
             testing_support::write_file(folder / "Pixelshroud-Setup-1.0.13.exe",
                                         testing_support::read_file(fs::path(PIXELSHROUD_TEST_INSTALLERS) / "other_publisher.exe"));
             return true;
         }},
    };
    for (const auto& c : cases) {
        fs::remove(dir_ / "arguments.txt");
        fs::remove(dir_ / "notes" / std::string(updater::failure_file));
        const auto [ready, outcome] = download_offered(updates, installer, verify);
        ASSERT_TRUE(ready) << c.name << ": " << outcome.dump();
        const fs::path folder = ready->path.parent_path();
        ASSERT_TRUE(updater::is_update_folder(core::path_text(folder.filename()))) << c.name;
        if (launch_changed(*ready, [&] { return c.change(folder); })) {
            EXPECT_EQ(updater::read_failure(dir_ / "notes" / std::string(updater::failure_file)),
                      (updater::Failure{"1.0.13", "path_refused"}))
                << c.name;
            EXPECT_FALSE(fs::exists(dir_ / "arguments.txt")) << c.name << ": an installer ran";
        } else {
            // The system refused the change: the checked installer ran, alone in its folder.
            EXPECT_EQ(testing_support::read_file(dir_ / "arguments.txt"), "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART")
                << c.name;
        }
        updater::release_update_folder(folder);
        fs::remove_all(folder);
        fs::remove_all(dir_ / "away");
    }
}

}  // namespace
}  // namespace update
