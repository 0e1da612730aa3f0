// The request's steps after the send, through a scripted wire: the body goes out whole in as
// many writes as it takes, the answer is capped at 65,536 bytes, and every failure after the
// body went out carries WentOut.
#include "net/exchange.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

// The tests drive net::exchange over a wire that plays a fixed script: they set its fields first,
// run one exchange, then read what it recorded. This enum picks the one call that misbehaves, and
// zero_write makes a write succeed with no bytes taken. The wire also moves its own clock, so
// cases about a 60-second deadline run without waiting. The last two tests need no wire and check
// the WentOut mark and the pin comparison directly.
enum class Step { none, send, write, zero_write, receive, status, read };

// Each override records its name before it decides whether to fail, so a failed call still shows
// in `calls`. A wire serves one exchange, since the place reached in the answer is not reset.
class ScriptedWire final : public net::Wire {
  public:
    Step fail_at = Step::none;
    // Larger than the bodies used here, so one write takes everything unless a test lowers it.
    std::size_t write_limit = 1 << 20;
    std::size_t read_piece = net::read_buffer_size;
    std::string answer;
    bool pinned = false;

    std::vector<std::string> calls;
    std::uint32_t announced = 0;
    std::string written;
    std::size_t write_calls = 0;
    std::vector<std::size_t> read_buffers;
    // A clock the wire moves: by `receive_takes` while the headers come, by `read_takes` per read.
    std::chrono::steady_clock::time_point clock{};
    // Only receive and read move the clock. The time a case takes is thus receive_takes plus
    // read_takes for each read, the empty one at the end included.
    std::chrono::seconds receive_takes{0};
    std::chrono::seconds read_takes{0};

    // What the exchange bounded the wire's own waits by.
    std::optional<std::chrono::steady_clock::time_point> bounded;
    // The text of the error handed to bound, empty until that call.
    std::string late;

    // The limit is stored and not enforced here, so a late error in these tests comes from the
    // exchange's own look at the clock.
    void bound(std::chrono::steady_clock::time_point ends, const core::Error& error) override {
        calls.push_back("bound");
        bounded = ends;
        late = error.text();
    }
    core::Status send(std::uint32_t total) override {
        calls.push_back("send");
        announced = total;
        // A context goes in front of the message: this error reads "WinHttpSendRequest: refused",
        // and the exchange puts its own words before that.
        if (fail_at == Step::send) return core::fail(core::Error("refused").context("WinHttpSendRequest"));
        return {};
    }
    bool pin_test() override {
        calls.push_back("pin");
        return pinned;
    }
    core::Result<std::uint32_t> write(std::span<const std::uint8_t> bytes) override {
        calls.push_back("write");
        ++write_calls;
        if (fail_at == Step::write) return core::fail(core::Error("reset").context("WinHttpWriteData"));
        // A success that makes no progress. An exchange that merely tried again would loop for
        // ever, so it has to treat this as a failure of its own.
        if (fail_at == Step::zero_write) return 0u;
        const std::size_t count = std::min(bytes.size(), write_limit);
        written.append(reinterpret_cast<const char*>(bytes.data()), count);
        return static_cast<std::uint32_t>(count);
    }
    core::Status receive() override {
        calls.push_back("receive");
        // The time passes before the failure check, as a receive that fails has also taken its
        // time.
        clock += receive_takes;
        if (fail_at == Step::receive) return core::fail(core::Error("timed out").context("WinHttpReceiveResponse"));
        return {};
    }
    core::Result<std::uint16_t> status() override {
        calls.push_back("status");
        if (fail_at == Step::status) return core::fail(core::Error("gone").context("the answer had no status code"));
        return std::uint16_t{200};
    }
    core::Result<std::uint32_t> read(std::span<std::uint8_t> buffer) override {
        calls.push_back("read");
        clock += read_takes;
        read_buffers.push_back(buffer.size());
        if (fail_at == Step::read) return core::fail(core::Error("timed out").context("WinHttpReadData"));
        // The least of the buffer, the piece size and what is left. A 65,536-byte answer in pieces
        // of 1000 comes as 65 full reads, one of 536, and then 0, which marks the end.
        const std::size_t count = std::min({buffer.size(), read_piece, answer.size() - given_});
        std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(given_), count, buffer.begin());
        given_ += count;
        return static_cast<std::uint32_t>(count);
    }

  private:
    // Never beyond answer.size(), so the subtraction in read cannot wrap as long as the answer is
    // not shortened during an exchange.
    std::size_t given_ = 0;
};

