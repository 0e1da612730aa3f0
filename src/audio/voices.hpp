// The sound's synthesizer: a soft double thump at a heartbeat's pace and two steady tones a
// few cycles apart, one per ear, computed one sample frame at a time for one open stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace audio {

// The two steady tones: `carrier` in the first channel, `carrier + beat` in the second.
struct Moon {
    float carrier = 0.0f;  // Hz, in [100, 600]
    float beat = 0.0f;     // Hz, in [0.1, 16]
    friend bool operator==(const Moon&, const Moon&) = default;
};

// What to play, with every value already inside its range.
struct Tones {
    bool pulse = false;        // thumps are started
    float pulse_bpm = 70.0f;   // beats a minute, in [40, 90]
    std::optional<Moon> moon;  // absent while the tones are off
    float volume = 0.0f;       // in [0, 1]
    friend bool operator==(const Tones&, const Tones&) = default;
};

// One thump in progress.
struct Voice {
    double t = 0.0;      // seconds since the thump began
    double phase = 0.0;  // radians, not wrapped
    float amp = 0.0f;    // the thump's peak: 0.7 for a beat's first thump, 0.35 for its second
};

class Voices {
  public:
    // A synthesizer for a stream of that rate; rates below 8000 Hz are synthesized as 8000.
    // Every new stream starts silent and fades in.
    static Voices create(std::uint32_t stream_rate, const Tones& tones);

    // Takes new tones. Tones switched on start at once at their frequencies; a change of
    // frequency while they play glides there.
    void set(const Tones& tones);
    // Lets the level fall linearly to 0 in 0.25 s from wherever it stands; no new thumps start.
    void fade_out();
    // Ends a fade-out: the level climbs back toward the volume from where it stands.
    void resume();
    // Advances one sample frame: the first and second channel's values, each in [-1, 1].
    std::pair<float, float> next();

    float level() const { return level_; }
    bool stopping() const { return stopping_; }
    double rate() const { return rate_; }
    const Tones& tones() const { return tones_; }
    const std::vector<Voice>& voices() const { return voices_; }
    const std::array<double, 2>& freqs() const { return freqs_; }
    const std::array<double, 2>& phases() const { return phases_; }
    double next_beat() const { return next_beat_; }
    float gain() const { return gain_; }
    float fade_step() const { return fade_step_; }

  private:
    Voices() = default;
    // The values a whole buffer fill shares. Only `set`, `fade_out` and `resume` change what
    // they depend on, and none of them runs inside a fill, so working them out at those calls
    // gives the same numbers as working them out at the start of every fill.
    void refresh();

    bool pending_second_ = false;
    double second_in_ = 0.0;
    std::vector<Voice> voices_;
    Tones tones_;
    double rate_ = 8000.0;
    std::array<double, 2> freqs_{};
    std::array<double, 2> phases_{};
    double next_beat_ = 0.0;
    float level_ = 0.0f;
    float b0_ = 0.0f, b1_ = 0.0f, b2_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f;
    float x1_ = 0.0f, x2_ = 0.0f, y1_ = 0.0f, y2_ = 0.0f;
    float gain_ = 1.0f;
    float attack_ = 0.0f;
    float release_ = 0.0f;
    float fade_step_ = 0.0f;
    bool stopping_ = false;

    // Per fill.
    float level_rate_ = 0.0f;   // the level's share of the way to its target per frame
    double glide_rate_ = 0.0;   // the tones' share of the way to their targets per frame
    float level_target_ = 0.0f;
    std::array<double, 2> freq_targets_{};
};

}  // namespace audio
