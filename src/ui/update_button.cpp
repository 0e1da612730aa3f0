// The update button over the update records the engine's shared state keeps: what it says,
// whether it can be pressed, and what pressing it starts. It keeps no state of its own.
#include <system_error>
#include <thread>
#include <utility>

#include "ui/app.hpp"
#include "ui/site.hpp"
#include "updater/install/install.hpp"

namespace ui {
namespace {

std::string page_of(engine::Shared& shared) {
    auto offer = shared.offer.lock();
    return *offer ? (*offer)->page : builtin_download_page();
}

// Sets the thread's finished flag however its body ends.
struct MarkFinished {
    std::shared_ptr<std::atomic<bool>> finished;
    std::shared_ptr<engine::Shared> shared;
    ~MarkFinished() {
        finished->store(true);
        // The button's label follows the slots again.
        shared->changed();
    }
};

}  // namespace

std::optional<updater::Ready> App::installer_ready(engine::Engine& engine) {
    engine::Shared& shared = *engine.shared;
    const std::optional<update::Available> offer = shared.offer.get();
    auto ready = shared.ready.lock();
    // An installer of a version that is no longer offered is never used.
    if (!offer || !*ready || (*ready)->version != offer->version) return std::nullopt;
    return **ready;
}

std::pair<std::string, bool> App::update_button(engine::Engine& engine, std::string_view default_label) {
    engine::Shared& shared = *engine.shared;
    bool running = false;
    {
        auto slot = shared.updater.lock();
        running = *slot && !(*slot)->finished->load();
    }
    if (running) return {updater::SETUP_RUNNING.load() ? "Installing..." : "Checking...", false};
    if (installer_ready(engine)) return {"Restart to install", true};
    if (shared.download_active.load()) {
        return {shared.downloading.load() ? "Downloading..." : "Checking...", false};
    }
    return {std::string(default_label), true};
}

void App::start_update() {
    const std::optional<updater::Ready> ready = installer_ready(*engine_);
    const std::string page = page_of(*engine_->shared);
    const auto open_page = [&] {
        if (open_) open_(page, browser_message(page));
    };
    if (!ready || !updater_) {
        open_page();
        return;
    }
    std::shared_ptr<engine::Shared> shared = engine_->shared;
    engine::UpdaterThread started;
    try {
        started.thread = std::thread([body = updater_, ready = *ready, shared, finished = started.finished] {
            const MarkFinished mark{finished, shared};
            body(ready, shared, [shared] { return page_of(*shared); });
        });
    } catch (const std::system_error&) {
        open_page();
        return;
    }
    auto slot = shared->updater.lock();
    // An older thread is let go, not waited for.
    if (*slot && (*slot)->thread.joinable()) (*slot)->thread.detach();
    *slot = std::move(started);
}

std::string App::download_page(engine::Engine& engine) { return page_of(*engine.shared); }

}  // namespace ui
