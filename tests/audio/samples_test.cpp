// Mix formats the stream accepts, how a fill spreads the synthesizer over the device's
// channels, and the 16-bit conversion.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/samples.hpp"
#include "audio/voices.hpp"

namespace {

using audio::Depth;
using audio::SubFormat;

// One row of the format table. `depth` picks the branch the test takes: with a value, `error` goes
// unread and stays empty; without one, the refusal's whole text must equal `error`.
struct FormatCase {
    std::string name;
    std::uint16_t tag;
    std::uint16_t bits;
    SubFormat sub;
    std::optional<Depth> depth;  // nothing: refused
    std::string error;
};

class MixDepth : public testing::TestWithParam<FormatCase> {};

TEST_P(MixDepth, TakesSixteenBitPcmAndFloatOnly) {
    const FormatCase& c = GetParam();
    const auto depth = audio::mix_depth(c.tag, c.bits, c.sub);
    if (c.depth) {
        // Asserted rather than expected, so the test ends here before a refused result is
        // dereferenced.
        ASSERT_TRUE(depth.has_value()) << depth.error().text();
        EXPECT_EQ(*depth, *c.depth);
    } else {
        ASSERT_FALSE(depth.has_value());
        EXPECT_EQ(depth.error().text(), c.error);
    }
}

// The tag alone settles plain formats, so their rows pass `other`; under 0xFFFE the subformat and
// the bits must agree. Messages print the tag in decimal, 0xFFFE as 65534. The names become test
// name suffixes, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, MixDepth,
    testing::Values(
        FormatCase{"pcm16", 1, 16, SubFormat::other, Depth::I16, ""},
        FormatCase{"float32", 3, 32, SubFormat::other, Depth::F32, ""},
        FormatCase{"extensible_pcm16", 0xFFFE, 16, SubFormat::pcm, Depth::I16, ""},
        FormatCase{"extensible_float32", 0xFFFE, 32, SubFormat::ieee_float, Depth::F32, ""},
        FormatCase{"extensible_pcm24", 0xFFFE, 24, SubFormat::pcm, std::nullopt,
                   "unsupported playback format (tag 65534, 24 bits)"},
        FormatCase{"pcm24", 1, 24, SubFormat::other, std::nullopt, "unsupported playback format (tag 1, 24 bits)"},
        FormatCase{"pcm32", 1, 32, SubFormat::other, std::nullopt, "unsupported playback format (tag 1, 32 bits)"},
        FormatCase{"extensible_float_sub_at_16", 0xFFFE, 16, SubFormat::ieee_float, std::nullopt,
                   "unsupported playback format (tag 65534, 16 bits)"},
        FormatCase{"extensible_unknown_sub", 0xFFFE, 32, SubFormat::other, std::nullopt,
                   "unsupported playback format (tag 65534, 32 bits)"}),
    [](const auto& info) { return info.param.name; });

class Fill : public testing::TestWithParam<std::uint64_t> {};

TEST_P(Fill, FirstValueToChannelZeroSecondToChannelOneSilenceBeyond) {
    const std::uint64_t channels = GetParam();
    const audio::Tones tones{true, 70.0f, audio::Moon{210.0f, 3.0f}, 0.5f};
    audio::Voices voices = audio::Voices::create(8000, tones);
    // Built from the same inputs, the twin yields the same values, so exact float comparison
    // works. It must advance once per frame filled, or the two drift apart.
    audio::Voices twin = audio::Voices::create(8000, tones);
    std::vector<float> samples;
    // The second, shorter fill shows that the reused vector shrinks (with 6 channels, 18000
    // samples to 102) and that the synthesizer carries on where the first fill stopped.
    for (const std::uint32_t frames : {3000u, 17u}) {
        audio::fill(samples, frames, channels, voices);
        ASSERT_EQ(samples.size(), frames * channels);
        for (std::uint32_t f = 0; f < frames; ++f) {
            const auto [first, second] = twin.next();
            // Samples are interleaved: with 6 channels, frame 2 starts at index 12.
            const float* frame = samples.data() + f * channels;
            ASSERT_EQ(frame[0], first);
            // In mono, index 1 belongs to the next frame, or lies past the end on the last one.
            if (channels >= 2) {
                ASSERT_EQ(frame[1], second);
            }
            for (std::uint64_t c = 2; c < channels; ++c) ASSERT_EQ(frame[c], 0.0f);
        }
    }
    // Zero frames must clear what the previous fill left.
    audio::fill(samples, 0, channels, voices);
    EXPECT_TRUE(samples.empty());
}

INSTANTIATE_TEST_SUITE_P(Channels, Fill, testing::Values(1u, 2u, 6u));

TEST(ToI16, ClampsScalesAndTruncatesTowardZero) {
    // The scale is 32767 both ways, so -1 gives -32767. 0.5 scales to 16383.5 and loses its
    // fraction; 0.00002 scales to about 0.66, which rounding would make 1.
    const std::vector<std::pair<float, std::int16_t>> cases{
        {0.0f, 0},        {1.0f, 32767},   {-1.0f, -32767},  {0.5f, 16383},
        {-0.5f, -16383},  {2.0f, 32767},   {-7.0f, -32767},  {0.00002f, 0},
        {-0.00002f, 0},   {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
    };
    for (const auto& [sample, expected] : cases) EXPECT_EQ(audio::to_i16(sample), expected) << sample;
}

TEST(Store, WritesEachDepthAtAnyAlignment) {
    const std::array<float, 3> samples{0.25f, -1.5f, 1.0f};
    // Sized for the wider depth, plus one byte so the samples can start at an odd offset.
    std::array<std::byte, 1 + 3 * sizeof(float)> out{};

    audio::store(samples, Depth::I16, out.data() + 1);
    std::array<std::int16_t, 3> ints{};
    std::memcpy(ints.data(), out.data() + 1, sizeof ints);
    EXPECT_EQ(ints, (std::array<std::int16_t, 3>{8191, -32767, 32767}));

    audio::store(samples, Depth::F32, out.data() + 1);
    std::array<float, 3> floats{};
    std::memcpy(floats.data(), out.data() + 1, sizeof floats);
    // Floats pass through unclamped: -1.5 survives here but became -32767 above.
    EXPECT_EQ(floats, samples);
}

TEST(Describe, GivesTheFormatFieldOfTheLog) {
    EXPECT_EQ(audio::describe(48000, 6, 9600, Depth::I16),
              (nlohmann::json{{"rate", 48000}, {"channels", 6}, {"buffer_frames", 9600}, {"depth", "I16"}}));
    EXPECT_EQ(audio::describe(44100, 2, 8820, Depth::F32)["depth"], "F32");
}

}  // namespace
