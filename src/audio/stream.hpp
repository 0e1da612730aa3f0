// One render stream on the default playback device, in shared, event-driven mode: it owns its
// Core Audio interfaces and its buffer event, and fills the buffer from the synthesizer.
// Built only into the Windows program; the COM types are only named here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/loop.hpp"
#include "audio/samples.hpp"
#include "core/error.hpp"

struct IAudioClient;
struct IAudioRenderClient;
struct IMMDeviceEnumerator;

namespace audio {

class Voices;

struct Stream {
    // Opens the default playback device; each failing step gives its own context message.
    static core::Result<std::unique_ptr<Stream>> open(Instant now = std::chrono::steady_clock::now());

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Stops the client and lets everything go.
    ~Stream();

    // Waits at most 400 ms for the buffer event and fills every free frame: true once
    // written (also when nothing was free), false when the event did not come.
    core::Result<bool> write(Voices& voices);
    // The log field "format".
    nlohmann::json describe() const;
    // The device check: reads the default device again and says whether to move to it.
    bool check_device(Instant now);

    std::vector<float> scratch;  // the interleaved samples of the last write
    std::optional<std::string> device_id;
    std::optional<std::string> pending_id;
    Instant last_check{};
    Instant started_at{};
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    IMMDeviceEnumerator* enumerator = nullptr;
    void* event = nullptr;  // auto-reset; signalled whenever the buffer has room
    std::uint64_t channels = 1;
    std::uint32_t buffer_frames = 0;
    std::uint32_t rate = 0;
    Depth depth = Depth::F32;
};

// The machine's Core Audio, for the loop: COM in the multithreaded apartment per run, and
// streams opened on the default playback device.
class Wasapi final : public Audio {
  public:
    void enter() override;
    void leave() override;
    core::Result<std::unique_ptr<Output>> open(Instant now) override;

  private:
    bool entered_ = false;
};

// The loop's view of an open stream.
class StreamOutput final : public Output {
  public:
    explicit StreamOutput(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
    std::uint32_t rate() const override { return stream_->rate; }
    core::Result<bool> write(Voices& voices) override { return stream_->write(voices); }
    nlohmann::json describe() const override { return stream_->describe(); }
    Instant started_at() const override { return stream_->started_at; }
    Instant last_check() const override { return stream_->last_check; }
    bool check_device(Instant now) override { return stream_->check_device(now); }
    Stream& stream() { return *stream_; }

  private:
    std::unique_ptr<Stream> stream_;
};

}  // namespace audio
