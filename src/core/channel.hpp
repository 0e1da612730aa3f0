// The program's two channel kinds: one that holds at most one message (the frame loop's scan
// jobs) and one without bound. Both know when the other side has gone: a receiver whose
// senders are all dropped drains what is left and then reports `disconnected`, and a send
// to a dropped receiver fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace core {

enum class SendStatus { sent, full, disconnected };
enum class RecvStatus { received, empty, disconnected };

namespace detail {

template <typename T>
struct ChannelState {
    explicit ChannelState(std::size_t capacity) : capacity(capacity) {}
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> queue;
    std::size_t capacity;  // 0: unbounded
    std::size_t senders = 1;
    bool receiver_alive = true;

    bool full() const { return capacity != 0 && queue.size() >= capacity; }
};

}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Waits while the channel is full; false when the receiver is gone.
    bool send(T value) {
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        state_->readable.notify_one();
        return true;
    }

    // Never waits; the value is moved from only when it was sent.
    SendStatus try_send(T&& value) {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return SendStatus::disconnected;
        if (state_->full()) return SendStatus::full;
        state_->queue.push_back(std::move(value));
        state_->readable.notify_one();
        return SendStatus::sent;
    }

    bool connected() const {
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

  private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) state_->readable.notify_all();
        }
        state_.reset();  // after the unlock: this may free the mutex
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        release();
        state_ = std::move(other.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // Waits for a message; nothing once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock);
    }

    RecvStatus try_recv(T& out) {
        std::unique_lock lock(state_->mutex);
        return take_into(lock, out);
    }

    // Waits at most `timeout`; `empty` when it ran out.
    template <typename Rep, typename Period>
    RecvStatus recv_for(T& out, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->readable.wait_for(lock, timeout,
                                  [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take_into(lock, out);
    }

  private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        state_->writable.notify_one();
        return value;
    }

    RecvStatus take_into(std::unique_lock<std::mutex>& lock, T& out) {
        if (auto value = take(lock)) {
            out = std::move(*value);
            return RecvStatus::received;
        }
        return state_->senders == 0 ? RecvStatus::disconnected : RecvStatus::empty;
    }

    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->queue.clear();
        }
        state_->writable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel without bound.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
    return make_channel<T>(0);
}

// A channel that holds at most one message.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel_one() {
    return make_channel<T>(1);
}

}  // namespace core
