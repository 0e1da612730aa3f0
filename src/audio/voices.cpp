// The synthesizer's arithmetic. The widths of the numbers are part of the sound: phases and
// times run in doubles so that long streams keep their pitch, samples in floats.
#include "audio/voices.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio {
namespace {

// Produces the sound one frame at a time from state kept in Voices. create derives the filter and
// limiter coefficients from the sample rate, while set, fade_out and resume change what is wanted
// and end in refresh, which turns it into targets and per-frame rates. next then moves level and
// frequencies toward those targets, advances the tones, starts and mixes thumps, low-passes the
// thumps alone, and sends both channels through one shared limiter. Times are in seconds and
// advance by 1/rate per frame.
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr std::uint32_t lowest_rate = 8000;
constexpr double first_beat = 0.12;
// Share of the beat's period between its two thumps: at 70 beats a minute the period is 0.857 s,
// so the second follows after 0.257 s.
constexpr double second_share = 0.3;
constexpr float first_peak = 0.7f;
constexpr float second_peak = 0.35f;
constexpr float floor_level = 0.0001f;
constexpr double rise_end = 0.014;
constexpr double fall_end = 0.34;
// Must stay fall_end - rise_end (0.34 - 0.014), or the fall would not land on the floor at
// fall_end.
constexpr double fall_span = 0.326;
constexpr double thump_end = 0.4;
constexpr double thump_pitch = 70.0;
constexpr double pitch_fall = 44.0 / 70.0;
constexpr double pitch_glide = 0.2;
constexpr float limit = 0.4f;
constexpr float limit_ratio = 6.0f;

std::array<double, 2> moon_freqs(const Moon& moon) {
    return {static_cast<double>(moon.carrier), static_cast<double>(moon.carrier + moon.beat)};
}

// One thump's envelope: an exponential rise from the floor to its peak in 14 ms, an
// exponential fall back to the floor by 340 ms, then the floor.
float envelope(double t, float amp) {
    // Raising the peak to the floor keeps the ratios below finite. For a peak of 0.7, halfway up
    // at 7 ms the result is the geometric mean of 0.0001 and 0.7, about 0.0084.
    const float a = std::max(amp, floor_level);
    if (t < rise_end) {
        return floor_level * std::pow(a / floor_level, static_cast<float>(t / rise_end));
    }
    if (t < fall_end) {
        return a * std::pow(floor_level / a, static_cast<float>((t - rise_end) / fall_span));
    }
    return floor_level;
}

}  // namespace

Voices Voices::create(std::uint32_t stream_rate, const Tones& tones) {
    Voices v;
    const float r = static_cast<float>(std::max(stream_rate, lowest_rate));
    v.rate_ = static_cast<double>(std::max(stream_rate, lowest_rate));
    v.tones_ = tones;
    v.freqs_ = tones.moon ? moon_freqs(*tones.moon) : std::array<double, 2>{100.0, 100.0};
    v.next_beat_ = first_beat;

    // Second-order low-pass at 190 Hz with Q = 1/sqrt(2).
    const float f = std::clamp(190.0f / r, 0.0001f, 0.49f);
    const float w0 = 2.0f * std::numbers::pi_v<float> * f;
    const float cos_w0 = std::cos(w0);
    const float alpha = std::sin(w0) / std::numbers::sqrt2_v<float>;
    const float a0 = 1.0f + alpha;
    // All coefficients are divided by a0, so next needs no division. The filter passes a constant
    // input at gain 1.
    v.b0_ = (1.0f - cos_w0) / 2.0f / a0;
    v.b1_ = (1.0f - cos_w0) / a0;
    v.b2_ = v.b0_;
    v.a1_ = -2.0f * cos_w0 / a0;
    v.a2_ = (1.0f - alpha) / a0;

    // One-pole smoothing shares with time constants of 6 ms and 180 ms: at 48000 Hz, about 0.0035
    // and 0.00012 of the remaining way per frame.
    v.attack_ = 1.0f - std::exp(-1.0f / (0.006f * r));
    v.release_ = 1.0f - std::exp(-1.0f / (0.18f * r));
    // Comes last because it reads rate_, tones_ and freqs_.
    v.refresh();
    return v;
}

void Voices::set(const Tones& tones) {
    // Has to compare with the old tones before they are overwritten; afterwards a switch-on would
    // look like a change and glide from stale frequencies.
    if (tones.moon && !tones_.moon) freqs_ = moon_freqs(*tones.moon);
    tones_ = tones;
    refresh();
}

