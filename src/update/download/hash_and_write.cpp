/*
 * Moves hashing and writing off the thread that reads the download, through a bounded queue of
 * borrowed spans. The caller's hand appends a span and run passes the front one to consume; one
 * mutex guards the queue, the first failure and the stop flag. While the thread runs, hand reports
 * only failures already recorded, so finish must follow the last hand to learn how the rest went.
 */
#include "update/download/hash_and_write.hpp"

#include <system_error>
#include <utility>

namespace update {

HashAndWrite::HashAndWrite(Hasher& hasher, Sink& file) : hasher_(hasher), file_(file) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Handed-over buffers are consumed on the caller's thread.
    }
}

HashAndWrite::~HashAndWrite() {
    {
        // Set under the lock, so the thread cannot miss it between testing its condition and
        // falling asleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

core::Status HashAndWrite::consume(std::span<const std::uint8_t> bytes) {
    if (auto hashed = hasher_.update(bytes); !hashed) return hashed;
    if (auto written = file_.write(bytes); !written) {
        return core::fail(std::move(written.error()).context("could not write the download"));
    }
    return {};
}

core::Status HashAndWrite::hand(std::span<const std::uint8_t> bytes) {
    if (!thread_.joinable()) {
        if (result_) result_ = consume(bytes);
        return result_;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return in_hand_.size() < in_hand_limit || !result_; });
    if (thrown_) std::rethrow_exception(thrown_);
    if (!result_) return result_;
    in_hand_.push_back(bytes);
    lock.unlock();
    changed_.notify_all();
    return {};
}

core::Status HashAndWrite::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return in_hand_.empty(); });
    if (thrown_) std::rethrow_exception(thrown_);
    return result_;
}

void HashAndWrite::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Buffers in hand are finished before the thread stops, so none is left half-written.
        changed_.wait(lock, [this] { return !in_hand_.empty() || stopping_; });
        if (in_hand_.empty()) return;
        // The front span stays queued while it is consumed, so it counts towards the limit and
        // finish cannot return before its bytes are done.
        const std::span<const std::uint8_t> bytes = in_hand_.front();
        // After a failure the remaining spans are only popped, which still lets finish see an
        // empty queue.
        if (result_) {
            lock.unlock();
            core::Status done;
            std::exception_ptr thrown;
            try {
                done = consume(bytes);
            } catch (...) {
                // Carried to the download thread, whose guard reports it; here it would end
                // the whole program.
                thrown = std::current_exception();
                done = core::fail("the download's hash or write failed unexpectedly");
            }
            lock.lock();
            if (!done) result_ = std::move(done);
            if (thrown) thrown_ = thrown;
        }
        in_hand_.pop_front();
        changed_.notify_all();
    }
}

}  // namespace update
