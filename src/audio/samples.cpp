// Mix formats, buffer fills and sample conversion for the render stream.
#include "audio/samples.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/voices.hpp"

namespace audio {

// Maps a mix format to one of two sample depths, renders voices into interleaved floats and
// converts those to the device's bytes. Samples stay float until store, which narrows them only
// for I16. No state is kept here, so the caller carries buffer and depth between calls.
std::string_view name(Depth depth) {
    return depth == Depth::I16 ? "I16" : "F32";
}

// The subformat counts only under the extensible tag; 24-bit PCM, for example, is refused.
core::Result<Depth> mix_depth(std::uint16_t tag, std::uint16_t bits, SubFormat sub) {
    const bool extensible = tag == tag_extensible;
    if (bits == 16 && (tag == tag_pcm || (extensible && sub == SubFormat::pcm))) return Depth::I16;
    if (bits == 32 && (tag == tag_ieee_float || (extensible && sub == SubFormat::ieee_float))) {
        return Depth::F32;
    }
    return core::fail(fmt::format("unsupported playback format (tag {}, {} bits)", tag, bits),
                      core::ErrorKind::unsupported);
}

void fill(std::vector<float>& samples, std::uint32_t frames, std::uint64_t channels, Voices& voices) {
    // Zeroing keeps channels past the second silent: 480 frames of 6 channels make 2880 floats.
    samples.assign(static_cast<std::size_t>(frames) * channels, 0.0f);
    std::size_t at = 0;
    for (std::uint32_t frame = 0; frame < frames; ++frame, at += channels) {
        const auto [first, second] = voices.next();
        samples[at] = first;
        if (channels >= 2) samples[at + 1] = second;
    }
}

std::int16_t to_i16(float sample) {
    // A NaN would pass through clamp, and converting it to an integer is undefined.
    if (std::isnan(sample)) return 0;
    const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    // Truncation goes toward zero: 0.5 gives 16383.5, stored as 16383, and -1 gives -32767.
    return static_cast<std::int16_t>(std::trunc(std::clamp(scaled, -32768.0f, 32767.0f)));
}

void store(std::span<const float> samples, Depth depth, std::byte* out) {
    if (depth == Depth::F32) {
        if (!samples.empty()) std::memcpy(out, samples.data(), samples.size_bytes());
        return;
    }
    for (const float sample : samples) {
        const std::int16_t value = to_i16(sample);
        std::memcpy(out, &value, sizeof value);
        out += sizeof value;
    }
}

nlohmann::json describe(std::uint32_t rate, std::uint64_t channels, std::uint32_t buffer_frames, Depth depth) {
    return nlohmann::json{
        {"rate", rate}, {"channels", channels}, {"buffer_frames", buffer_frames}, {"depth", name(depth)}};
}

}  // namespace audio
