// A whole update run of the program's own services against the local update service, on the
// test build's service and download addresses: the check finds an offer, the download runs,
// the installer verifies, and the records the update button reads say it is ready.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "authenticode/signer.hpp"
#include "core/env.hpp"
#include "core/strings.hpp"
#include "hash/sha256.hpp"
#include "support/bounded.hpp"
#include "support/certificate_property_win.hpp"
#include "support/temp_dir.hpp"
#include "support/update_service.hpp"
#include "update/start.hpp"
#include "updater/folder.hpp"

namespace update {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;

const fs::path fixtures = PIXELSHROUD_TEST_INSTALLERS;
// Windows' own calls, apart from the certificate property Wine lacks.
const authenticode::Calls calls{nullptr, &testing_support::sha256_property};

TEST(UpdateRun, ACheckDownloadsVerifiesAndReadiesTheOfferedInstaller) {
    ASSERT_NE(testing_support::service_ports().pinned, 0) << "run beside the local update service";
    testing_support::TempDir dir;
    // The program's folders under a local data folder of the test's own.
    core::set_env("LOCALAPPDATA", dir.path().string());
    auto shared = std::make_shared<engine::Shared>(settings::Settings{}, dir / "models");
    const std::string installer = testing_support::read_file(fixtures / "signed.exe");
    auto sha = hash::Sha256::create();
    ASSERT_TRUE(sha && sha->update(installer));
    const std::string sha256 = *std::move(*sha).finish();

    start_update_threads(shared, std::nullopt, program_services(calls));

    // A confirmation runs a check at once, the same check as a routine one.
    auto [tx, rx] = core::channel<Offer>();
    shared->worker_command(Confirm{"1.0.13", sha256, std::move(tx)});
    Offer reply{};
    ASSERT_EQ(rx.recv_for(reply, std::chrono::seconds(60)), core::RecvStatus::received) << "the worker gave no reply";
    EXPECT_EQ(reply, Offer::Confirmed) << "the check did not find the offer";

    const bool ended = eventually(
        [&] { return shared->ready.get().has_value() && !shared->download_active.load(); }, std::chrono::seconds(90));
    ASSERT_TRUE(ended) << "no installer became ready";
    const auto offer = shared->offer.get();
    const auto ready = shared->ready.get();
    ASSERT_TRUE(offer && offer->installer);
    EXPECT_EQ(offer->version, "1.0.13");
    EXPECT_EQ(ready->version, offer->version);
    EXPECT_EQ(ready->sha256, sha256);
    EXPECT_EQ(ready->bytes, installer.size());
    EXPECT_EQ(ready->url, offer->installer->url);
    EXPECT_FALSE(shared->downloading.load());
    // The installer arrives alone, in a fresh folder of its own inside the updates folder.
    const fs::path own = ready->path.parent_path();
    EXPECT_EQ(own.parent_path(), dir / "Pixelshroud" / "updates");
    EXPECT_TRUE(updater::is_update_folder(core::path_text(own.filename()))) << own;
    EXPECT_EQ(ready->path.filename(), "Pixelshroud-Setup-1.0.13.exe");
    EXPECT_EQ(testing_support::read_file(ready->path), installer);
    EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1);

    // Let the worker go, so it stops using the folder before it is removed.
    shared->worker_sender.set(std::nullopt);
    EXPECT_TRUE(eventually([&] { return shared.use_count() == 1; })) << "the worker did not end";
}

}  // namespace
}  // namespace update
