// The update button's label and state over the update records of a real engine state.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "engine/engine.hpp"
#include "engine/shared.hpp"
#include "support/gate.hpp"
#include "ui/app.hpp"
#include "ui/site.hpp"
#include "updater/install/install.hpp"

namespace {

// Only the version and the page matter to these tests; the installer's fields are fixed fillers.
update::Available offer(std::string version, std::string page = "https://pixelshroud.example/get") {
    return {std::move(version), "", std::move(page), update::Installer{"https://dl/x.exe", std::string(64, 'a'), 10}};
}

// Repeats the address, the 64 letters and the size of the offer's installer, so the version is the
// only thing by which a ready installer and an offer can disagree.
updater::Ready ready(std::string version) {
    return {std::move(version), "Pixelshroud-Setup.exe", "https://dl/x.exe", std::string(64, 'a'), 10};
}

// Running and finished both leave a live thread in the slot; they differ only in the finished flag
// that is stored beside it.
enum class Updater { none, running, finished };

TEST(UpdateButton, StatesFollowTheRecords) {
    struct Case {
        const char* name;
        std::optional<std::string> offered;
        std::optional<std::string> ready;
        Updater updater;
        bool setup_running;
        bool download_active;
        bool downloading;
        std::string label;
        bool enabled;
    };
    // The rows fix which record wins. A running updater comes before a ready installer, and
    // writing a download before merely having started one. A ready installer counts only for the
    // offered version: 1.0.13 ready under an offer of 1.0.14 reads "Update". A finished updater
    // counts as none, even with the setup flag still set.
    const Case cases[] = {
        {"offer only", "1.0.13", {}, Updater::none, false, false, false, "Update", true},
        {"download started", "1.0.13", {}, Updater::none, false, true, false, "Checking...", false},
        {"download writing", "1.0.13", {}, Updater::none, false, true, true, "Downloading...", false},
        {"installer ready", "1.0.13", "1.0.13", Updater::none, false, false, false, "Restart to install", true},
        {"ready for an older offer", "1.0.14", "1.0.13", Updater::none, false, false, false, "Update", true},
        {"ready for an older offer, downloading", "1.0.14", "1.0.13", Updater::none, false, true, true,
         "Downloading...", false},
        {"ready without offer", {}, "1.0.13", Updater::none, false, false, false, "Update", true},
        {"updater confirming", "1.0.13", "1.0.13", Updater::running, false, false, false, "Checking...", false},
        {"installer running", "1.0.13", "1.0.13", Updater::running, true, false, false, "Installing...", false},
        {"finished updater kept", "1.0.13", "1.0.13", Updater::finished, true, false, false, "Restart to install",
         true},
    };
    for (const Case& c : cases) {
        // Fresh state for each row, because the records set below are never cleared one by one.
        auto shared = std::make_shared<engine::Shared>(settings::Settings{}, "no-models");
        auto engine = engine::Engine::create(shared);
        if (c.offered) shared->offer.set(offer(*c.offered));
        if (c.ready) shared->ready.set(ready(*c.ready));
        shared->download_active = c.download_active;
        shared->downloading = c.downloading;
        updater::SETUP_RUNNING = c.setup_running;
        // Declared before the thread that captures it by reference and joined to before it goes
        // out of scope, so the thread never waits on a dead gate.
        testing_support::Gate release;
        if (c.updater != Updater::none) {
            engine::UpdaterThread t;
            t.thread = std::thread([&release] { release.wait(); });
            // Set by hand while the thread is still blocked, which shows that the button goes by
            // the flag and not by the thread's real end. It has to happen before the move below.
            t.finished->store(c.updater == Updater::finished);
            shared->updater.set(std::move(t));
        }
        // "Update" is the caller's own wording, returned when no record calls for another label.
        const auto [label, enabled] = ui::App::update_button(*engine, "Update");
        EXPECT_EQ(label, c.label) << c.name;
        EXPECT_EQ(enabled, c.enabled) << c.name;
        // Must come before the join, which would otherwise wait forever for a thread held at the
        // gate.
        release.open();
        // Destroying a std::thread that was not joined ends the program, so the slot is emptied of
        // work here. Holding the lock during the join is fine, as the thread waits on nothing but
        // the gate. Rows without an updater find the slot empty.
        if (auto slot = shared->updater.lock(); *slot) (*slot)->thread.join();
        updater::SETUP_RUNNING = false;
    }
}

TEST(UpdateButton, InstallerOnlyForTheOfferedVersion) {
    auto shared = std::make_shared<engine::Shared>(settings::Settings{}, "no-models");
    auto engine = engine::Engine::create(shared);
    // The ready record stays the same through the whole test; only the offer changes, so each
    // answer below comes from comparing the two versions.
    shared->ready.set(ready("1.0.13"));
    EXPECT_FALSE(ui::App::installer_ready(*engine)) << "no offer";
    shared->offer.set(offer("1.0.13"));
    ASSERT_TRUE(ui::App::installer_ready(*engine));
    EXPECT_EQ(ui::App::installer_ready(*engine)->version, "1.0.13");
    shared->offer.set(offer("1.0.14"));
    EXPECT_FALSE(ui::App::installer_ready(*engine)) << "the offer moved on";
}

TEST(UpdateButton, DownloadPageIsTheOffersOrTheSites) {
    auto shared = std::make_shared<engine::Shared>(settings::Settings{}, "no-models");
    auto engine = engine::Engine::create(shared);
    // Without an offer the site's general download page is the fallback; an offer's own page
    // replaces it as soon as one is set.
    EXPECT_EQ(ui::App::download_page(*engine), "https://pixelshroud.example/download");
    shared->offer.set(offer("1.0.13", "https://pixelshroud.example/get-1.0.13"));
    EXPECT_EQ(ui::App::download_page(*engine), "https://pixelshroud.example/get-1.0.13");
}

TEST(VersionLabel, NamesTheTestersChannel) {
    EXPECT_EQ(ui::version_label(false), "v1.0.12");
    EXPECT_EQ(ui::version_label(true), "v1.0.12 · testers");
    // The query carries the bare number, without the "v" and the channel that the label adds.
    EXPECT_EQ(ui::support_page(), "https://pixelshroud.example/support?version=1.0.12");
}

}  // namespace
