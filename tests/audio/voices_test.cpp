// The synthesizer's samples against values worked out from its formulas by hand, and its
// properties over whole buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio/voices.hpp"

namespace {

using audio::Moon;
using audio::Tones;
using audio::Voices;

constexpr double two_pi = 2.0 * std::numbers::pi;

Tones moon_only(float carrier, float beat, float volume) {
    return Tones{false, 70.0f, Moon{carrier, beat}, volume};
}

Tones pulse_only(float bpm, float volume) {
    return Tones{true, bpm, std::nullopt, volume};
}

// The level of a fresh stream after n frames: it moves 1 - V of the way to its target each
// frame, V = exp(-1 / (0.35 R)) taken in floats as the synthesizer takes it (in floats 1 - V
// is off by up to a tenth of a percent at 48 kHz, which shows within a second).
double rising_level(double volume, double rate, int frames) {
    const double target = volume * volume * 1.6;
    const double keep = std::exp(-1.0f / (0.35f * static_cast<float>(rate)));
    return target * (1.0 - std::pow(keep, frames));
}

TEST(Voices, TonesAreSinesAtTheirFrequenciesUnderTheRisingLevel) {
    constexpr double rate = 48000.0;
    Voices voices = Voices::create(48000, moon_only(200.0f, 3.0f, 0.3f));
    std::vector<std::pair<float, float>> out;
    for (int n = 0; n < 96001; ++n) out.push_back(voices.next());

    for (const int n : {0, 1, 60, 12000, 16799, 47999, 96000}) {
        const double level = rising_level(0.3, rate, n + 1);
        EXPECT_NEAR(out[n].first, std::sin(two_pi * 200.0 * n / rate) * level, 1e-5) << "frame " << n;
        EXPECT_NEAR(out[n].second, std::sin(two_pi * 203.0 * n / rate) * level, 1e-5) << "frame " << n;
    }
    // One time constant after the start the level stands at 1 - 1/e of volume squared times 1.6.
    Voices fresh = Voices::create(48000, moon_only(200.0f, 3.0f, 0.3f));
    for (int n = 0; n < 16800; ++n) fresh.next();
    EXPECT_NEAR(fresh.level(), 0.144 * (1.0 - std::exp(-1.0)), 5e-5);
    EXPECT_EQ(fresh.gain(), 1.0f);  // far below the limiter's threshold
}

// One thump worked out in doubles straight from its description: a sine gliding from 70 Hz
// to 44 Hz over 0.2 s, shaped by the exponential envelope, through the 190 Hz low-pass.
std::vector<double> reference_thump(double rate, double amp, int frames) {
    const double w0 = two_pi * 190.0 / rate;
    const double alpha = std::sin(w0) / std::sqrt(2.0);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - std::cos(w0)) / 2.0 / a0, b1 = (1.0 - std::cos(w0)) / a0, b2 = b0;
    const double a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, phase = 0;
    std::vector<double> out;
    for (int j = 0; j < frames; ++j) {
        const double t = j / rate;
        double e = 0.0001;
        if (t < 0.014) e = 0.0001 * std::pow(amp / 0.0001, t / 0.014);
        else if (t < 0.34) e = amp * std::pow(0.0001 / amp, (t - 0.014) / 0.326);
        const double s = t < 0.4 ? std::sin(phase) * e : 0.0;
        phase += 70.0 * std::pow(44.0 / 70.0, std::min(t / 0.2, 1.0)) * two_pi / rate;
        const double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = s, y2 = y1, y1 = y;
        out.push_back(y);
    }
    return out;
}

