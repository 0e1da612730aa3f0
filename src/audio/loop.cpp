// The sound thread's loop over its host and sound system.
#include "audio/loop.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace audio {
namespace {

using namespace std::chrono_literals;

constexpr Duration settings_period = 100ms;
constexpr Duration longest_sleep = 100ms;
constexpr Duration idle_wait = 250ms;
constexpr Duration backoff_wait = 200ms;
constexpr Duration retry_delay = 5s;
constexpr Duration fade_limit = 600ms;
constexpr Duration steady_play = 30s;
constexpr Duration check_period = 1s;
constexpr Duration restart_wait = 5s;
// Failures are many and mostly passing (a device busy for a moment); only a long streak is
// worth a line.
constexpr std::uint32_t reported_at = 24;

// Waits in sleeps of at most 100 ms with the stop flag tested between them; true when the
// stop flag ended the wait.
bool wait(Host& host, Duration duration) {
    const Instant deadline = host.now() + duration;
    for (;;) {
        if (host.stopping()) return true;
        const Instant now = host.now();
        if (now >= deadline) return false;
        host.sleep(std::min<Duration>(deadline - now, longest_sleep));
    }
}

// The stream and its synthesizer, created and dropped together.
struct Playing {
    std::unique_ptr<Output> output;
    Voices voices;
};

// The thread's state for one run of the loop; dropping it drops the stream without a fade.
class Run {
  public:
    Run(Host& host, Audio& audio) : host_(host), audio_(audio) {}

    void pass() {
        const Instant now = host_.now();
        if (!last_read_ || now - *last_read_ >= settings_period) {
            sound_ = host_.sound();
            last_read_ = now;
        }
        const auto tones = choose(sound_, host_.blocking(), switching_, playing_.has_value());
        if (!playing_) {
            if (!tones) {
                wait(host_, idle_wait);
                failures_ = 0;
                fade_started_.reset();
            } else if (retry_at_ && *retry_at_ > host_.now()) {
                wait(host_, backoff_wait);
            } else {
                open(*tones);
            }
        } else if (!tones) {
            fade();
        } else {
            keep_playing(*tones);
        }
    }

  private:
    void open(const Tones& tones) {
        auto opened = audio_.open(host_.now());
        if (!opened) {
            failed(opened.error(), std::nullopt, true);
            retry_at_ = host_.now() + retry_delay;
            return;
        }
        const std::uint32_t rate = (*opened)->rate();
        playing_.emplace(Playing{std::move(*opened), Voices::create(rate, tones)});
        retry_at_.reset();
        // The verdict that closed the previous stream belongs to it; left standing it would
        // silence the new stream at once, and every one after it.
        switching_ = false;
    }

    void fade() {
        Voices& voices = playing_->voices;
        if (!voices.stopping()) voices.fade_out();
        const Instant now = host_.now();
        if (!fade_started_) fade_started_ = now;
        if (voices.level() <= 0.0f || now - *fade_started_ > fade_limit) {
            drop();
            return;
        }
        // The sound is ending anyway: a failing device is let go without a word or a pause.
        if (!playing_->output->write(voices)) drop();
    }

    void keep_playing(const Tones& tones) {
        Voices& voices = playing_->voices;
        if (fade_started_) voices.resume();
        voices.set(tones);
        auto written = playing_->output->write(voices);
        if (!written || !*written) {
            const core::Error error =
                written ? core::Error("the sound card stopped asking for sound") : std::move(written.error());
            failed(error, nlohmann::json{{"format", playing_->output->describe()}}, false);
            drop();
            retry_at_ = host_.now() + retry_delay;
            return;
        }
        Output& output = *playing_->output;
        const Instant now = host_.now();
        if (now - output.started_at() >= steady_play) {
            failures_ = 0;
            reported_ = false;
        }
        switching_ = now - output.last_check() >= check_period ? output.check_device(now) : false;
        fade_started_.reset();
    }

    void failed(const core::Error& error, std::optional<nlohmann::json> fields, bool opening) {
        if (opening && waited_out(error)) return;
        if (failures_ < std::numeric_limits<std::uint32_t>::max()) ++failures_;
        if (failures_ >= reported_at && !reported_) {
            host_.error(error, std::move(fields));
            reported_ = true;
        }
    }

    void drop() {
        playing_.reset();
        fade_started_.reset();
    }

    Host& host_;
    Audio& audio_;
    settings::Sound sound_;
    std::optional<Instant> last_read_;
    std::optional<Playing> playing_;
    std::optional<Instant> retry_at_;
    std::optional<Instant> fade_started_;
    std::uint32_t failures_ = 0;
    bool reported_ = false;
    bool switching_ = false;
};

}  // namespace

std::optional<Tones> choose(const settings::Sound& sound, bool blocking, bool switching, bool has_stream) {
    const float volume = std::clamp(sound.volume, 0.0f, 1.0f);
    // A volume that is not a number fails this test too.
    const bool audible = volume > 0.0f;
    if (!blocking || !sound.enabled || !(sound.moon || sound.pulse) || !audible || (switching && has_stream)) {
        return std::nullopt;
    }
    Tones tones;
    tones.pulse = sound.pulse;
    tones.pulse_bpm = std::clamp(sound.pulse_bpm, 40.0f, 90.0f);
    if (sound.moon) {
        tones.moon = Moon{std::clamp(sound.moon_carrier, 100.0f, 600.0f), std::clamp(sound.moon_beat, 0.1f, 16.0f)};
    }
    tones.volume = volume;
    return tones;
}

bool waited_out(const core::Error& error) {
    constexpr std::array<std::uint32_t, 2> codes{0x8889000A, 0x80070490};
    const auto known = [&](std::optional<std::uint32_t> code) {
        return code && std::ranges::find(codes, *code) != codes.end();
    };
    return known(error.hresult()) || known(error.os_code());
}

bool follow_default(const std::optional<std::string>& device_id, std::optional<std::string>& pending,
                    const std::optional<std::string>& current) {
    if (!current || !device_id || *current == *device_id) {
        pending.reset();
        return false;
    }
    const bool move = pending == current;
    pending = current;
    return move;
}

void play(Host& host, Audio& audio) {
    for (;;) {
        if (host.stopping()) return;
        bool crashed = false;
        audio.enter();
        {
            Run run(host, audio);
            try {
                while (!host.stopping()) run.pass();
            } catch (...) {
                // Whatever broke, the thread must keep its promise to the user: start over.
                host.panic(std::current_exception());
                crashed = true;
            }
        }
        // Paired with every enter, also after a failure, so that restarts do not pile up
        // initialisations on the thread.
        audio.leave();
        if (!crashed) return;
        host.event("audio.restarting");
        if (wait(host, restart_wait)) return;
    }
}

}  // namespace audio
