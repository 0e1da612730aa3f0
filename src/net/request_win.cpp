// The request's steps on WinHTTP's asynchronous mode: each call is started, and its completion
// comes to the session's status callback, which hands it to the step waiting for it.
#include "net/request_win.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "core/win.hpp"

#include <winhttp.h>

namespace net {
namespace {

// Reads land in, and writes go from, a buffer of the request's own, never the caller's: a step
// the deadline gave up on may still complete after the caller has gone.
constexpr std::size_t own_buffer_size = 65536;

core::Error step_error(const char* call, const char* message) {
    return core::Error::windows(call, GetLastError()).context(message);
}

}  // namespace

// What the status callback hands the waiting step. WinHTTP holds a reference of its own as the
// request's context, given up when the request handle has closed (HANDLE_CLOSING), which may
// come long after the Request itself has gone.
struct Request::Completion {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    DWORD error = 0;  // the failed call's error; 0 when it succeeded
    DWORD count = 0;  // bytes written or read
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(own_buffer_size);

    void expect() {
        std::lock_guard lock(mutex);
        done = false;
    }
    void complete(DWORD completed_count, DWORD failure) {
        {
            std::lock_guard lock(mutex);
            done = true;
            count = completed_count;
            error = failure;
        }
        arrived.notify_all();
    }
};

// Declared in this order so they close request first, then connection, then session.
struct Request::Handles {
    Handle session;
    Handle connection;
    Handle request;
    DWORD_PTR context = 0;  // the request's context: a heap std::shared_ptr<Completion>
};

namespace {

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
    // The session and the connection carry no context.
    if (context == 0) return;
    auto* owner = reinterpret_cast<std::shared_ptr<Request::Completion>*>(context);
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            delete owner;  // the request's last callback
            return;
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            (*owner)->complete(0, 0);
            return;
        case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
            (*owner)->complete(*static_cast<const DWORD*>(info), 0);
            return;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            (*owner)->complete(length, 0);
            return;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            (*owner)->complete(0, static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError);
            return;
        default:
            return;
    }
}

}  // namespace

Request::Request(std::unique_ptr<Handles> handles, std::shared_ptr<Completion> completion)
    : handles_(std::move(handles)), completion_(std::move(completion)) {}
Request::Request(Request&& other) noexcept = default;
Request& Request::operator=(Request&& other) noexcept = default;
Request::~Request() = default;

core::Result<Request> Request::open(const Target& target, const wchar_t* verb, const char* unreachable) {
    auto handles = std::make_unique<Handles>();
    handles->session = Handle(WinHttpOpen(L"Pixelshroud", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!handles->session) return core::fail(step_error("WinHttpOpen", "could not start a secure connection"));
    HINTERNET session = handles->session.get();
    if (!WinHttpSetTimeouts(session, 10'000, 10'000, 15'000, 15'000)) {
        return core::fail(step_error("WinHttpSetTimeouts", "could not set connection timeouts"));
    }
    bound_header_wait(session);
    prefer_modern_tls(session);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never))) {
        return core::fail(step_error("WinHttpSetOption", "could not set the redirect policy"));
    }
    // Set before the connection and the request exist, so that both take it over.
    if (WinHttpSetStatusCallback(session, on_status, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        return core::fail(step_error("WinHttpSetStatusCallback", "could not start a secure connection"));
    }
    handles->connection = Handle(WinHttpConnect(session, target.host.c_str(), target.port, 0));
    if (!handles->connection) return core::fail(step_error("WinHttpConnect", unreachable));
    handles->request = Handle(WinHttpOpenRequest(handles->connection.get(), verb, target.path.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!handles->request) return core::fail(step_error("WinHttpOpenRequest", "could not build the request"));

    auto completion = std::make_shared<Completion>();
    auto* owner = new std::shared_ptr<Completion>(completion);
    auto context = reinterpret_cast<DWORD_PTR>(owner);
    if (!WinHttpSetOption(handles->request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
        delete owner;  // the request's callbacks still carry no context
        return core::fail(step_error("WinHttpSetOption", "could not build the request"));
    }
    handles->context = context;
    return Request(std::move(handles), std::move(completion));
}

void Request::bound(Clock::time_point ends, core::Error late) {
    ends_ = ends;
    late_ = std::move(late);
}

void* Request::handle() const { return handles_->request.get(); }

core::Status Request::late() const {
    if (handles_->request && Clock::now() < ends_) return {};
    return core::fail(late_.value_or(core::Error("the request was given up")));
}

core::Result<std::uint32_t> Request::wait(const char* call) {
    Completion& completion = *completion_;
    std::unique_lock lock(completion.mutex);
    const auto done = [&] { return completion.done; };
    // An unbounded request waits as the synchronous calls would.
    const bool in_time = ends_ == Clock::time_point::max() ? (completion.arrived.wait(lock, done), true)
                                                           : completion.arrived.wait_until(lock, ends_, done);
    if (!in_time) {
        lock.unlock();
        // Closing cancels the step; its completion, if any still comes, finds no one waiting.
        handles_->request.reset();
        return core::fail(late_.value_or(core::Error("the request was given up")));
    }
    if (completion.error != 0) return core::fail(core::Error::windows(call, completion.error));
    return static_cast<std::uint32_t>(completion.count);
}

core::Status Request::send(std::wstring_view headers, std::uint32_t total) {
    if (auto open = late(); !open) return open;
    completion_->expect();
    if (!WinHttpSendRequest(handle(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.data(),
                            static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, total, handles_->context)) {
        return core::fail(core::Error::windows("WinHttpSendRequest", GetLastError()));
    }
    if (auto sent = wait("WinHttpSendRequest"); !sent) return core::fail(std::move(sent.error()));
    return {};
}

core::Result<std::uint32_t> Request::write(std::span<const std::uint8_t> bytes) {
    if (auto open = late(); !open) return core::fail(std::move(open.error()));
    completion_->expect();
    // Written from the request's own buffer too: a write the deadline gave up on may still
    // read its bytes after the caller has gone.
    const std::size_t count = std::min(bytes.size(), own_buffer_size);
    std::copy_n(bytes.begin(), count, completion_->buffer.begin());
    if (!WinHttpWriteData(handle(), completion_->buffer.data(), static_cast<DWORD>(count), nullptr)) {
        return core::fail(core::Error::windows("WinHttpWriteData", GetLastError()));
    }
    return wait("WinHttpWriteData");
}

core::Status Request::receive() {
    if (auto open = late(); !open) return open;
    completion_->expect();
    if (!WinHttpReceiveResponse(handle(), nullptr)) {
        return core::fail(core::Error::windows("WinHttpReceiveResponse", GetLastError()));
    }
    if (auto received = wait("WinHttpReceiveResponse"); !received) return core::fail(std::move(received.error()));
    return {};
}

core::Result<std::uint32_t> Request::read(std::span<std::uint8_t> buffer) {
    if (auto open = late(); !open) return core::fail(std::move(open.error()));
    // One call a read: under Wine each call of this mode is handed to a thread of its own, and
    // asking first what has arrived made a download take twice as long. The deadline bounds a
    // read that waits for more.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), own_buffer_size));
    completion_->expect();
    if (!WinHttpReadData(handle(), completion_->buffer.data(), wanted, nullptr)) {
        return core::fail(core::Error::windows("WinHttpReadData", GetLastError()));
    }
    auto count = wait("WinHttpReadData");
    if (!count) return count;
    const std::size_t got = std::min<std::size_t>(*count, wanted);
    std::copy_n(completion_->buffer.begin(), got, buffer.begin());
    return static_cast<std::uint32_t>(got);
}

}  // namespace net
