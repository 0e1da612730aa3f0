// post_json against the local update service through WinHTTP with its own certificate
// checks: answers as they are (redirects and errors included), the answer cap, the pin test,
// and the hostile servers and addresses, each refused with the step that failed; those that
// drip the TLS handshake or the headers, at the deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/exchange.hpp"
#include "net/net.hpp"
#include "support/bounded.hpp"
#include "support/update_service.hpp"

namespace {

using testing_support::service_address;

// These tests post to a local service over real TLS connections and compare the outcome with a
// table row. SetUp fetches the service's ports, and post turns an address pattern and those ports
// into a real address, then makes the call under a time guard. Answers expects a response,
// whatever its status, while Refusals expects an error, its step and its WentOut mark. The program
// has to be started through the service's script, or SetUp fails and the test bodies do not run.
class Service : public testing::Test {
  protected:
    void SetUp() override {
        ports_ = testing_support::service_ports();
        ASSERT_NE(ports_.pinned, 0) << "run this program through tests/support/update_service.py";
    }

    core::Result<net::Response> post(std::string_view pattern, std::string_view body,
                                     std::chrono::milliseconds deadline = net::whole_exchange) {
        // Empty until the lambda stores the outcome, which is moved out at the end. The call must
        // therefore be over when `within` returns.
        std::optional<core::Result<net::Response>> result;
        // The slowest cases end through the 15-second receive time-out.
        testing_support::within(
            "post_json", [&] { result = net::post_json(service_address(pattern, ports_), body, deadline); },
            std::chrono::seconds(60));
        return std::move(*result);
    }

    testing_support::ServicePorts ports_;
};

// `answer` is the body as post_json returns it, after invalid UTF-8 was replaced, and not the raw
// bytes sent.
struct AnswerCase {
    const char* name;
    const char* address;
    std::string body;
    std::uint16_t status;
    std::string answer;
    bool pinned;
};

class Answers : public Service, public testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, ComeBackAsTheServerSentThem) {
    const AnswerCase& c = GetParam();
    auto response = post(c.address, c.body);
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.answer);
    EXPECT_EQ(response->pinned, c.pinned);
}

// A redirect or a server error is still a response, with its own status and body. The echoed
// length is 16 because the accented letter counts as two bytes: the text has 15 characters. The
// unpinned row succeeds as well, so a missing pin is reported and does not refuse the answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, Answers,
    testing::Values(
        AnswerCase{"pinned", "https://localhost:{p}/ok", "{}", 200, R"({"ok":true})", true},
        AnswerCase{"unpinned", "https://localhost:{u}/ok", "{}", 200, R"({"ok":true})", false},
        AnswerCase{"body_sent_unchanged", "https://localhost:{p}/echo", "{\"a\":1,\"b\":\"\xC3\xA9\"}", 200,
                   "POST application/json 16\n{\"a\":1,\"b\":\"\xC3\xA9\"}", true},
        AnswerCase{"empty_body", "https://localhost:{p}/echo", "", 200, "POST application/json 0\n", true},
        AnswerCase{"redirect_not_followed", "https://localhost:{p}/redirect", "{}", 302, "moved", true},
        AnswerCase{"server_error", "https://localhost:{p}/status/500", "{}", 500, "status 500", true},
        AnswerCase{"exactly_64k", "https://localhost:{p}/size/65536", "{}", 200, std::string(65536, 'a'), true},
        AnswerCase{"invalid_utf8", "https://localhost:{p}/bad-utf8", "{}", 200,
                   "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD", true}),
    [](const auto& info) { return std::string(info.param.name); });

// `step` is written without the WentOut message, which the test puts in front for rows that expect
// the mark. Only the rows that drip need a deadline of their own.
struct RefusalCase {
    const char* name;
    const char* address;
    const char* step;  // the message of the failed step
    bool went_out;
    std::chrono::milliseconds deadline = net::whole_exchange;
};

class Refusals : public Service, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, EndTheCallWithTheFailedStep) {
    const RefusalCase& c = GetParam();
    auto response = post(c.address, R"({"a":1})", c.deadline);
    ASSERT_FALSE(response) << "status " << response->status << ": " << response->body;
    const core::Error& error = response.error();
    EXPECT_EQ(net::WentOut::in(error), c.went_out) << error.text();
    const std::string expected = c.went_out ? std::string(net::WentOut::message) + ": " + c.step : c.step;
    // Only the beginning is compared, as what follows the step may be the system's own wording.
    // For never_answers the text must start with the WentOut message, a colon and "no answer came
    // from the server".
    EXPECT_TRUE(error.text().starts_with(expected)) << error.text();
}

// The rows that fail before or during the handshake are unmarked, since no body can have left by
// then. Both drip rows end with the same 3-second text, but only the one that drips headers had
// already sent its body and carries the mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        RefusalCase{"http_address", "http://localhost:{p}/ok", "only https addresses are allowed", false},
        RefusalCase{"host_not_in_certificate", "https://127.0.0.1:{p}/ok", "could not send the request", false},
        RefusalCase{"untrusted_root", "https://localhost:{s}/ok", "could not send the request", false},
        RefusalCase{"nobody_listening", "https://localhost:1/ok", "could not send the request", false},
        RefusalCase{"over_64k", "https://localhost:{p}/size/65537", "the answer is larger than the 64 KB this app accepts",
                    true},
        RefusalCase{"drip_then_silence", "https://localhost:{p}/drip", "the answer could not be read", true},
        RefusalCase{"never_answers", "https://localhost:{p}/never", "no answer came from the server", true},
        // A byte now and then keeps every time-out of the system's at bay: the deadline ends them.
        RefusalCase{"handshake_drip", "https://localhost:{d}/ok",
                    "could not send the request: the answer took longer than 3 seconds", false, std::chrono::seconds(3)},
        RefusalCase{"header_drip", "https://localhost:{p}/drip-headers",
                    "no answer came from the server: the answer took longer than 3 seconds", true,
                    std::chrono::seconds(3)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
