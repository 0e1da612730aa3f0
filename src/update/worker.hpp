// The update worker: the program's one background thread for the update service. It runs every
// service check, so checks never overlap, answers the updater's request to confirm an offer just
// before an install, and writes the daily summary. Other threads reach it only through its
// command channel (`engine::Shared::worker_command`).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "engine/guarded.hpp"
#include "engine/shared.hpp"
#include "net/net.hpp"
#include "update/download/download.hpp"
#include "update/offer/channel.hpp"
#include "update/offer/envelope.hpp"
#include "update/offer/found.hpp"
#include "update/records/command.hpp"

namespace authenticode {
struct Calls;
}

namespace update {

using Json = nlohmann::json;

// The first routine check runs this long after the worker starts, then one every interval.
inline constexpr std::chrono::seconds first_check_delay{60};
inline constexpr std::chrono::seconds check_interval{4 * 3600};
// The worker never waits on its commands longer than this.
inline constexpr std::chrono::seconds longest_wait{10};

// What the HTTPS client hands back for one request.
using Answer = net::Response;

// Posts a JSON body to an https address (`net::post_json` in the program).
using Transport = std::function<core::Result<Answer>(std::string_view address, std::string_view body)>;

// The download thread's body: the monotonic time at which it ended with an error, else nothing.
using DownloadBody = std::function<std::optional<engine::Instant>(DownloadTask)>;

// 128 bits from the system's random source, or its failure.
using Nonce = std::array<std::uint8_t, 16>;
using NonceSource = std::function<core::Result<Nonce>()>;

// Everything outside the worker that it talks to, so tests can stand in for each.
struct Services {
    Transport post;
    NonceSource nonce;                    // a fresh nonce for each request
    Verify verify;                        // proves an answer came from the service
    std::string check_address;            // the service's https address with path "/api/check"
    DownloadBody download;                // the installer download
    std::function<Channel()> channel;     // the update channel
    std::filesystem::path notes_dir;      // where the note files live
    std::filesystem::path updates_dir;    // the installer folder
    // Writes a diagnostic event (the daily summary).
    std::function<void(std::string_view key, Json fields)> event;
    // Starts a thread; throws std::system_error when it cannot, as std::thread does.
    std::function<std::thread(std::function<void()>)> start_thread;
};

// A started download: its thread and what it fetches.
struct Download {
    struct Result {
        std::atomic<bool> finished{false};
        std::optional<engine::Instant> failed_at;  // written before `finished`
        bool crashed = false;                      // ended in an unexpected internal failure
    };
    std::thread thread;
    std::string sha256;
    std::shared_ptr<Result> result;
};

// The last failed download of one installer, for the back-off.
struct DownloadFailure {
    std::string sha256;
    engine::Instant at;
    std::uint32_t count = 0;  // failures in a row, saturating
};

// How long a failed installer is held back: 1, 2, 4, 8 and 16 hours after the first five
// failures in a row, 24 hours from the sixth on.
std::chrono::seconds backoff(std::uint32_t failures);

// The summary's "provider": null while no models are loaded, else whether both sessions the
// engine shows run on the graphics adapter.
Json provider_field(bool loaded, bool nudenet_cpu, bool landmarks_cpu);

struct Worker {
    Worker(std::shared_ptr<engine::Shared> shared, core::Receiver<Command> commands,
           std::optional<std::string> via_installer, Services services);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Passes until the command channel is disconnected.
    void run();
    // One pass of the loop: wait for a command or the next due instant (at most 10 s), handle
    // what arrived and what is due. False once the channel is disconnected.
    bool pass();
    // One exchange with the service, bringing the offer, the ready installer, the installer
    // folder and the download in line with its answer.
    void check();
    // The reply to a confirmation request, after a check of its own.
    void confirm(Confirm request);
    // Writes the "app.summary" event and retires a failure note it reported.
    void summarize();

    std::shared_ptr<engine::Shared> shared;
    core::Receiver<Command> commands;
    Found found = Found::unreadable();
    std::optional<Json> last_update;
    std::shared_ptr<LastDownload> last_download = std::make_shared<LastDownload>();
    std::optional<bool> pinned;
    std::optional<std::string> via_installer;
    std::optional<Download> download;
    std::optional<DownloadFailure> download_failure;
    engine::Instant summary_due;
    engine::Instant next_check;
    Services services;

  private:
    bool download_running() const;
    void collect_download();
    void start_download(const std::string& version, const Installer& installer);
};

// 128 bits from the system's random source.
core::Result<Nonce> system_nonce();

// The services of the running program: the HTTPS client, the system's random source, the
// built-in answer key, the
// deployment's check address, the registry's channel, the user's folders, the diagnostic log
// and real threads, with the installer download over WinHTTP into the updates folder, proven by
// updater::verify. `calls` puts other Windows calls in front of the signature check's (tests
// only: Wine lacks one certificate property). Windows build only.
Services program_services();
Services program_services(const authenticode::Calls& calls);

// Builds the command channel, stores its sender in `shared`, and starts the worker on a thread
// that is never joined. When the thread cannot be started the sender is taken back, so every
// command is dropped at once.
void spawn(std::shared_ptr<engine::Shared> shared, std::optional<std::string> via_installer, Services services);

}  // namespace update
