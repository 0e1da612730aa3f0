// WinHTTP behind the client: the address parser, the session's settings, the request's calls
// as a Wire (request_win.cpp), and the key pin test over the server's certificate chain.
#include "net/net.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/handle.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"
#include "deployment/values.hpp"
#include "hash/sha256.hpp"
#include "net/exchange.hpp"
#include "net/request_win.hpp"

#include <wincrypt.h>
#include <winhttp.h>

namespace net {
namespace {

// GetLastError is read here, so call this directly after the failed call; another Windows call in
// between could overwrite the code.
core::Error last_error(const char* call) { return core::Error::windows(call, GetLastError()); }
core::Error step_error(const char* call, const char* message) { return last_error(call).context(message); }

// CertFreeCertificateContext returns a BOOL that carries no news, so this wrapper drops it and
// gives core::Unique a plain deleter.
void free_certificate(PCCERT_CONTEXT certificate) { CertFreeCertificateContext(certificate); }
void free_chain(PCCERT_CHAIN_CONTEXT chain) { CertFreeCertificateChain(chain); }
using Certificate = core::Unique<PCCERT_CONTEXT, &free_certificate>;
using Chain = core::Unique<PCCERT_CHAIN_CONTEXT, &free_chain>;

// The SHA-256 of one certificate's SubjectPublicKeyInfo in DER, or nothing.
std::optional<KeyDigest> key_digest(const CERT_INFO& info) {
    auto* key = const_cast<CERT_PUBLIC_KEY_INFO*>(&info.SubjectPublicKeyInfo);
    DWORD needed = 0;
    // With no output buffer the encoder only reports the size it needs, which sizes the vector for
    // the second call.
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, 0, nullptr, nullptr, &needed) || needed == 0) {
        return std::nullopt;
    }
    std::vector<BYTE> der(needed, 0);
    DWORD written = needed;
    // `written` goes in as the buffer's capacity and comes back as the encoded length. The first
    // call's size may be an upper bound, so only the smaller of the two lengths is hashed; a stray
    // padding byte would change the digest and the pin would never match.
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, 0, nullptr, der.data(), &written) ||
        written == 0) {
        return std::nullopt;
    }
    auto sha = hash::Sha256::create();
    if (!sha) return std::nullopt;
    // A failed update drops the hash, which releases it and its provider.
    if (!sha->update(std::span<const std::uint8_t>(der.data(), std::min(needed, written)))) return std::nullopt;
    // Finishing consumes the hash, hence the move; `sha` must not be used after this.
    auto digest = std::move(*sha).finish_bytes();
    if (!digest) return std::nullopt;
    return *digest;
}

// Whether the server's chain, as this machine builds it from its caches alone, holds a pinned
// key. Any failure on the way only means "not pinned".
bool chain_pinned(HINTERNET request) {
    PCCERT_CONTEXT raw = nullptr;
    DWORD size = sizeof(raw);
    // The handshake must be over by now, as the certificate comes from the connection. The query
    // hands out a context that the caller must free, so it goes straight into its owner and each
    // later return releases it.
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) || raw == nullptr) return false;
    Certificate certificate(raw);
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof(para);
    Chain chain;
    // The null engine and time mean the default engine and the current time. Cache-only retrieval
    // keeps this step off the network: it runs outside the request's deadline, so a fetch here
    // could not be cut short.
    if (!CertGetCertificateChain(nullptr, certificate.get(), nullptr, nullptr, &para, CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL,
                                 nullptr, chain.out()) ||
        !chain) {
        return false;
    }
    const CERT_CHAIN_CONTEXT& context = *chain.get();
    // The first simple chain begins with the server's own certificate and runs up through its
    // issuers.
    if (context.cChain == 0 || context.rgpChain == nullptr || context.rgpChain[0] == nullptr) return false;
    const CERT_SIMPLE_CHAIN& simple = *context.rgpChain[0];
    if (simple.rgpElement == nullptr) return false;
    std::vector<KeyDigest> digests;
    // All keys are digested before any is compared. A server, an intermediate and a root
    // certificate give three digests, and a pin on any one of them is enough; but a single element
    // that cannot be digested makes the whole test false, even if an earlier one would have
    // matched.
    for (DWORD i = 0; i < simple.cElement; ++i) {
        const CERT_CHAIN_ELEMENT* element = simple.rgpElement[i];
        if (element == nullptr || element->pCertContext == nullptr || element->pCertContext->pCertInfo == nullptr) {
            return false;
        }
        auto digest = key_digest(*element->pCertContext->pCertInfo);
        if (!digest) return false;
        digests.push_back(*digest);
    }
    return any_pinned(digests, deployment::pins);
}

