// The download's transfer on WinHTTP against the local update service: a whole installer
// arrives under its name through the partial file, and every hostile server or address is
// refused with the step that failed, leaving neither the partial file nor an installer; one
// that drips the TLS handshake, the headers or the body, at the download's limits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "hash/sha256.hpp"
#include "support/bounded.hpp"
#include "support/temp_dir.hpp"
#include "support/update_service.hpp"
#include "update/download/download.hpp"
#include "update/download/transport_win.hpp"
#include "updater/folder.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using testing_support::service_address;

std::string sha256_of(std::string_view bytes) {
    auto sha = hash::Sha256::create();
    EXPECT_TRUE(sha);
    EXPECT_TRUE(sha->update(bytes));
    return *std::move(*sha).finish();
}

struct FetchCase {
    const char* name;
    const char* address;
    std::uint64_t offered;
    bool wrong_sha;
    const char* error;  // the start of the error's text; nullptr: the transfer succeeds
    update::DownloadLimits limits = {};
    bool any_step = false;  // `error` is the innermost message, whichever step ended
};

class Fetch : public testing::TestWithParam<FetchCase> {
  protected:
    void SetUp() override {
        ports_ = testing_support::service_ports();
        ASSERT_NE(ports_.pinned, 0) << "run this program through tests/support/update_service.py";
    }
    testing_support::ServicePorts ports_;
    testing_support::TempDir dir_;
};

TEST_P(Fetch, KeepsOnlyTheWholeOfferedFile) {
    const FetchCase& c = GetParam();
    const fs::path installer = dir_ / "Pixelshroud-Setup-1.0.13.exe";
    const fs::path partial = update::partial_path(installer);
    const std::string blob = testing_support::service_blob(c.offered);
    const std::string sha = c.wrong_sha ? std::string(64, '0') : sha256_of(blob);
    core::Status fetched;
    update::DownloadTransport transport = update::windows_transport();
    transport.limits = c.limits;
    testing_support::within(
        "fetch",
        [&] { fetched = update::fetch(service_address(c.address, ports_), sha, c.offered, partial, installer, transport); },
        std::chrono::seconds(60));
    EXPECT_FALSE(fs::exists(partial));
    if (c.error == nullptr) {
        ASSERT_TRUE(fetched) << fetched.error().text();
        EXPECT_TRUE(testing_support::read_file(installer) == blob);
        return;
    }
    ASSERT_FALSE(fetched);
    if (c.any_step) {
        EXPECT_EQ(fetched.error().root(), c.error) << fetched.error().text();
    } else {
        EXPECT_TRUE(fetched.error().text().starts_with(c.error)) << fetched.error().text();
    }
    EXPECT_FALSE(fs::exists(installer));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fetch,
    testing::Values(
        FetchCase{"whole", "https://localhost:{p}/blob/300000", 300000, false, nullptr},
        FetchCase{"one_byte_more", "https://localhost:{p}/blob/300001", 300000, false,
                  "the download is larger than expected"},
        FetchCase{"ended_early", "https://localhost:{p}/blob/1000", 300000, false,
                  "the download is 1000 bytes, not the 300000 expected"},
        FetchCase{"wrong_sha256", "https://localhost:{p}/blob/300000", 300000, true,
                  "the download does not match its SHA-256"},
        FetchCase{"redirect", "https://localhost:{p}/redirect", 100, false, "the download server answered 302"},
        FetchCase{"missing", "https://localhost:{p}/status/404", 100, false, "the download server answered 404"},
        FetchCase{"http_address", "http://localhost:{p}/blob/100", 100, false, "only https addresses are allowed"},
        FetchCase{"host_not_in_certificate", "https://127.0.0.1:{p}/blob/100", 100, false, "could not send the request"},
        FetchCase{"untrusted_root", "https://localhost:{s}/blob/100", 100, false, "could not send the request"},
        FetchCase{"drip_then_silence", "https://localhost:{p}/drip", 100000, false, "the download broke off"},
        FetchCase{"never_answers", "https://localhost:{p}/never", 100, false, "no answer from the download server"},
        // A byte now and then keeps every time-out of the system's at bay: the limits end them,
        // counted from the start, and a read still waiting gives up at the transfer's.
        FetchCase{"handshake_drip", "https://localhost:{d}/blob/100", 100, false,
                  "could not send the request: the server took longer than 3 seconds to answer", {seconds(3)}},
        // Which step waits for a GET's headers is WinHTTP's affair: Wine waits within the send.
        FetchCase{"header_drip", "https://localhost:{p}/drip-headers", 100, false,
                  "the server took longer than 3 seconds to answer", {seconds(3)}, true},
        FetchCase{"silence_past_the_transfer_limit", "https://localhost:{p}/drip", 100000, false,
                  "the download took longer than 3 seconds", {seconds(60), seconds(3)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole run on the real transfer: a copy an earlier run left in an update folder is neither
// taken nor checked, and the installer is fetched again into a fresh folder and published.
TEST(DownloadRun, ReplacesABrokenCopyAndPublishesTheInstaller) {
    const auto ports = testing_support::service_ports();
    ASSERT_NE(ports.pinned, 0) << "run this program through tests/support/update_service.py";
    testing_support::TempDir dir;
    const std::string blob = testing_support::service_blob(200000);
    const std::string url = service_address("https://localhost:{p}/blob/200000", ports);
    auto shared = std::make_shared<engine::Shared>(settings::Settings{}, dir / "models");
    shared->offer.set(update::Available{"1.0.13", "", "", update::Installer{url, sha256_of(blob), blob.size()}});
    auto last = std::make_shared<update::LastDownload>();
    const fs::path folder = dir / "updates";
    // A broken copy left by an earlier run's download, in an update folder of its own.
    const fs::path broken = folder / "00112233445566778899aabbccddeeff" / "Pixelshroud-Setup-1.0.13.exe";
    fs::create_directories(broken.parent_path());
    testing_support::write_file(broken, "a broken copy");

    int verifications = 0;
    update::DownloadParts parts{update::windows_transport(), folder, [&](const updater::Ready& record) -> core::Status {
                                    ++verifications;
                                    if (record.path == broken) return core::fail("the installer changed size");
                                    EXPECT_EQ(testing_support::read_file(record.path), blob);
                                    return {};
                                }};
    std::optional<update::Instant> result;
    testing_support::within(
        "download", [&] { result = update::download({"1.0.13", {url, sha256_of(blob), blob.size()}, shared, last}, parts); },
        std::chrono::seconds(60));
    EXPECT_FALSE(result.has_value()) << last->get().value_or(nlohmann::json{}).dump();
    EXPECT_EQ(last->get().value_or(nlohmann::json{})["outcome"], "ready");
    EXPECT_EQ(verifications, 1);
    ASSERT_TRUE(shared->ready.get().has_value());
    // The broken copy went with its folder; the installer lies alone in a fresh one.
    EXPECT_FALSE(fs::exists(broken.parent_path()));
    const fs::path ready = shared->ready.get()->path;
    EXPECT_EQ(ready.filename(), "Pixelshroud-Setup-1.0.13.exe");
    EXPECT_EQ(ready.parent_path().parent_path(), folder);
    EXPECT_TRUE(updater::is_update_folder(ready.parent_path().filename().string()));
    std::vector<fs::path> inside;
    for (const auto& entry : fs::directory_iterator(ready.parent_path())) inside.push_back(entry.path());
    EXPECT_EQ(inside, std::vector<fs::path>{ready});
}

}  // namespace
