// The sound thread's loop: it watches the sound settings and the engine's flags, opens a
// stream on the default playback device when the sound should play, keeps its buffer filled,
// fades it out and closes it when the sound should stop, follows the default device and
// retries quietly after failures. The loop reaches the engine, the clock and the sound system
// only through the interfaces below, so that it runs the same over stand-ins.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "audio/voices.hpp"
#include "core/error.hpp"
#include "settings/settings.hpp"

namespace audio {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// One open render stream as the loop sees it.
class Output {
  public:
    virtual ~Output() = default;
    virtual std::uint32_t rate() const = 0;
    // Waits for the buffer to have room and fills every free frame from `voices`: true once
    // written (also when nothing was free), false when the device did not ask within 400 ms.
    virtual core::Result<bool> write(Voices& voices) = 0;
    // The log field "format".
    virtual nlohmann::json describe() const = 0;
    virtual Instant started_at() const = 0;
    virtual Instant last_check() const = 0;
    // Looks at the default playback device again: true when the stream should move to
    // another one.
    virtual bool check_device(Instant now) = 0;
};

// The machine's sound system.
class Audio {
  public:
    virtual ~Audio() = default;
    // Prepares the calling thread for the sound system, and undoes that; paired per run of
    // the loop.
    virtual void enter() = 0;
    virtual void leave() = 0;
    virtual core::Result<std::unique_ptr<Output>> open(Instant now) = 0;
};

// The engine's side: its settings and flags, the clock, and the log.
class Host {
  public:
    virtual ~Host() = default;
    virtual Instant now() = 0;
    virtual void sleep(Duration duration) = 0;
    // The sound values of a copy of the live settings.
    virtual settings::Sound sound() = 0;
    virtual bool blocking() = 0;
    virtual bool stopping() = 0;
    // An error under the scope "audio".
    virtual void error(const core::Error& error, std::optional<nlohmann::json> fields) = 0;
    virtual void event(std::string_view key) = 0;
    // An unexpected failure that reached the loop's top, reported as every thread reports one.
    virtual void panic(std::exception_ptr failure) = 0;
};

// What the sound settings and the engine's state ask to play; nothing means silence.
// `switching` is the device check's verdict, which silences only a stream that is open.
std::optional<Tones> choose(const settings::Sound& sound, bool blocking, bool switching, bool has_stream);

// True when the error says that the device is in exclusive use by another program
// (0x8889000A) or that there is no endpoint (0x80070490): waited out without a word.
bool waited_out(const core::Error& error);

// One device check over its readings: `current` is the default device's identifier, nothing
// when it could not be read. True when the stream should move: the same other device was
// already the default at the check before. `pending` carries that between checks.
bool follow_default(const std::optional<std::string>& device_id, std::optional<std::string>& pending,
                    const std::optional<std::string>& current);

// The thread body; returns once the host's stop flag is set.
void play(Host& host, Audio& audio);

}  // namespace audio
