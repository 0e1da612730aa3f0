// The start of the update threads.
#include "update/start.hpp"

#include <system_error>
#include <utility>

#include "log/panic.hpp"
#include "updater/folder.hpp"
#include "updater/startup.hpp"

namespace update {

void start_update_threads(const std::shared_ptr<engine::Shared>& shared, std::optional<std::string_view> update_stopped,
                          Services services) {
    // The notes come first: the worker reports the installer they name, and the Home page
    // says an update did not finish before the worker can change anything.
    const Channel channel = services.channel ? services.channel() : Channel::Default;
    updater::StartNotes notes = updater::settle_notes(services.notes_dir, update_stopped, channel);
    shared->unfinished_update.set(std::move(notes.unfinished));

    const std::filesystem::path updates = services.updates_dir;
    auto start_thread = services.start_thread;
    spawn(shared, std::move(notes.via_installer), std::move(services));

    // The clean-up runs once and ends by itself; nobody waits for it, so its thread is
    // detached at once rather than left joinable. It may overlap the worker's first check,
    // which is why it spares partial files once a download is marked active.
    auto clean = [shared, updates] {
        try {
            updater::prune_at_start(updates, shared->download_active);
        } catch (...) {
            logs::report_panic();
        }
    };
    try {
        std::thread thread = start_thread ? start_thread(std::move(clean)) : std::thread(std::move(clean));
        thread.detach();
    } catch (const std::system_error&) {
        // A thread the start cannot make is an unexpected failure, reported as one. The program
        // goes on: stale setup files only stay until the worker's next pruning.
        logs::report_panic();
    }
}

}  // namespace update
