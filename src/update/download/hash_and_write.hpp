// The download's buffers hashed and written on a thread of their own while the next buffers are
// read. Under Wine the read, the hash and the write of a buffer each cost about as much as the
// others, and one after the other a transfer costs their sum; side by side it costs about the
// dearest of them. A few buffers may wait in hand, so the thread finds the next one ready when
// it is the slower side, instead of sleeping until the reader wakes it for each.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <thread>

#include "core/error.hpp"
#include "update/download/download.hpp"

namespace update {

class HashAndWrite {
  public:
    // How many handed-over buffers may wait at most; a reader that takes turns with one buffer
    // more than this always fills one that is no longer in hand.
    static constexpr std::size_t in_hand_limit = 3;

    // Starts the thread; when no thread can be had, every buffer is hashed and written at its
    // hand-over instead.
    HashAndWrite(Hasher& hasher, Sink& file);
    HashAndWrite(const HashAndWrite&) = delete;
    HashAndWrite& operator=(const HashAndWrite&) = delete;
    // Waits until every buffer in hand is done with, so the buffers and the file may go.
    ~HashAndWrite();

    // Hands over a buffer, which must stay untouched until `in_hand_limit` later hand-overs or
    // `finish`; waits while `in_hand_limit` buffers are in hand. Buffers are hashed and written
    // in the order handed. Fails with the first failure of an earlier buffer and hands nothing
    // over then; after a failure nothing more is hashed or written. What the hash or the write
    // threw on the thread is thrown again here, as it would have been without the thread.
    core::Status hand(std::span<const std::uint8_t> bytes);
    // Waits until every buffer in hand is done with; the first failure of any buffer (or what
    // was thrown, thrown again).
    core::Status finish();

  private:
    core::Status consume(std::span<const std::uint8_t> bytes);
    void run();

    Hasher& hasher_;
    Sink& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::span<const std::uint8_t>> in_hand_;  // the front one is being consumed
    bool stopping_ = false;
    core::Status result_;
    std::exception_ptr thrown_;
    std::thread thread_;  // last, so it starts when the rest is made
};

}  // namespace update