TEST(Voices, AThumpGlidesDownInPitchUnderItsEnvelopeThroughTheLowPass) {
    constexpr double rate = 8000.0;
    Voices voices = Voices::create(8000, pulse_only(70.0f, 0.3f));
    int start = -1;
    std::vector<std::pair<float, float>> out;
    for (int n = 0; n < 8000; ++n) {
        out.push_back(voices.next());
        if (start < 0 && !voices.voices().empty()) start = n;
    }
    // Nothing sounds before the first beat at 0.12 s.
    ASSERT_NEAR(start, 0.12 * rate, 1.0);
    for (int n = 0; n < start; ++n) ASSERT_EQ(out[n].first, 0.0f) << n;

    const auto thump = reference_thump(rate, 0.7, 2000);  // the second thump starts later
    for (const int j : {1, 40, 112, 400, 1000, 1600, 1999}) {
        const int n = start + j;
        const double expected = thump[j] * rising_level(0.3, rate, n + 1);
        EXPECT_NEAR(out[n].first, expected, 2e-6 + 1e-4 * std::abs(expected)) << "thump frame " << j;
    }
    // Without the tones both ears hear the same thumps.
    for (const auto& [first, second] : out) ASSERT_EQ(first, second);
}

struct BeatCase {
    std::string name;
    float bpm;
    double period;  // seconds between beats
    double second;  // seconds from a beat's first thump to its second
};

class VoicesBeats : public testing::TestWithParam<BeatCase> {};

