// Hostile answers and disks against the program's own update services, under Wine, with the
// local HTTPS update service standing in for whoever can answer for the service's host: each
// attack ends as an unreadable check or a failed download that changes nothing it should not.
#include <gtest/gtest.h>

#include <filesystem>

#include "deployment/values.hpp"
#include "hash/sha256.hpp"
#include "net/net.hpp"
#include "support/bounded.hpp"
#include "support/temp_dir.hpp"
#include "support/update_service.hpp"
#include "update/download/transport_win.hpp"
#include "update/worker.hpp"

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

TEST_F(HostileService, AnOlderOfferAfterANewerOneIsRefused) {
    Hostile rig;
    ASSERT_EQ(rig.check_at("/api/check/newer").kind, Found::Kind::Available);
    EXPECT_EQ(rig.check_at("/api/check/older"), Found::unreadable());
    EXPECT_EQ(rig.shared->offer.get()->version, "1.0.14");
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

// Downloads of a generated blob through the real transfer.
class HostileDownload : public HostileService {
  protected:
    static constexpr std::size_t size = 300000;
    std::string url() const {
        return testing_support::service_address("https://localhost:{p}/blob/300000", testing_support::service_ports());
    }
    std::string sha256() const {
        auto sha = hash::Sha256::create();
        EXPECT_TRUE(sha && sha->update(testing_support::service_blob(size)));
        return *std::move(*sha).finish();
    }
    testing_support::TempDir dir_;
    fs::path installer_ = dir_ / "Pixelshroud-Setup-1.0.13.exe";
    fs::path partial_ = partial_path(installer_);
};

TEST_F(HostileDownload, APartialFileLeftByAKilledDownloadIsNeverUsed) {
    // What a download killed half-way leaves: the first bytes, under the partial file's name.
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

}  // namespace
}  // namespace update
