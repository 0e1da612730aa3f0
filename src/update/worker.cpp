// The worker's loop, its confirmation answer and its start.
#include "update/worker.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "log/panic.hpp"

namespace update {

Worker::Worker(std::shared_ptr<engine::Shared> shared_state, core::Receiver<Command> receiver,
               std::optional<std::string> via, Services seams)
    : shared(std::move(shared_state)),
      commands(std::move(receiver)),
      via_installer(std::move(via)),
      services(std::move(seams)) {
    const engine::Instant start = shared->clock.now();
    summary_due = start + std::chrono::seconds(600);
    next_check = start + first_check_delay;
}

Worker::~Worker() {
    if (download && download->thread.joinable()) download->thread.join();
}

void Worker::run() {
    while (pass()) {
    }
}

bool Worker::pass() {
    const engine::Instant now = shared->clock.now();
    const engine::Instant due = std::min(summary_due, next_check);
    const engine::Duration wait = due <= now ? engine::Duration::zero()
                                             : std::min<engine::Duration>(due - now, longest_wait);
    // The channel fills an existing value, and a command cannot exist without a reply end:
    // the placeholder gets one of its own, dropped unused.
    Command command{Confirm{{}, {}, core::channel<Offer>().first}};
    const core::RecvStatus status = commands.recv_for(command, wait);
    if (status == core::RecvStatus::disconnected) return false;
    if (status == core::RecvStatus::received) confirm(std::get<Confirm>(std::move(command)));

    if (shared->clock.now() >= next_check) {
        check();
        next_check = shared->clock.now() + check_interval;
    }
    // Read again: a check running at the due time delays the summary by its length.
    const engine::Instant after = shared->clock.now();
    if (after >= summary_due) {
        const engine::Duration lateness = after - summary_due;
        while (summary_due <= after) summary_due += std::chrono::seconds(86'400);
        // A wake-up long after the due time (the computer slept) writes nothing for that day.
        if (lateness <= std::chrono::seconds(60)) summarize();
    }
    return true;
}

void Worker::confirm(Confirm request) {
    found = Found::unreadable();
    check();
    Offer reply = Offer::Withdrawn;
    if (found.kind == Found::Kind::Unreadable) {
        reply = Offer::Unconfirmed;
    } else if (found.kind == Found::Kind::Available) {
        const Available& offer = *found.offer;
        if (offer.version == request.version && offer.installer && offer.installer->sha256 == request.sha256) {
            reply = Offer::Confirmed;
        }
    }
    // The updater may have stopped waiting; that is no failure.
    (void)request.reply.try_send(std::move(reply));
}

void spawn(std::shared_ptr<engine::Shared> shared, std::optional<std::string> via_installer, Services services) {
    auto [sender, receiver] = core::channel<Command>();
    shared->worker_sender.set(std::move(sender));
    auto worker = std::make_shared<Worker>(shared, std::move(receiver), std::move(via_installer), std::move(services));
    try {
        std::thread([worker = std::move(worker)] {
            try {
                worker->run();
            } catch (...) {
                logs::report_panic();
            }
        }).detach();
    } catch (const std::system_error&) {
        // The worker and its receiving end are gone with the lambda: take the sender back so
        // that commands are dropped at once and a waiting updater sees its reply channel close.
        shared->worker_sender.set(std::nullopt);
    }
}

}  // namespace update
