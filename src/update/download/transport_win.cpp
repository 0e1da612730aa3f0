// The download's GET on WinHTTP (the client's bounded request: https only, no redirects, the
// client's time-outs and TLS preference) and SHA-256 from CNG.
#include "update/download/transport_win.hpp"

#include <utility>

#include "hash/sha256.hpp"
#include "net/net.hpp"
#include "net/request_win.hpp"

namespace update {
namespace {

// The request, its steps bounded by the download's deadlines.
class WinSource final : public Source {
  public:
    explicit WinSource(net::Request request) : request(std::move(request)) {}
    // Public so that open_download can bound, send and receive on the request after it has moved
    // in here.
    net::Request request;

    core::Result<std::uint32_t> read(std::span<std::uint8_t> buffer) override { return request.read(buffer); }
};

class CngHasher final : public Hasher {
  public:
    explicit CngHasher(hash::Sha256 sha) : sha_(std::move(sha)) {}
    core::Status update(std::span<const std::uint8_t> bytes) override { return sha_.update(bytes); }
    // Finishes sha_ as an rvalue, so call this once, after the last update.
    core::Result<std::string> finish() override { return std::move(sha_).finish(); }

  private:
    hash::Sha256 sha_;
};

}  // namespace

core::Result<std::unique_ptr<Source>> open_download(std::string_view url, const Due& answer, const Due& transfer) {
    auto target = net::crack(url);
    if (!target) return core::fail(std::move(target.error()));
    auto request = net::Request::open(*target, L"GET", "could not reach the download server");
    if (!request) return core::fail(std::move(request.error()));
    // The request moves to its final place before it is bounded and sent; `get` refers to it
    // inside `source`.
    auto source = std::make_unique<WinSource>(std::move(*request));
    net::Request& get = source->request;
    // The answer's deadline is set before the send, so it covers sending as well as waiting for
    // the reply. The error is copied because `answer` belongs to the caller.
    get.bound(answer.at, core::Error(answer.late));
    if (auto sent = get.send({}, 0); !sent) return core::fail(std::move(sent.error()).context("could not send the request"));
    if (auto received = get.receive(); !received) {
        return core::fail(std::move(received.error()).context("no answer from the download server"));
    }
    auto status = net::status_code(get.handle());
    if (!status) return core::fail(std::move(status.error()));
    // Any other status ends here before a body byte is read, so a 302 or a 206 with part of the
    // file is never taken for the installer.
    if (*status != 200) return core::fail(fmt::format("the download server answered {}", *status));
    // Set only once the 200 is in, so the caller's later reads run under the transfer's deadline
    // and not the answer's.
    get.bound(transfer.at, core::Error(transfer.late));
    return std::unique_ptr<Source>(std::move(source));
}

DownloadTransport windows_transport() {
    DownloadTransport transport;
    transport.open = open_download;
    // Each call makes a new hash state, so the bytes of two downloads never mix. Creating it can
    // fail, hence the Result.
    transport.hasher = []() -> core::Result<std::unique_ptr<Hasher>> {
        auto sha = hash::Sha256::create();
        if (!sha) return core::fail(std::move(sha.error()));
        return std::unique_ptr<Hasher>(std::make_unique<CngHasher>(std::move(*sha)));
    };
    return transport;
}

}  // namespace update
