// Stand-ins for everything the update worker talks to: a service that answers from a script,
// signatures a toy verifier accepts, downloads the test finishes by hand, and a clock the test
// moves.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "update/worker.hpp"

namespace update::testing {

// The toy scheme: the signature of a message is its bytes folded into 64.
std::array<std::uint8_t, 64> toy_signature(std::string_view message);
core::Status toy_verify(std::string_view message, std::span<const std::uint8_t, 64> signature);
// An answer body the toy verifier accepts, carrying `payload`.
std::string signed_body(const std::string& payload);
// Stands for the nonce or channel of the request an answer goes to: the scripted service puts
// in the request's own before it signs the answer.
inline constexpr std::string_view from_request = "@request@";
// A signed answer of the payload object, naming the request's nonce and channel unless the
// payload names its own.
Answer bound_answer(Json payload);
// A signed answer offering `version`, with an installer of that SHA-256 (none when empty).
Answer offer_answer(const std::string& version, const std::string& sha256);
Answer no_newer_answer();

struct FakeClock {
    engine::Instant now = engine::Instant{} + std::chrono::hours(1000);
    std::mutex mutex;
    engine::Instant get() {
        std::lock_guard lock(mutex);
        return now;
    }
    void advance(engine::Duration by) {
        std::lock_guard lock(mutex);
        now += by;
    }
};

// A download the test ends: it waits until released, then returns the chosen result and clears
// the flags as the real download does.
struct FakeDownloads {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<DownloadTask> started;
    bool released = false;
    std::optional<engine::Instant> result;  // the failure instant the next finished download returns
    int finished = 0;

    DownloadBody body();
    // Lets every waiting download end with `failed_at` and waits (bounded) until they have.
    void finish(std::optional<engine::Instant> failed_at);
    std::size_t count() {
        std::lock_guard lock(mutex);
        return started.size();
    }
};

// One worker over fakes, its folders in a temporary directory.
struct Rig {
    Rig();
    ~Rig();

    Services services();
    // The answers the service gives, in order; a failure when none is left.
    void answer(core::Result<Answer> next) { answers.push_back(std::move(next)); }
    std::filesystem::path updates() const { return dir / "updates"; }
    std::filesystem::path notes() const { return dir.path(); }

    testing_support::TempDir dir;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<engine::Shared> shared;
    FakeDownloads downloads;
    std::deque<core::Result<Answer>> answers;
    std::vector<std::string> requests;
    std::uint8_t nonces = 0;  // the last nonce handed out: request n gets 15 zero bytes and n
    std::vector<std::pair<std::string, Json>> events;
    std::atomic<int> changes{0};
    Channel channel = Channel::Default;
    engine::Duration check_takes{0};  // the clock moves this much during each exchange
    bool threads_fail = false;
    std::optional<core::Sender<Command>> sender;
    std::unique_ptr<Worker> worker;

    void make_worker(std::optional<std::string> via_installer = std::nullopt);
};

}  // namespace update::testing
