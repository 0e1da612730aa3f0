// The order of one request's exchange once its request handle exists: announce, pin test,
// body, answer. The WinHTTP calls sit behind Wire, so the steps, the answer's size cap and the
// WentOut marks are the same code natively and on Windows.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "net/net.hpp"

namespace net {

// The answer is read through one buffer of this size and may hold at most answer_cap bytes.
inline constexpr std::size_t read_buffer_size = 8192;
inline constexpr std::size_t answer_cap = 65536;

using KeyDigest = std::array<std::uint8_t, 32>;

// One request's calls. Each failure is the call's own error (Error::windows); the exchange
// adds the step's message above it.
class Wire {
  public:
    virtual ~Wire() = default;
    // No later call waits past `ends`: one still waiting then gives up and fails with `late`,
    // and so does every call after it.
    virtual void bound(std::chrono::steady_clock::time_point ends, const core::Error& late) = 0;
    // Sends the request line and headers, announcing `total` body bytes.
    virtual core::Status send(std::uint32_t total) = 0;
    // The key pin test; it only records, so it cannot fail.
    virtual bool pin_test() = 0;
    // One write of the body; returns the count written.
    virtual core::Result<std::uint32_t> write(std::span<const std::uint8_t> bytes) = 0;
    virtual core::Status receive() = 0;
    // Fails with status_code's own error.
    virtual core::Result<std::uint16_t> status() = 0;
    // One read into the buffer; 0 means the answer has ended.
    virtual core::Result<std::uint32_t> read(std::span<std::uint8_t> buffer) = 0;
};

// The whole exchange, from the connection and its TLS handshake to the answer's last byte,
// must end within this: the system's time-outs bound each receive only, so a server sending a
// byte now and then could otherwise hold a check for days.
inline constexpr std::chrono::milliseconds whole_exchange{std::chrono::seconds(60)};

struct Deadline {
    std::chrono::milliseconds limit = whole_exchange;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// Sends `body` through the wire and collects the answer, all of it bounded by the deadline:
// the wire gives up a call still waiting at the deadline, and the exchange fails with WentOut
// once the deadline has passed after the answer's headers or any piece of its body.
core::Result<Response> exchange(Wire& wire, std::string_view body, const Deadline& deadline = {});

// True when any digest of the chain equals any pin, over all 32 bytes.
bool any_pinned(std::span<const KeyDigest> chain, std::span<const KeyDigest> pins);

}  // namespace net
