// One HTTPS request on WinHTTP's asynchronous mode, whose steps never wait past its deadline.
// The synchronous mode bounds each socket read alone, so a server that sends a byte now and
// then, the TLS handshake included, holds a synchronous call for as long as it likes; and
// closing the handle of a blocked synchronous call from another thread is documented for
// neither ending the call nor anything else. Here each step is started, then waited for until
// the deadline; at the deadline the request handle is closed, which cancels what is in flight.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "net/net.hpp"

namespace net {

class Request {
  public:
    using Clock = std::chrono::steady_clock;

    // The session (agent "Pixelshroud", automatic proxy, the client's time-outs and TLS
    // preference, redirects never followed), its connection and a secure request for the
    // target's path. `unreachable` is the message of a failed WinHttpConnect.
    static core::Result<Request> open(const Target& target, const wchar_t* verb, const char* unreachable);

    Request(Request&& other) noexcept;
    Request& operator=(Request&& other) noexcept;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request();

    // From now on no step waits past `ends`: a step still waiting then closes the request and
    // fails with `late`, and so does every step after it.
    void bound(Clock::time_point ends, core::Error late);

    // Each fails with the call's own error (core::Error::windows) or with the deadline's.
    core::Status send(std::wstring_view headers, std::uint32_t total);
    core::Result<std::uint32_t> write(std::span<const std::uint8_t> bytes);
    core::Status receive();
    // One read of at most the buffer's size; 0 once the answer has ended.
    core::Result<std::uint32_t> read(std::span<std::uint8_t> buffer);

    // The request handle (HINTERNET) for the calls that never wait: the status, the server's
    // certificate. Null once the deadline has closed it.
    void* handle() const;

    // What WinHTTP's status callback hands the waiting step (request_win.cpp).
    struct Completion;

  private:
    struct Handles;
    Request(std::unique_ptr<Handles> handles, std::shared_ptr<Completion> completion);
    // Waits for the step just started; the count it completed with (bytes written or read).
    core::Result<std::uint32_t> wait(const char* call);
    core::Status late() const;

    std::unique_ptr<Handles> handles_;
    std::shared_ptr<Completion> completion_;
    Clock::time_point ends_ = Clock::time_point::max();
    std::optional<core::Error> late_;
};

}  // namespace net
