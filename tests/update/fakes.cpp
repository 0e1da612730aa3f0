// Stand-ins the update tests share: a scripted service, toy signatures, hand-finished downloads.
#include "fakes.hpp"

#include <gtest/gtest.h>

#include "support/bounded.hpp"
#include "update/offer/site.hpp"

namespace update::testing {

// Byte i folds into slot i % 64, and the factor 31 makes the order of bytes 64 apart count: 'a'
// (97) at 0 and 'b' (98) at 64 give 97 * 31 + 98 = 3105, kept as 33. An empty message signs as 64
// zero bytes.
std::array<std::uint8_t, 64> toy_signature(std::string_view message) {
    std::array<std::uint8_t, 64> sig{};
    for (std::size_t i = 0; i < message.size(); ++i) {
        sig[i % 64] = static_cast<std::uint8_t>(sig[i % 64] * 31 + static_cast<std::uint8_t>(message[i]));
    }
    return sig;
}

core::Status toy_verify(std::string_view message, std::span<const std::uint8_t, 64> signature) {
    const auto expected = toy_signature(message);
    if (!std::equal(expected.begin(), expected.end(), signature.begin())) return core::fail("refused");
    return {};
}

std::string signed_body(const std::string& payload) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto sig = toy_signature(payload);
    std::string b64;
    // Base64 by hand: 64 bytes make 21 whole groups of three and a last one holding only byte 63,
    // which ends in "==", 88 characters in all.
    for (std::size_t i = 0; i < 64; i += 3) {
        const std::uint32_t n = (sig[i] << 16) | (i + 1 < 64 ? sig[i + 1] << 8 : 0) | (i + 2 < 64 ? sig[i + 2] : 0);
        b64 += alphabet[(n >> 18) & 63];
        b64 += alphabet[(n >> 12) & 63];
        b64 += i + 1 < 64 ? alphabet[(n >> 6) & 63] : '=';
        b64 += i + 2 < 64 ? alphabet[n & 63] : '=';
    }
    return Json{{"payload", payload}, {"signature", b64}}.dump();
}

// A nonce or channel the test set itself stays, so a wrong one reaches the worker as written. The
// marker is signed along with the rest, which lets for_request tell later whether the signature
// held.
Answer bound_answer(Json payload) {
    for (const char* key : {"nonce", "channel"}) {
        if (!payload.contains(key)) payload[key] = from_request;
    }
    return Answer{signed_body(payload.dump()), 200, false};
}

namespace {

// The answer with the request's nonce and channel put where it names `from_request`, signed
// again when its signature held; any other answer as it is.
Answer for_request(Answer answer, const Json& request) {
    // Parsing without exceptions turns a malformed body into a value that is no object, so
    // scripted garbage goes out untouched.
    const Json envelope = Json::parse(answer.body, nullptr, false);
    if (!envelope.is_object() || !envelope.contains("payload") || !envelope["payload"].is_string()) return answer;
    Json payload = Json::parse(envelope["payload"].get<std::string>(), nullptr, false);
    if (!payload.is_object()) return answer;
    bool filled = false;
    for (const auto& [key, value] : {std::pair{"nonce", request.value("nonce", "")},
                                     std::pair{"channel", request.value("channel", "default")}}) {
        // A missing key reads as null, not as the marker, so a payload scripted without a nonce
        // stays without one.
        if (payload.value(key, Json()) == from_request) {
            payload[key] = value;
            filled = true;
        }
    }
    // An answer whose signature did not hold keeps failing: it is filled in but not signed again.
    const std::string signature = envelope.value("signature", "");
    // Signing the envelope's still unfilled payload again must give the same envelope; a different
    // signature or an extra field counts as not held.
    const bool held = signed_body(envelope["payload"].get<std::string>()) == envelope.dump();
    if (filled) answer.body = held ? signed_body(payload.dump()) : Json{{"payload", payload.dump()}, {"signature", signature}}.dump();
    return answer;
}

}  // namespace