// Passes the exchange's steps on to a Request it only borrows, so the Request must outlive it.
// Steps that can wait go through the Request, which applies the deadline; the pin test and the
// status take the raw handle, since they only look at what has already arrived.
class WinWire final : public Wire {
  public:
    explicit WinWire(Request& request) : request_(request) {}

    void bound(std::chrono::steady_clock::time_point ends, const core::Error& late) override { request_.bound(ends, late); }
    core::Status send(std::uint32_t total) override {
        // `total` announces the body's length only; the bytes themselves follow through write().
        return request_.send(L"Content-Type: application/json\r\n", total);
    }
    bool pin_test() override { return chain_pinned(static_cast<HINTERNET>(request_.handle())); }
    core::Result<std::uint32_t> write(std::span<const std::uint8_t> bytes) override { return request_.write(bytes); }
    core::Status receive() override { return request_.receive(); }
    core::Result<std::uint16_t> status() override { return status_code(request_.handle()); }
    core::Result<std::uint32_t> read(std::span<std::uint8_t> buffer) override { return request_.read(buffer); }

  private:
    Request& request_;
};

}  // namespace

void bound_header_wait(void* session) {
    // In milliseconds, the same 15 s that Request::open sets as its receive time-out.
    DWORD wait = 15'000;
    WinHttpSetOption(session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof(wait));
}

// The source is left null, so its destructor closes nothing and the handle has one owner.
Handle::Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Handle& Handle::operator=(Handle&& other) noexcept {
    // Without this test a self-move would close the handle and then keep null.
    if (this != &other) {
        reset();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void Handle::reset() {
    // The field is cleared before the close call runs, so a second reset, or the destructor after
    // it, finds null and does nothing.
    if (handle_ != nullptr) WinHttpCloseHandle(std::exchange(handle_, nullptr));
}

core::Result<Target> crack(std::string_view address) {
    if (address.empty() || address.size() > 2048) return core::fail("the address is not a usable URL");
    const std::wstring wide = core::widen(address);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 with a null pointer asks for a pointer into the address itself instead of a
    // copy. The pieces therefore live only as long as `wide` and are not null-terminated, which is
    // why they are copied below by their lengths.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        return core::fail(step_error("WinHttpCrackUrl", "the address could not be parsed"));
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) return core::fail("only https addresses are allowed");
    if (parts.lpszHostName == nullptr || parts.dwHostNameLength == 0) return core::fail("the address has no host");
    Target target;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    if (parts.lpszUrlPath != nullptr) target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The path and the rest come apart: for "/a?b=1" the path is "/a" and the extra part "?b=1",
    // joined again here.
    if (parts.lpszExtraInfo != nullptr) target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.path.empty()) target.path = L"/";
    // WinHTTP fills in the scheme's default, 443, when the address names no port.
    target.port = parts.nPort;
    return target;
}

void prefer_modern_tls(void* session) {
    DWORD modern = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    // A system that does not know the TLS 1.3 flag refuses the whole set rather than ignoring one
    // bit, so 1.2 is then asked for by itself.
    if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &modern, sizeof(modern))) return;
    DWORD tls12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &tls12, sizeof(tls12));
}

core::Result<std::uint16_t> status_code(void* request) {
    DWORD number = 0;
    DWORD length = sizeof(number);
    // The number flag makes WinHTTP store a DWORD instead of text, so `length` is the size of that
    // DWORD in bytes.
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &number, &length, WINHTTP_NO_HEADER_INDEX)) {
        return core::fail(step_error("WinHttpQueryHeaders", "the answer had no status code"));
    }
    return static_cast<std::uint16_t>(number & 0xFFFFu);
}

core::Result<Response> post_json(std::string_view address, std::string_view body) {
    return post_json(address, body, whole_exchange);
}

core::Result<Response> post_json(std::string_view address, std::string_view body, std::chrono::milliseconds whole) {
    // A bad address fails here, before any session is opened.
    auto target = crack(address);
    if (!target) return core::fail(std::move(target.error()));
    auto request = Request::open(*target, L"POST", "could not reach the server");
    if (!request) return core::fail(std::move(request.error()));
    // Declared after `request`, so it is dropped first and its reference stays valid throughout.
    WinWire wire(*request);
    // Only the limit is given, so the deadline keeps its default steady clock. The qualified name
    // keeps std::exchange, which the string_view argument would bring in, out of the lookup.
    return net::exchange(wire, body, Deadline{whole});
}

}  // namespace net