void Voices::fade_out() {
    stopping_ = true;
    // At 48000 Hz, 0.25 s is 12000 frames, so a level of 0.6 falls by 0.00005 a frame. The minimum
    // keeps the step above zero when the level is already 0. Calling this again mid-fade starts a
    // new 0.25 s from the lower level.
    fade_step_ = std::max(level_ / (0.25f * static_cast<float>(rate_)), 0.000001f);
    refresh();
}

void Voices::resume() {
    stopping_ = false;
    refresh();
}

void Voices::refresh() {
    const float r = static_cast<float>(rate_);
    const float u = std::exp(-1.0f / (0.05f * r));
    const float v = std::exp(-1.0f / (0.35f * r));
    level_rate_ = 1.0f - v;
    glide_rate_ = 1.0 - static_cast<double>(u);
    // Squaring the volume makes low settings finer: 0.5 gives 0.4, and 1 gives 1.6, which the
    // limiter in next then holds down.
    level_target_ = stopping_ ? 0.0f : tones_.volume * tones_.volume * 1.6f;
    freq_targets_ = tones_.moon ? moon_freqs(*tones_.moon) : freqs_;
}

std::pair<float, float> Voices::next() {
    if (stopping_) {
        level_ = std::max(level_ - fade_step_, 0.0f);
    } else {
        level_ += (level_target_ - level_) * level_rate_;
    }

    for (std::size_t i = 0; i < 2; ++i) freqs_[i] += (freq_targets_[i] - freqs_[i]) * glide_rate_;

    float tone1 = 0.0f;
    float tone2 = 0.0f;
    if (tones_.moon) {
        tone1 = static_cast<float>(std::sin(phases_[0]));
        tone2 = static_cast<float>(std::sin(phases_[1]));
        for (std::size_t i = 0; i < 2; ++i) {
            // Wrapping keeps the phase small, so the sine stays precise however long the stream
            // runs.
            phases_[i] = std::fmod(phases_[i] + two_pi * freqs_[i] / rate_, two_pi);
        }
    }

    const double dt = 1.0 / rate_;
    // During a fade-out the beat clocks stand still, but thumps already in voices_ play on under
    // the falling level.
    if (!stopping_ && tones_.pulse) {
        next_beat_ -= dt;
        if (next_beat_ <= 0.0) {
            voices_.push_back({0.0, 0.0, first_peak});
            pending_second_ = true;
            const double period = 60.0 / static_cast<double>(std::clamp(tones_.pulse_bpm, 40.0f, 90.0f));
            // Adding the period, rather than assigning it, carries the overshoot of up to one
            // frame over, so the beats do not drift.
            next_beat_ += period;
            second_in_ = second_share * period;
        }
        if (pending_second_) {
            second_in_ -= dt;
            if (second_in_ <= 0.0) {
                voices_.push_back({0.0, 0.0, second_peak});
                pending_second_ = false;
            }
        }
    }

    float s = 0.0f;
    for (Voice& voice : voices_) {
        s += static_cast<float>(std::sin(voice.phase)) * envelope(voice.t, voice.amp);
        const double pitch = thump_pitch * std::pow(pitch_fall, std::min(voice.t / pitch_glide, 1.0));
        // The phase is accumulated because the pitch slides from 70 to 44 Hz over 0.2 s;
        // multiplying time by the current pitch would bend the wave.
        voice.phase += pitch * two_pi / rate_;
        voice.t += dt;
    }
    std::erase_if(voices_, [](const Voice& voice) { return voice.t >= thump_end; });

    // Runs even when no thump is active, so the filter's tail dies away smoothly. The history
    // below shifts oldest first, or x1_ and y1_ would be lost.
    const float y = b0_ * s + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = s;
    y2_ = y1_;
    y1_ = y;

    const float first = (tone1 + y) * level_;
    const float second = (tone2 + y) * level_;

    const float peak = std::max(std::abs(first), std::abs(second)) * gain_;
    // The peak is measured with the current gain already applied. Above 0.4, only a sixth of the
    // excess is kept: a peak of 1.0 aims for 0.5 / 1.0 = 0.5. Both channels share the gain, which
    // preserves their balance.
    const float target = peak > limit ? (limit + (peak - limit) / limit_ratio) / std::max(peak, 0.000001f) : 1.0f;
    gain_ += (target - gain_) * (gain_ > target ? attack_ : release_);

    // The gain takes some milliseconds to fall, so a sudden peak can still pass 1 and is cut here.
    return {std::clamp(first * gain_, -1.0f, 1.0f), std::clamp(second * gain_, -1.0f, 1.0f)};
}

}  // namespace audio