Answer offer_answer(const std::string& version, const std::string& sha256) {
    Json offer{{"version", version}};
    if (!sha256.empty()) {
        offer["installer"] = Json{{"url", download_origin() + "Pixelshroud-Setup-" + version + ".exe"},
                                  {"sha256", sha256},
                                  {"bytes", 1000}};
    }
    return bound_answer(Json{{"update", offer}});
}

Answer no_newer_answer() { return bound_answer(Json{{"update", nullptr}}); }

DownloadBody FakeDownloads::body() {
    return [this](DownloadTask task) {
        // Taken before the task is moved into `started`, since the flag is cleared through it at
        // the end.
        std::shared_ptr<engine::Shared> shared = task.shared;
        std::unique_lock lock(mutex);
        started.push_back(std::move(task));
        cv.wait(lock, [&] { return released; });
        // Taken back under the lock, so one release ends one download and a later one waits for
        // its own.
        released = false;
        ++finished;
        const auto failed_at = result;
        cv.notify_all();
        lock.unlock();
        shared->download_active.store(false);
        return failed_at;
    };
}

// The target is read under the lock before the release: with 2 finished, it waits for 3. If no
// download waits yet, the release stays set for the next to start. The count rises before
// download_active is cleared, so a return from here does not show that the flag is down.
void FakeDownloads::finish(std::optional<engine::Instant> failed_at) {
    std::unique_lock lock(mutex);
    const int target = finished + 1;
    result = failed_at;
    released = true;
    cv.notify_all();
    const bool done = cv.wait_for(lock, testing_support::wait_limit, [&] { return finished >= target; });
    ASSERT_TRUE(done) << "the download did not end";
}

Rig::Rig() {
    // The clock's function holds its own reference to the fake clock, not the rig.
    shared = std::make_shared<engine::Shared>(settings::Settings{}, dir / "models",
                                              engine::Clock([c = clock] { return c->get(); }));
    *shared->on_change.lock() = [this] { ++changes; };
    std::filesystem::create_directories(updates());
}

Rig::~Rig() {
    // A download still waiting would never end: let it go before the worker joins it.
    {
        std::lock_guard lock(downloads.mutex);
        downloads.released = true;
        downloads.cv.notify_all();
    }
    // Outside the lock: the waiting download needs the mutex to wake, so joining it while holding
    // the mutex would hang.
    worker.reset();
}

// The functions read the rig through `this` at each call, so answers, channel, check_takes and
// threads_fail can change after the worker is made, and the rig must outlive it.
Services Rig::services() {
    Services s;
    s.post = [this](std::string_view address, std::string_view body) -> core::Result<Answer> {
        EXPECT_EQ(address, "https://update.test/api/check");
        requests.emplace_back(body);
        // Time passes before the answer is chosen, so a failed exchange takes as long as a good
        // one.
        clock->advance(check_takes);
        if (answers.empty()) return core::fail("could not reach the server");
        auto next = std::move(answers.front());
        answers.pop_front();
        if (!next) return next;
        return for_request(std::move(*next), Json::parse(body));
    };
    s.nonce = [this]() -> core::Result<Nonce> {
        Nonce nonce{};
        nonce[15] = ++nonces;
        return nonce;
    };
    s.verify = toy_verify;
    s.check_address = "https://update.test/api/check";
    s.download = downloads.body();
    s.channel = [this] { return channel; };
    s.notes_dir = notes();
    s.updates_dir = updates();
    s.event = [this](std::string_view key, Json fields) { events.emplace_back(std::string(key), std::move(fields)); };
    s.start_thread = [this](std::function<void()> f) {
        // The exception std::thread itself throws when the system can start no more threads.
        if (threads_fail) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(f));
    };
    return s;
}

void Rig::make_worker(std::optional<std::string> via_installer) {
    auto [tx, rx] = core::channel<Command>();
    sender = std::move(tx);
    worker = std::make_unique<Worker>(shared, std::move(rx), std::move(via_installer), services());
}

}  // namespace update::testing
