// An owner for a C resource (a Windows handle, an ONNX Runtime object): releases it with the
// given function when dropped. Move-only.
#pragma once

#include <utility>

namespace core {

// The "no resource" value of most handles: zero or nullptr.
template <typename T>
constexpr T empty_value() {
    return T{};
}

// `Invalid` makes the value that means "no resource" (a function, since some handles' empty
// value is not a constant, such as INVALID_HANDLE_VALUE). A named function rather than a
// lambda, so that owners can be members of classes declared in headers.
template <typename T, auto Release, auto Invalid = &empty_value<T>>
class Unique {
  public:
    Unique() = default;
    explicit Unique(T value) : value_(value) {}
    Unique(Unique&& other) noexcept : value_(std::exchange(other.value_, Invalid())) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(std::exchange(other.value_, Invalid()));
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    T get() const { return value_; }
    explicit operator bool() const { return value_ != Invalid(); }
    // Hands the resource over without releasing it.
    T release() { return std::exchange(value_, Invalid()); }
    void reset(T value = Invalid()) {
        T old = std::exchange(value_, value);
        if (old != Invalid()) Release(old);
    }
    // For out-parameters of C calls: releases the current value and exposes the slot.
    T* out() {
        reset();
        return &value_;
    }

  private:
    T value_ = Invalid();
};

}  // namespace core
