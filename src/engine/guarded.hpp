// A value behind its own mutex, reached only through a scoped lock, so that a failure thrown
// while the value is in use always lets the mutex go.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace engine {

template <typename T>
class Guarded {
  public:
    class Locked {
      public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

      private:
        friend class Guarded;
        Locked(std::unique_lock<std::mutex> lock, T& value) : lock_(std::move(lock)), value_(&value) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Holds the mutex until the returned object is dropped.
    Locked lock() { return Locked(std::unique_lock(mutex_), value_); }
    // The same without waiting; nothing when another thread holds the mutex.
    std::optional<Locked> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Locked(std::move(lock), value_);
    }

    // A copy taken under the mutex.
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Replaces the value; the old one is destroyed after the mutex is released.
    void set(T value) {
        {
            std::lock_guard lock(mutex_);
            std::swap(value_, value);
        }
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace engine