TEST_P(VoicesBeats, FirstAndSecondThumpsKeepTheBeat) {
    const BeatCase& c = GetParam();
    constexpr double rate = 8000.0;
    Voices voices = Voices::create(8000, pulse_only(c.bpm, 0.3f));
    std::vector<std::pair<int, float>> starts;  // frame, peak
    for (int n = 0; n < 5 * 8000; ++n) {
        voices.next();
        for (const auto& v : voices.voices()) {
            if (v.t == 1.0 / rate) starts.emplace_back(n, v.amp);
        }
    }
    ASSERT_GE(starts.size(), 6u);
    EXPECT_NEAR(starts[0].first, 0.12 * rate, 1.0);
    for (std::size_t i = 0; i + 1 < starts.size(); i += 2) {
        EXPECT_FLOAT_EQ(starts[i].second, 0.7f);
        EXPECT_FLOAT_EQ(starts[i + 1].second, 0.35f);
        EXPECT_NEAR(starts[i + 1].first - starts[i].first, c.second * rate, 1.0) << "beat " << i / 2;
        if (i + 2 < starts.size()) {
            EXPECT_NEAR(starts[i + 2].first - starts[i].first, c.period * rate, 1.0) << "beat " << i / 2;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, VoicesBeats,
                         testing::Values(BeatCase{"bpm70", 70.0f, 60.0 / 70.0, 0.3 * 60.0 / 70.0},
                                         BeatCase{"bpm90", 90.0f, 2.0 / 3.0, 0.2},
                                         BeatCase{"bpm40", 40.0f, 1.5, 0.45},
                                         BeatCase{"above_range_keeps_90", 150.0f, 2.0 / 3.0, 0.2},
                                         BeatCase{"below_range_keeps_40", 10.0f, 1.5, 0.45}),
                         [](const auto& info) { return info.param.name; });

TEST(Voices, TonesSwitchedOnStartAtTheirFrequenciesAndGlideWhenChanged) {
    constexpr double rate = 48000.0;
    Voices voices = Voices::create(48000, pulse_only(70.0f, 0.3f));
    EXPECT_EQ(voices.freqs(), (std::array<double, 2>{100.0, 100.0}));
    for (int n = 0; n < 100; ++n) voices.next();
    EXPECT_EQ(voices.freqs(), (std::array<double, 2>{100.0, 100.0}));  // no tones, no glide

    voices.set(Tones{true, 70.0f, Moon{200.0f, 3.5f}, 0.3f});
    EXPECT_EQ(voices.freqs(), (std::array<double, 2>{200.0, 203.5}));

    voices.set(Tones{true, 70.0f, Moon{300.0f, 3.5f}, 0.3f});
    EXPECT_EQ(voices.freqs()[0], 200.0);  // a change while on glides rather than jumps
    for (int n = 0; n < 0.05 * rate; ++n) voices.next();
    EXPECT_NEAR(voices.freqs()[0], 300.0 - 100.0 / std::numbers::e, 0.01);
    EXPECT_NEAR(voices.freqs()[1], 303.5 - 100.0 / std::numbers::e, 0.01);
    for (const double phase : voices.phases()) {
        EXPECT_GE(phase, 0.0);
        EXPECT_LT(phase, two_pi);
    }
}

TEST(Voices, FadeOutFallsLinearlyToSilenceInAQuarterSecondAndResumeClimbsBack) {
    constexpr int rate = 8000;
    const Tones tones{true, 70.0f, Moon{210.0f, 3.0f}, 0.3f};
    Voices voices = Voices::create(rate, tones);
    for (int n = 0; n < 10 * rate; ++n) voices.next();
    // Near its target the level's steps fall below a float's resolution and it settles a
    // hair short.
    ASSERT_NEAR(voices.level(), 0.144, 5e-5);

    voices.fade_out();
    const float start = voices.level();
    EXPECT_FLOAT_EQ(voices.fade_step(), start / (0.25f * rate));
    const double beat_left = voices.next_beat();
    std::size_t thumps = voices.voices().size();
    for (int n = 0; n < rate / 8; ++n) {
        voices.next();
        ASSERT_LE(voices.voices().size(), thumps) << "no thump starts while fading";
        thumps = voices.voices().size();
    }
    EXPECT_NEAR(voices.level(), start / 2, 1e-5);
    EXPECT_EQ(voices.next_beat(), beat_left);

    // Resumed half-way, the level climbs from where it stood rather than from 0.
    Voices resumed = voices;
    resumed.resume();
    const float half = resumed.level();
    resumed.next();
    EXPECT_GT(resumed.level(), half);
    EXPECT_LT(resumed.level(), half + 0.001f);

    for (int n = 0; n < rate / 8 + 1; ++n) voices.next();
    EXPECT_EQ(voices.level(), 0.0f);
    for (int n = 0; n < rate; ++n) {
        const auto [first, second] = voices.next();
        ASSERT_EQ(first, 0.0f);
        ASSERT_EQ(second, 0.0f);
    }

    Voices silent = Voices::create(rate, tones);
    silent.fade_out();
    EXPECT_EQ(silent.fade_step(), 0.000001f);
}

TEST(Voices, TheLimiterHoldsEveryFullVolumeSampleInRange) {
    Voices voices = Voices::create(48000, Tones{true, 90.0f, Moon{600.0f, 16.0f}, 1.0f});
    float lowest_gain = 1.0f;
    for (int n = 0; n < 3 * 48000; ++n) {
        const auto [first, second] = voices.next();
        ASSERT_GE(first, -1.0f);
        ASSERT_LE(first, 1.0f);
        ASSERT_GE(second, -1.0f);
        ASSERT_LE(second, 1.0f);
        lowest_gain = std::min(lowest_gain, voices.gain());
    }
    EXPECT_GT(voices.level(), 1.5f);  // the mix before the limiter goes well past 1
    EXPECT_LT(lowest_gain, 0.6f);
}

TEST(Voices, NothingOnIsExactSilence) {
    for (const Tones& tones : {Tones{false, 70.0f, std::nullopt, 1.0f}, Tones{true, 70.0f, Moon{210.0f, 3.0f}, 0.0f}}) {
        Voices voices = Voices::create(44100, tones);
        for (int n = 0; n < 2 * 44100; ++n) {
            const auto [first, second] = voices.next();
            ASSERT_EQ(first, 0.0f);
            ASSERT_EQ(second, 0.0f);
        }
    }
}

TEST(Voices, RatesBelow8000AreSynthesizedAt8000) {
    const Tones tones{true, 70.0f, Moon{210.0f, 3.0f}, 0.5f};
    for (const std::uint32_t rate : {0u, 1000u, 7999u}) {
        Voices low = Voices::create(rate, tones);
        Voices floor = Voices::create(8000, tones);
        EXPECT_EQ(low.rate(), 8000.0) << rate;
        for (int n = 0; n < 4000; ++n) ASSERT_EQ(low.next(), floor.next()) << rate;
    }
    EXPECT_EQ(Voices::create(44100, tones).rate(), 44100.0);
}

}  // namespace
