// The request's steps from the send on, with their failure messages.
#include "net/exchange.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "core/strings.hpp"

namespace net {

// Runs one request over a Wire and sorts its failures by whether the whole body had been written
// by then. exchange sets the deadline, sends, writes the body, then waits for the answer and reads
// it; errors up to the last write are returned plain, later ones go through WentOut::mark. The
// mark is a message placed above the cause, so WentOut::in can find it in the error's text even
// after callers add context of their own.
core::Error WentOut::mark(core::Error cause) { return std::move(cause).context(std::string(message)); }

bool WentOut::in(const core::Error& error) {
    // The chain's messages are joined by ": "; the marker always has its cause below it.
    const std::string text = error.text();
    // The separators on both sides keep a longer message that merely ends in the same words from
    // matching.
    const std::string marked = std::string(message) + ": ";
    return text.starts_with(marked) || text.find(": " + marked) != std::string::npos;
}

core::Result<Response> exchange(Wire& wire, std::string_view body, const Deadline& deadline) {
    const auto ends = deadline.now() + deadline.limit;
    const core::Error late_error(fmt::format("the answer took longer than {} seconds",
                                             std::chrono::duration_cast<std::chrono::seconds>(deadline.limit).count()));
    const auto late = [&] { return deadline.now() > ends; };
    const auto too_late = [&] { return core::fail(WentOut::mark(late_error)); };
    // The length is passed to send as 32 bits, so a larger body must be refused before the cast.
    if (body.size() > std::numeric_limits<std::uint32_t>::max()) {
        return core::fail("the request is too large to send");
    }
    wire.bound(ends, late_error);
    if (auto sent = wire.send(static_cast<std::uint32_t>(body.size())); !sent) {
        return core::fail(std::move(sent.error()).context("could not send the request"));
    }
    Response response;
    response.pinned = wire.pin_test();

    auto rest = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    while (!rest.empty()) {
        auto written = wire.write(rest);
        if (!written) return core::fail(std::move(written.error()).context("could not send the request"));
        // A write may take only part of the rest; one that takes nothing would repeat this loop
        // forever.
        if (*written == 0) return core::fail("the request could not be sent in full");
        rest = rest.subspan(std::min<std::size_t>(*written, rest.size()));
    }

    if (auto received = wire.receive(); !received) {
        return core::fail(WentOut::mark(std::move(received.error()).context("no answer came from the server")));
    }
    if (late()) return too_late();
    auto status = wire.status();
    if (!status) return core::fail(WentOut::mark(std::move(status.error())));
    response.status = *status;

    std::array<std::uint8_t, read_buffer_size> buffer{};
    std::string collected;
    for (;;) {
        auto count = wire.read(buffer);
        if (!count) return core::fail(WentOut::mark(std::move(count.error()).context("the answer could not be read")));
        // The end is tested before the clock, so an answer already complete is kept.
        if (*count == 0) break;
        if (late()) return too_late();
        const std::size_t piece = std::min<std::size_t>(*count, buffer.size());
        // Checked before appending, so collected never exceeds the cap; an answer of exactly that
        // size passes.
        if (collected.size() + piece > answer_cap) {
            return core::fail(WentOut::mark(
                core::Error(fmt::format("the answer is larger than the {} KB this app accepts", answer_cap / 1024))));
        }
        collected.append(reinterpret_cast<const char*>(buffer.data()), piece);
    }
    // Converted as a whole, because a character may be split between two reads.
    response.body = core::lossy_utf8(collected);
    return response;
}

// One shared digest is enough; an empty chain or pin list gives false.
bool any_pinned(std::span<const KeyDigest> chain, std::span<const KeyDigest> pins) {
    return std::ranges::any_of(chain, [&](const KeyDigest& digest) { return std::ranges::find(pins, digest) != pins.end(); });
}

}  // namespace net