TEST(Exchange, SendsTheBodyWholeThroughShortWritesAndAnnouncesItsLength) {
    ScriptedWire wire;
    wire.write_limit = 4096;
    wire.answer = "{}";
    wire.pinned = true;
    const std::string body(20'000, 'x');
    auto response = net::exchange(wire, body);
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(wire.announced, body.size());
    EXPECT_EQ(wire.written, body);
    // 20,000 bytes at 4096 a write make four full writes, 16,384 bytes, and a fifth of 3616.
    EXPECT_EQ(wire.write_calls, 5u);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{}");
    EXPECT_TRUE(response->pinned);
    // The wire is bounded before its first call; the pin test sits between the send and the body.
    ASSERT_GE(wire.calls.size(), 4u);
    EXPECT_EQ(wire.calls[0], "bound");
    EXPECT_EQ(wire.calls[1], "send");
    EXPECT_EQ(wire.calls[2], "pin");
    EXPECT_EQ(wire.calls[3], "write");
}

// The length is still announced, as 0, and the answer is still read; only the writing is skipped.
TEST(Exchange, AnEmptyBodyIssuesNoWrite) {
    ScriptedWire wire;
    wire.answer = "ok";
    auto response = net::exchange(wire, "");
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(wire.announced, 0u);
    EXPECT_EQ(wire.write_calls, 0u);
    EXPECT_EQ(response->body, "ok");
}

// `piece` caps what one read returns, so the same size can be tried with reads that fill the
// buffer and reads that do not.
struct AnswerCase {
    const char* name;
    std::size_t size;
    std::size_t piece;
    bool fits;
};

class AnswerSize : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerSize, IsCappedAt64KiBReadThroughOne8KiBBuffer) {
    ScriptedWire wire;
    wire.answer = std::string(GetParam().size, 'a');
    wire.read_piece = GetParam().piece;
    auto response = net::exchange(wire, "{}");
    // The full buffer is offered on each read, even when little room is left under the cap. The
    // exchange thus has to notice an overrun by itself.
    for (const std::size_t size : wire.read_buffers) EXPECT_EQ(size, 8192u);
    if (GetParam().fits) {
        ASSERT_TRUE(response) << response.error().text();
        EXPECT_EQ(response->body, wire.answer);
    } else {
        ASSERT_FALSE(response);
        // The cap is hit after the body was sent, so the error carries the mark although the
        // server did answer.
        EXPECT_TRUE(net::WentOut::in(response.error()));
        EXPECT_EQ(response.error().text(),
                  "the request went out, but no answer came back: the answer is larger than the 64 KB this app accepts");
    }
}

// Eight full reads bring exactly 65,536 bytes, so only a ninth tells an answer that fits from one
// that is a byte over. In pieces of 777, 84 reads give 65,268 bytes and the 85th brings the last
// 269, crossing the cap in the middle of a piece.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerSize,
                         testing::Values(AnswerCase{"empty", 0, 8192, true}, AnswerCase{"exactly_64k", 65536, 8192, true},
                                         AnswerCase{"exactly_64k_odd_pieces", 65536, 1000, true},
                                         AnswerCase{"one_byte_over", 65537, 8192, false},
                                         AnswerCase{"one_byte_over_odd_pieces", 65537, 777, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Exchange, InvalidUtf8InTheAnswerBecomesReplacementCharacters) {
    ScriptedWire wire;
    // The byte 0xFF cannot occur in UTF-8. It turns into the three bytes of U+FFFD, so the body
    // grows from 8 bytes to 10.
    wire.answer = "ok \xff end";
    auto response = net::exchange(wire, "{}");
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->body, "ok \xEF\xBF\xBD end");
}

struct FailureCase {
    const char* name;
    Step step;
    const char* text;
    bool went_out;
};

class Failure : public testing::TestWithParam<FailureCase> {};

// One step fails while the rest of the script would succeed, so the text and the mark belong to
// that step alone. The whole text is compared, outermost context first, which pins the order of
// the contexts too.
TEST_P(Failure, NamesTheStepAndMarksWhatWentOut) {
    ScriptedWire wire;
    wire.fail_at = GetParam().step;
    wire.answer = "{}";
    auto response = net::exchange(wire, "{\"a\":1}");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), GetParam().text);
    EXPECT_EQ(net::WentOut::in(response.error()), GetParam().went_out);
}

