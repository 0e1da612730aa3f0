// The program's only HTTPS client: one JSON request over WinHTTP, and the pieces the installer
// download borrows (address parser, TLS preference, status reader, handle owner, and the
// request bounded by a deadline, request_win.hpp). Every call opens and closes its own
// session, so calls share nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace net {

// A parsed https address. Host and path are wide (UTF-16 on Windows) text, ready for WinHTTP.
struct Target {
    std::wstring host;
    std::wstring path;   // the path followed by the query and fragment; "/" when all are empty
    std::uint16_t port = 443;
};

// The answer of post_json. A status other than 200 is not an error; the caller decides.
struct Response {
    std::string body;  // decoded from UTF-8, invalid sequences replaced by U+FFFD
    std::uint16_t status = 0;
    bool pinned = false;  // the server's chain holds one of the built-in keys
};

// Marks an error that happened after the request was sent in full: the server may have acted
// on it. It is the outermost message, with the failed step as its cause.
struct WentOut {
    static constexpr std::string_view message = "the request went out, but no answer came back";
    static core::Error mark(core::Error cause);
    // True when the marker stands anywhere in the error's chain.
    static bool in(const core::Error& error);
};

// Owns one WinHTTP handle (session, connection or request) and closes it when dropped; a
// failed close is ignored.
class Handle {
  public:
    Handle() = default;
    explicit Handle(void* handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    void* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset();

  private:
    void* handle_ = nullptr;  // HINTERNET
};

// Parses an https address of 1 to 2,048 bytes; fails when it is not usable, cannot be
// parsed, is not https ("only https addresses are allowed") or names no host.
core::Result<Target> crack(std::string_view address);

// Asks the session (HINTERNET) for TLS 1.2 or 1.3, else 1.2 alone, else leaves the system's
// choice. Never fails.
void prefer_modern_tls(void* session);

// Bounds the wait for an answer's headers on the session (HINTERNET) by the receive time-out's
// 15 s. WinHTTP keeps that wait under a time-out of its own, which some WinHTTP versions leave
// unbounded, so a server that accepts a request and never answers would hold the call for
// ever. Never fails.
void bound_header_wait(void* session);

// The status of a request (HINTERNET) whose response was received; fails with "the answer had
// no status code".
core::Result<std::uint16_t> status_code(void* request);

// Posts `body` unchanged as application/json to an https address and reads the whole answer,
// at most 65,536 bytes, within `whole` from the connection on, its TLS handshake included
// (exchange.hpp's whole_exchange, 60 s, unless a test asks for less). Never follows a
// redirect. Failures after the body went out carry WentOut.
core::Result<Response> post_json(std::string_view address, std::string_view body);
core::Result<Response> post_json(std::string_view address, std::string_view body, std::chrono::milliseconds whole);

}  // namespace net
