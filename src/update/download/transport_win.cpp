// The download's GET on WinHTTP (synchronous, https only, no redirects, the client's
// time-outs and TLS preference) and SHA-256 from CNG.
#include "update/download/transport_win.hpp"

#include <utility>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "hash/sha256.hpp"
#include "net/net.hpp"

#include <winhttp.h>

namespace update {
namespace {

core::Error step_error(const char* call, const char* message) {
    return core::Error::windows(call, GetLastError()).context(message);
}

class WinSource final : public Source {
  public:
    // Members close in reverse order: request, connection, session.
    net::Handle session;
    net::Handle connection;
    net::Handle request;

    core::Result<std::uint32_t> read(std::span<std::uint8_t> buffer) override {
        DWORD count = 0;
        if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &count)) {
            return core::fail(core::Error::windows("WinHttpReadData", GetLastError()));
        }
        return count;
    }
};

class CngHasher final : public Hasher {
  public:
    explicit CngHasher(hash::Sha256 sha) : sha_(std::move(sha)) {}
    core::Status update(std::span<const std::uint8_t> bytes) override { return sha_.update(bytes); }
    core::Result<std::string> finish() override { return std::move(sha_).finish(); }

  private:
    hash::Sha256 sha_;
};

}  // namespace

core::Result<std::unique_ptr<Source>> open_download(std::string_view url) {
    auto target = net::crack(url);
    if (!target) return core::fail(std::move(target.error()));
    auto source = std::make_unique<WinSource>();
    source->session = net::Handle(WinHttpOpen(L"Pixelshroud", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                              WINHTTP_NO_PROXY_BYPASS, 0));
    if (!source->session) return core::fail(step_error("WinHttpOpen", "could not start a secure connection"));
    HINTERNET session = source->session.get();
    if (!WinHttpSetTimeouts(session, 10'000, 10'000, 15'000, 15'000)) {
        return core::fail(step_error("WinHttpSetTimeouts", "could not set connection timeouts"));
    }
    net::bound_header_wait(session);
    net::prefer_modern_tls(session);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never))) {
        return core::fail(step_error("WinHttpSetOption", "could not set the redirect policy"));
    }
    source->connection = net::Handle(WinHttpConnect(session, target->host.c_str(), target->port, 0));
    if (!source->connection) return core::fail(step_error("WinHttpConnect", "could not reach the download server"));
    source->request = net::Handle(WinHttpOpenRequest(source->connection.get(), L"GET", target->path.c_str(), nullptr,
                                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                     WINHTTP_FLAG_SECURE));
    if (!source->request) return core::fail(step_error("WinHttpOpenRequest", "could not build the request"));
    HINTERNET request = source->request.get();
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return core::fail(step_error("WinHttpSendRequest", "could not send the request"));
    }
    if (!WinHttpReceiveResponse(request, nullptr)) {
        return core::fail(step_error("WinHttpReceiveResponse", "no answer from the download server"));
    }
    auto status = net::status_code(request);
    if (!status) return core::fail(std::move(status.error()));
    if (*status != 200) return core::fail(fmt::format("the download server answered {}", *status));
    return std::unique_ptr<Source>(std::move(source));
}

DownloadTransport windows_transport() {
    DownloadTransport transport;
    transport.open = open_download;
    transport.hasher = []() -> core::Result<std::unique_ptr<Hasher>> {
        auto sha = hash::Sha256::create();
        if (!sha) return core::fail(std::move(sha.error()));
        return std::unique_ptr<Hasher>(std::make_unique<CngHasher>(std::move(*sha)));
    };
    return transport;
}

}  // namespace update