// The line runs between write and receive: a request that was not sent in full is unmarked, and
// whatever fails later is marked.
INSTANTIATE_TEST_SUITE_P(
    Steps, Failure,
    testing::Values(
        FailureCase{"send", Step::send, "could not send the request: WinHttpSendRequest: refused", false},
        FailureCase{"write", Step::write, "could not send the request: WinHttpWriteData: reset", false},
        FailureCase{"zero_write", Step::zero_write, "the request could not be sent in full", false},
        FailureCase{"receive", Step::receive,
                    "the request went out, but no answer came back: no answer came from the server: "
                    "WinHttpReceiveResponse: timed out",
                    true},
        FailureCase{"status", Step::status,
                    "the request went out, but no answer came back: the answer had no status code: gone", true},
        FailureCase{"read", Step::read,
                    "the request went out, but no answer came back: the answer could not be read: WinHttpReadData: "
                    "timed out",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is in milliseconds while the error text speaks of whole seconds, so the test converts
// it before comparing.
struct SlowCase {
    const char* name;
    std::chrono::milliseconds limit;
    std::chrono::seconds headers;   // how long the headers take
    std::size_t bytes;              // the answer, one byte every 2 s
    const char* error;              // nothing when the answer arrives in time
};

TEST(Exchange, TheWholeExchangeEndsWithinItsDeadline) {
    using std::chrono::seconds;
    const char* late = "the request went out, but no answer came back: the answer took longer than 60 seconds";
    // With 2 s a read, 29 bytes take 58 s and the empty read that ends the answer brings the clock
    // to 60, which still passes. 31 bytes need 62 s. Headers of 50 s and 6 bytes also make 62, so
    // the headers count towards the same limit. With a limit of 3 s, the second byte arrives at 4.
    const SlowCase cases[] = {
        {"drip_inside_60s", net::whole_exchange, seconds(0), 29, nullptr},
        {"drip_past_60s", net::whole_exchange, seconds(0), 31, late},
        {"slow_headers_then_drip", net::whole_exchange, seconds(50), 6, late},
        {"slow_headers_alone", net::whole_exchange, seconds(61), 0, late},
        {"short_deadline", seconds(3), seconds(0), 2, "the request went out, but no answer came back: the answer took "
                                                        "longer than 3 seconds"},
    };
    for (const auto& c : cases) {
        ScriptedWire wire;
        wire.answer = std::string(c.bytes, 'a');
        wire.read_piece = 1;
        wire.receive_takes = c.headers;
        wire.read_takes = seconds(2);
        // Taken before the exchange, because the wire moves its clock during it and the bound must
        // be counted from the start.
        const auto start = wire.clock;
        // The deadline reads the wire's clock through the reference, so it sees each step the
        // script makes.
        auto response = net::exchange(wire, "{}", net::Deadline{c.limit, [&] { return wire.clock; }});
        // The wire's own waits, the handshake's among them, end at the same deadline.
        EXPECT_EQ(wire.bounded, start + c.limit) << c.name;
        EXPECT_EQ(wire.late, fmt::format("the answer took longer than {} seconds",
                                         std::chrono::duration_cast<seconds>(c.limit).count()))
            << c.name;
        if (c.error == nullptr) {
            ASSERT_TRUE(response) << c.name << ": " << response.error().text();
            EXPECT_EQ(response->body, wire.answer) << c.name;
        } else {
            ASSERT_FALSE(response) << c.name;
            EXPECT_EQ(response.error().text(), c.error) << c.name;
            EXPECT_TRUE(net::WentOut::in(response.error())) << c.name;
        }
    }
}

// The mark has to be found through contexts added on top of it later. An error without the mark is
// not taken for one, whatever its wording.
TEST(WentOut, IsFoundUnderTheCallersOwnContext) {
    core::Error error = net::WentOut::mark(core::Error("timed out"));
    error.context("checking for updates");
    EXPECT_TRUE(net::WentOut::in(error));
    EXPECT_FALSE(net::WentOut::in(core::Error("could not send the request")));
}

// Digest a and pin b share their first 31 bytes, so a comparison that stopped early would find a
// match. In the chain {a, c} only the second digest matches, and only the second pin, so both
// lists must be walked to the end. An empty chain matches nothing.
TEST(AnyPinned, ComparesEveryDigestOfTheChainOverAll32Bytes) {
    net::KeyDigest a{};
    a.fill(1);
    net::KeyDigest b = a;
    b[31] = 2;  // differs from a only in its last byte
    net::KeyDigest c{};
    c.fill(3);
    const std::vector<net::KeyDigest> pins{b, c};
    EXPECT_FALSE(net::any_pinned(std::vector{a}, pins));
    EXPECT_TRUE(net::any_pinned(std::vector{a, c}, pins));
    EXPECT_TRUE(net::any_pinned(std::vector{b}, pins));
    EXPECT_FALSE(net::any_pinned(std::vector<net::KeyDigest>{}, pins));
}

}  // namespace
