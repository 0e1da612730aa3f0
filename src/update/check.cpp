// One exchange with the update service and what follows from its answer.
#include <algorithm>
#include <system_error>
#include <utility>

#include "core/random.hpp"
#include "log/panic.hpp"
#include "paths/files.hpp"
#include "paths/paths.hpp"
#include "update/offer/version.hpp"
#include "update/worker.hpp"
#include "updater/folder.hpp"
#include "updater/notes.hpp"

namespace update {
namespace {

// Asks the update service for a newer version and brings the stored installer, the updates folder,
// the published offer and the download into line with the answer. An answer counts only when its
// payload is bound to the request's nonce and channel; otherwise the earlier offer and installer
// stay. Downloads run on their own thread and report through a shared result. A later check may
// collect that result, turning a failure into a record that delays the next attempt at the same
// installer.
Json outcome_record(const Found& found) {
    switch (found.kind) {
        case Found::Kind::Available: return Json{{"outcome", "newer"}};
        case Found::Kind::NoNewer: return Json{{"outcome", "up_to_date"}};
        case Found::Kind::Unreadable: break;
    }
    return Json{{"outcome", "could_not_ask"}};
}

bool same_installer(const updater::Ready& ready, const Available& offer) {
    // The hash is compared as well as the version, so a rebuilt installer under the same version
    // does not match. An offer without an installer matches nothing.
    return ready.version == offer.version && offer.installer && offer.installer->sha256 == ready.sha256;
}

std::string_view channel_name(Channel channel) { return channel == Channel::Testers ? "testers" : "default"; }

// The body of one request, compact and with its keys in ascending order.
std::string request_body(Channel channel, std::string_view nonce, std::optional<bool> pinned,
                         const std::optional<std::string>& via_installer) {
    Json request = Json::object();
    // The default channel is expressed by leaving the key out, while an unknown pinned state is
    // sent as an explicit null.
    if (channel == Channel::Testers) request["channel"] = "testers";
    request["nonce"] = std::string(nonce);
    request["pinned"] = pinned ? Json(*pinned) : Json(nullptr);
    request["version"] = std::string(running_version);
    if (via_installer) request["via_installer"] = *via_installer;
    return request.dump();
}

}  // namespace

core::Result<Nonce> system_nonce() {
    Nonce nonce{};
    if (auto filled = core::random_bytes(nonce); !filled) {
        return core::fail(std::move(filled.error()).context("no random number for the request"));
    }
    return nonce;
}

// The wait doubles from one hour: 1 failure gives 3,600 seconds, 2 give 7,200 and 5 give 57,600.
// From the sixth on it is a day, which also keeps the shift small. Zero is treated as one.
std::chrono::seconds backoff(std::uint32_t failures) {
    if (failures >= 6) return std::chrono::seconds(86'400);
    return std::chrono::seconds(3'600) * (1u << (std::max<std::uint32_t>(failures, 1) - 1));
}

// False means either no download or one that has finished but still waits to be collected.
bool Worker::download_running() const { return download && !download->result->finished.load(); }

// Needs a download to be present, and waits for its thread, so check calls it only once the
// download is no longer running. Success clears the failure record.
void Worker::collect_download() {
    Download finished = std::move(*download);
    download.reset();
    if (finished.thread.joinable()) finished.thread.join();
    std::optional<engine::Instant> failed_at = finished.result->failed_at;
    // A crashed run returned no failure time, so the moment of collection stands in for it.
    if (finished.result->crashed) failed_at = shared->clock.now();
    if (!failed_at) {
        download_failure.reset();
        return;
    }
    std::uint32_t count = 1;
    // Only repeated failures of the same installer add up; another hash starts again at 1. The
    // count stops at its maximum, since wrapping to 0 would shorten the wait.
    if (download_failure && download_failure->sha256 == finished.sha256) {
        count = download_failure->count == UINT32_MAX ? UINT32_MAX : download_failure->count + 1;
    }
    download_failure = DownloadFailure{finished.sha256, *failed_at, count};
}

void Worker::start_download(const std::string& version, const Installer& installer) {
    // The flag is raised before the thread exists, so the window can show the download at once.
    // Each path on which the body cannot clear it has to do so itself.
    updater::mark_download_active(shared->download_active);
    shared->changed();
    auto result = std::make_shared<Download::Result>();
    DownloadTask task{version, installer, shared, last_download};
    auto body = [result, task = std::move(task), run = services.download]() mutable {
        // The task is moved into the run below, so the handler needs its own hold on the shared
        // state.
        std::shared_ptr<engine::Shared> state = task.shared;
        try {
            result->failed_at = run(std::move(task));
        } catch (...) {
            logs::report_panic();
            result->crashed = true;
            // The body did not get to clear its flags; leaving them set would show a download
            // that never ends.
            state->downloading.store(false);
            state->download_active.store(false);
            state->changed();
        }
        // Stored last, so whoever sees it set also sees the failure time and the crash mark.
        result->finished.store(true);
    };
    try {
        download = Download{services.start_thread(std::move(body)), installer.sha256, result};
    } catch (const std::system_error&) {
        // No thread, so nothing will clear the flag but us. Counted as a failed attempt, so
        // the installer waits out its back-off instead of being retried on every check.
        shared->download_active.store(false);
        shared->changed();
        const std::uint32_t count = download_failure && download_failure->sha256 == installer.sha256
                                        ? std::min<std::uint32_t>(download_failure->count, UINT32_MAX - 1) + 1
                                        : 1;
        download_failure = DownloadFailure{installer.sha256, shared->clock.now(), count};
    }
}

void Worker::check() {
    const Channel channel = services.channel ? services.channel() : Channel::Default;
    // Kept aside so that the clean-up at the end concerns exactly the value this request carried.
    const std::optional<std::string> sent_via = via_installer;
    // Every request carries a fresh nonce that its answer must echo; without one nothing is sent.
    core::Result<std::string> nonce = core::fail("no random source");
    if (services.nonce) {
        if (auto bytes = services.nonce()) {
            nonce = core::hex(*bytes);
        } else {
            nonce = core::fail(std::move(bytes.error()));
        }
    }
    const core::Result<Answer> answer =
        nonce ? services.post(services.check_address, request_body(channel, *nonce, pinned, sent_via))
              : core::Result<Answer>(core::fail(nonce.error()));
    // A missing nonce, a failed exchange, another status and a rejected payload all leave this
    // value in place.
    Found result = Found::unreadable();
    bool accepted = false;
    if (answer && answer->status == 200) {
        if (auto payload = bound_payload(answer->body, services.verify, {*nonce, channel_name(channel)})) {
            accepted = true;
            const auto member = payload->find("update");
            result = found_in(member == payload->end() ? nullptr : &*member);
        }
    }
    last_update = outcome_record(result);
    found = result;

    // An unreadable answer says nothing about the installer at hand, so it is kept. A readable one
    // drops it unless the offer names the same version and hash.
    if (result.kind != Found::Kind::Unreadable) {
        auto ready = shared->ready.lock();
        const bool keep = *ready && result.kind == Found::Kind::Available && same_installer(**ready, *result.offer);
        if (!keep) ready->reset();
    }

    if (result.kind == Found::Kind::NoNewer) {
        // The folder is not tidied during a download, whose files could otherwise be removed under
        // it.
        if (!download_running()) updater::keep_only(services.updates_dir, std::nullopt);
        shared->offer.set(std::nullopt);
        shared->changed();
    } else if (result.kind == Found::Kind::Available) {
        const Available& offer = *result.offer;
        if (!download_running()) updater::keep_only(services.updates_dir, offer.version);
        if (offer.installer) {
            bool wanted = true;
            {
                // The lock covers only the comparison and is released before a download can start.
                auto ready = shared->ready.lock();
                if (*ready && same_installer(**ready, offer)) wanted = false;
            }
            if (wanted && download_running()) wanted = false;
            // Collecting comes before the back-off test, so a failure that has just ended is
            // already counted in it.
            if (wanted && download) collect_download();
            if (wanted && download_failure && download_failure->sha256 == offer.installer->sha256) {
                const auto waited = engine::whole_seconds(download_failure->at, shared->clock.now());
                // After a second failure of this installer, a check 7,199 seconds later still
                // skips it and one at 7,200 tries again.
                if (waited < backoff(download_failure->count)) wanted = false;
            }
            if (wanted) start_download(offer.version, *offer.installer);
        }
        shared->offer.set(offer);
        shared->changed();
    }

    // The value is sent again with later requests until an answer is accepted.
    if (sent_via && accepted) {
        const std::filesystem::path marker = services.notes_dir / updater::through_file;
        if (const auto text = paths::read_user_file(marker)) {
            // The marker goes only if it still names the value that was sent; one written since
            // then stays.
            if (updater::through_for(*text) == sent_via) (void)paths::remove_file(marker);
        }
        via_installer.reset();
    }

    // Taken from any answer, even one whose payload was not accepted, and sent with the next
    // request.
    if (answer) pinned = answer->pinned;
}

}  // namespace update
