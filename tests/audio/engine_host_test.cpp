// The loop's host in the program reads the engine's live settings and flags and writes the
// sound's own log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "audio/run.hpp"
#include "engine/live.hpp"
#include "log/log.hpp"
#include "support/temp_dir.hpp"

namespace {

// Both tests build an engine::Live, hand it to an audio::EngineHost and watch the pair from
// outside. The first changes the shared object after the host exists and expects the next question
// to show the change, so the host must not answer from a copy taken at construction. The second
// sends an error, an event and a panic through the host and reads back the log files they end up
// in.
TEST(EngineHost, ReadsTheLiveSoundTheEngineFlagsAndTheEngineClock) {
    // Five hours past the zero instant, so a host that answered with a default Instant or the real
    // clock would not match.
    const engine::Instant fixed = engine::Instant(std::chrono::hours(5));
    settings::Settings live;
    live.start_blocking = false;
    live.sound.enabled = true;
    live.sound.volume = 0.7f;
    auto shared = std::make_shared<engine::Live>(live, engine::Clock([=] { return fixed; }));
    audio::EngineHost host(shared);

    EXPECT_EQ(host.sound(), live.sound);
    shared->write_settings([](settings::Settings& s) { s.sound.pulse_bpm = 55.0f; });
    EXPECT_EQ(host.sound().pulse_bpm, 55.0f);

    EXPECT_FALSE(host.blocking());
    shared->blocking = true;
    EXPECT_TRUE(host.blocking());
    EXPECT_FALSE(host.stopping());
    shared->stop = true;
    EXPECT_TRUE(host.stopping());
    EXPECT_EQ(host.now(), fixed);
}

TEST(EngineHost, LogsUnderTheSoundsScopeAndRestartKey) {
    testing_support::TempDir dir;
    logs::set_dir(dir.path());
    auto shared = std::make_shared<engine::Live>(settings::Settings{});
    audio::EngineHost host(shared);
    // The code inside the error has to reach the log line, while the context wrapped around it
    // must not.
    host.error(core::Error::hresult("IAudioClient::Initialize", static_cast<std::int32_t>(0x88890004))
                   .context("could not start a playback stream"),
               nlohmann::json{{"format", {{"rate", 48000}}}});
    host.event("audio.restarting");
    host.panic(std::make_exception_ptr(std::runtime_error("the synthesizer broke")));
    const auto errors = testing_support::read_file(dir / "error.log");
    EXPECT_NE(errors.find("Sound failed (error 0x88890004)"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("could not start"), std::string::npos) << "raw error texts stay out of the log";
    EXPECT_NE(errors.find("Pixelshroud ran into an unexpected problem"), std::string::npos) << errors;
    const auto events = testing_support::read_file(dir / "events.log");
    EXPECT_NE(events.find("Sound stopped responding and is restarting"), std::string::npos) << events;
}

}  // namespace
