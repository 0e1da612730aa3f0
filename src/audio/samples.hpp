// The parts of a render stream that are plain arithmetic: which mix formats it plays, how a
// buffer fill lays the synthesizer's frames over the device's channels, and how samples
// become 16-bit integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace audio {

class Voices;

// The sample format of a stream.
enum class Depth : std::uint8_t {
    F32 = 0,  // 32-bit IEEE float samples
    I16 = 1,  // 16-bit signed integer samples
};

// "F32" or "I16".
std::string_view name(Depth depth);

// The sub-format of an extensible mix format, as far as the stream tells them apart.
enum class SubFormat : std::uint8_t { pcm, ieee_float, other };

inline constexpr std::uint16_t tag_pcm = 1;
inline constexpr std::uint16_t tag_ieee_float = 3;
inline constexpr std::uint16_t tag_extensible = 0xFFFE;

// The depth of a shared-mode mix format: 16-bit PCM or 32-bit float, plain or extensible.
// Anything else fails with "unsupported playback format (tag {}, {} bits)".
core::Result<Depth> mix_depth(std::uint16_t tag, std::uint16_t bits, SubFormat sub = SubFormat::other);

// Refills `samples` with `frames` interleaved frames of `channels` channels from the
// synthesizer: its first value to channel 0, its second to channel 1 when there is one, and
// silence on every further channel. The list's capacity is kept from fill to fill.
void fill(std::vector<float>& samples, std::uint32_t frames, std::uint64_t channels, Voices& voices);

// One sample as a 16-bit integer: clamped to [-1, 1], scaled by 32767 and truncated toward
// zero. A sample that is not a number becomes silence.
std::int16_t to_i16(float sample);

// Writes the samples to `out` in the stream's format (native byte order). `out` holds at
// least samples.size() samples of that depth and needs no particular alignment.
void store(std::span<const float> samples, Depth depth, std::byte* out);

// The log field "format" of a stream.
nlohmann::json describe(std::uint32_t rate, std::uint64_t channels, std::uint32_t buffer_frames, Depth depth);

}  // namespace audio
