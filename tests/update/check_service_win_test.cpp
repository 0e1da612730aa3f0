// Checks through the real HTTPS client against the local update service, with the built-in
// (test build) answer key: only a signed, unaltered answer from the expected host counts.
#include <gtest/gtest.h>

#include "deployment/values.hpp"
#include "support/temp_dir.hpp"
#include "support/update_service.hpp"
#include "update/worker.hpp"

namespace update {
namespace {

// The table pairs paths of the local service with what one check must leave in the worker's found
// and pinned. Each row gets its own folder, shared state and Worker, so no offer or pin carries
// over to the next.
TEST(CheckService, OnlyAProvenAnswerFromTheServiceIsRead) {
    const auto ports = testing_support::service_ports();
    ASSERT_NE(ports.pinned, 0) << "run beside the local update service";
    const struct {
        const char* name;
        const char* address;
        Found::Kind kind;
        // Three states matter. The altered, unsigned, 503 and redirect rows still record a pin,
        // because an answer did arrive; the rows with another host name or an untrusted root leave
        // it empty, because no connection was accepted.
        std::optional<bool> pinned;
    } cases[] = {
        {"signed_offer", "https://localhost:{p}/api/check/offer", Found::Kind::Available, true},
        {"unpinned_server", "https://localhost:{u}/api/check/offer", Found::Kind::Available, false},
        {"signed_older", "https://localhost:{p}/api/check/older", Found::Kind::NoNewer, true},
        {"altered", "https://localhost:{p}/api/check/tampered", Found::Kind::Unreadable, true},
        {"unsigned", "https://localhost:{p}/api/check/unsigned", Found::Kind::Unreadable, true},
        {"status_503", "https://localhost:{p}/api/check/busy", Found::Kind::Unreadable, true},
        {"redirect", "https://localhost:{p}/redirect", Found::Kind::Unreadable, true},
        {"other_host_name", "https://127.0.0.1:{p}/api/check/offer", Found::Kind::Unreadable, std::nullopt},
        {"untrusted_root", "https://localhost:{s}/api/check/offer", Found::Kind::Unreadable, std::nullopt},
    };
    for (const auto& c : cases) {
        testing_support::TempDir dir;
        auto shared = std::make_shared<engine::Shared>(settings::Settings{}, dir / "models");
        Services services = program_services();
        // Replaces the real download, so the two rows that end in Available fetch no installer. An
        // empty result stands for a run without a failure time.
        services.download = [](DownloadTask) -> std::optional<engine::Instant> { return {}; };
        services.check_address = testing_support::service_address(c.address, ports);
        services.notes_dir = dir.path();
        services.updates_dir = dir / "updates";
        services.channel = [] { return Channel::Default; };
        auto [tx, rx] = core::channel<Command>();
        Worker worker(shared, std::move(rx), std::nullopt, std::move(services));
        worker.check();
        EXPECT_EQ(worker.found.kind, c.kind) << c.name;
        EXPECT_EQ(worker.pinned, c.pinned) << c.name;
        if (c.kind == Found::Kind::Available) {
            // ASSERT rather than EXPECT, since the next line dereferences the offer.
            ASSERT_TRUE(shared->offer.get()) << c.name;
            EXPECT_EQ(shared->offer.get()->notes, "Fixes") << c.name;
        }
    }
}

}  // namespace
}  // namespace update
