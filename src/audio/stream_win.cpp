// The render stream over Core Audio: shared mode with the device's own mix format, a 200 ms
// buffer refilled whenever the audio engine signals the stream's event.
#include "audio/stream.hpp"

#include "core/win.hpp"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <cstddef>
#include <span>

#include "audio/voices.hpp"

namespace audio {
namespace {

// Opens the default playback device, keeps its shared-mode buffer topped up, and notices when the
// default device changes. Stream::open walks the Core Audio interfaces in their required order and
// stores each in the Stream as soon as it exists, so a failure halfway leaves a partly filled
// object whose destructor cleans up. After that, write waits for the event, asks how much room
// there is, has the synthesizer fill scratch and copies it into the device buffer. Wasapi brackets
// all this with COM: enter must come before open, and every stream must be gone before leave, on
// the same thread.
constexpr DWORD buffer_wait_ms = 400;
constexpr REFERENCE_TIME buffer_duration = 2'000'000;  // 200 ms in units of 100 ns
constexpr DWORD event_callback = 0x40000;               // AUDCLNT_STREAMFLAGS_EVENTCALLBACK

// The extensible format's sub-formats for PCM and IEEE float: their format tag in the first
// field, the rest the same for both.
constexpr GUID sub_format(unsigned long tag) {
    return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

core::Error com_error(const char* call, HRESULT hr, const char* step) {
    return std::move(core::Error::hresult(call, static_cast<std::int32_t>(hr)).context(step));
}

template <typename T>
void release(T*& object) {
    // Takes the pointer by reference and nulls it, so releasing the same member twice, or one that
    // was never filled, does nothing.
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// UTF-16 to UTF-8 that fails on text that is not valid UTF-16.
std::optional<std::string> strict_utf8(const wchar_t* text) {
    if (text == nullptr) return std::nullopt;
    // Passing -1 makes the length include the terminator: "abc" gives 4 here and 3 characters
    // after the pop_back. An empty text gives 1 and so becomes an empty string, while a failed
    // conversion gives 0 and becomes nothing.
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), length, nullptr, nullptr) != length) {
        return std::nullopt;
    }
    out.pop_back();  // the terminator
    return out;
}

// The identifier of a device, nothing when it cannot be read or converted.
std::optional<std::string> device_identifier(IMMDevice* device) {
    LPWSTR id = nullptr;
    if (FAILED(device->GetId(&id)) || id == nullptr) return std::nullopt;
    auto text = strict_utf8(id);
    // The identifier was allocated by GetId and belongs to the caller, so it is freed whether or
    // not the conversion worked.
    CoTaskMemFree(id);
    return text;
}

// The depth, channels and rate of a mix format the stream can play.
core::Status take_format(const WAVEFORMATEX& format, Stream& stream) {
    SubFormat sub = SubFormat::other;
    // The larger structure may be read only when cbSize announces its 22 extra bytes (40 in all,
    // less the 18 of the plain header). Otherwise sub stays `other`, and mix_depth decides from
    // the tag and bit count.
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
        if (IsEqualGUID(extensible.SubFormat, sub_format(WAVE_FORMAT_PCM))) sub = SubFormat::pcm;
        if (IsEqualGUID(extensible.SubFormat, sub_format(WAVE_FORMAT_IEEE_FLOAT))) sub = SubFormat::ieee_float;
    }
    auto depth = mix_depth(format.wFormatTag, format.wBitsPerSample, sub);
    if (!depth) return core::fail(std::move(depth.error()));
    stream.depth = *depth;
    // At least one channel, so a format that reports 0 still gives a usable frame size.
    stream.channels = std::max<std::uint64_t>(format.nChannels, 1);
    stream.rate = format.nSamplesPerSec;
    return {};
}

}  // namespace

core::Result<std::unique_ptr<Stream>> Stream::open(Instant now) {
    // Whatever is open when a step fails is let go by the stream's own teardown.
    auto stream = std::make_unique<Stream>();
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(&stream->enumerator));
    if (FAILED(hr)) return core::fail(com_error("CoCreateInstance MMDeviceEnumerator", hr, "no audio device enumerator"));
    if (stream->enumerator == nullptr) {
        return core::fail(std::move(core::Error("no device enumerator").context("no audio device enumerator")));
    }

    IMMDevice* device = nullptr;
    hr = stream->enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    if (FAILED(hr)) {
        return core::fail(com_error("IMMDeviceEnumerator::GetDefaultAudioEndpoint", hr, "no default playback device"));
    }
    if (device == nullptr) {
        return core::fail(std::move(core::Error("no playback device").context("no default playback device")));
    }
    // The stream does not keep the device object.
    struct DeviceRelease {
        // Holds a reference to the pointer, so each return below, early or not, releases the
        // device.
        IMMDevice*& device;
        ~DeviceRelease() { release(device); }
    } device_release{device};

    stream->device_id = device_identifier(device);

    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&stream->client));
    if (FAILED(hr)) return core::fail(com_error("IMMDevice::Activate", hr, "could not open the playback device"));
    if (stream->client == nullptr) {
        return core::fail(std::move(core::Error("no audio client").context("could not open the playback device")));
    }

    WAVEFORMATEX* format = nullptr;
    // The guard below is set up before the result is checked. CoTaskMemFree accepts null, so a
    // failed call needs no case of its own, and the format stays alive until Initialize has read
    // it.
    hr = stream->client->GetMixFormat(&format);
    struct FormatFree {
        WAVEFORMATEX*& format;
        ~FormatFree() { CoTaskMemFree(format); }
    } format_free{format};
    if (FAILED(hr)) return core::fail(com_error("IAudioClient::GetMixFormat", hr, "could not read the playback format"));
    if (format == nullptr) {
        return core::fail(std::move(core::Error("no mix format").context("could not read the playback format")));
    }
    // Rejects formats that store cannot write before the client is initialized with them.
    if (auto taken = take_format(*format, *stream); !taken) return core::fail(std::move(taken.error()));

    // Shared mode requires a period of 0. The services, the buffer size and the event handle can
    // be asked for or set only after this call succeeds.
    hr = stream->client->Initialize(AUDCLNT_SHAREMODE_SHARED, event_callback, buffer_duration, 0, format, nullptr);
    if (FAILED(hr)) return core::fail(com_error("IAudioClient::Initialize", hr, "could not start a playback stream"));

    // Auto-reset and initially unsignalled: each successful wait in write consumes one signal. An
    // event-driven client needs the handle attached before Start.
    stream->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (stream->event == nullptr) {
        return core::fail(std::move(core::Error::windows("CreateEventW", GetLastError()).context("could not create the playback event")));
    }
    hr = stream->client->SetEventHandle(stream->event);
    if (FAILED(hr)) return core::fail(com_error("IAudioClient::SetEventHandle", hr, "could not attach the playback event"));

    hr = stream->client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&stream->render));
    if (FAILED(hr)) return core::fail(com_error("IAudioClient::GetService", hr, "could not open the playback buffer"));
    if (stream->render == nullptr) {
        return core::fail(std::move(core::Error("no render client").context("could not open the playback buffer")));
    }

    UINT32 frames = 0;
    // The engine may grant a size other than the 200 ms asked for, so write relies on this figure.
    hr = stream->client->GetBufferSize(&frames);
    if (FAILED(hr)) return core::fail(com_error("IAudioClient::GetBufferSize", hr, "could not read the buffer size"));
    stream->buffer_frames = frames;

    hr = stream->client->Start();
    if (FAILED(hr)) return core::fail(com_error("IAudioClient::Start", hr, "could not start playback"));

    stream->last_check = now;
    stream->started_at = now;
    return stream;
}

Stream::~Stream() {
    // Each member can still be null here, when open failed before reaching it. The client is
    // stopped first, so the engine no longer runs the stream while its event and interfaces go.
    if (client != nullptr) client->Stop();
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
    release(client);
    release(render);
    std::vector<float>().swap(scratch);
    release(enumerator);
    device_id.reset();
    pending_id.reset();
}

core::Result<bool> Stream::write(Voices& voices) {
    // Anything but a signalled event, a failed wait included, gives false without touching the
    // buffer.
    if (WaitForSingleObject(event, buffer_wait_ms) != WAIT_OBJECT_0) return false;

    UINT32 padding = 0;
    HRESULT hr = client->GetCurrentPadding(&padding);
    if (FAILED(hr)) return core::fail(com_error("IAudioClient::GetCurrentPadding", hr, "could not read the buffer level"));
    // Padding is what is queued but not yet played: with 9600 frames of buffer and 7200 queued,
    // 2400 are free. The comparison keeps the unsigned subtraction from wrapping.
    const std::uint32_t free = padding >= buffer_frames ? 0 : buffer_frames - padding;
    if (free == 0) return true;

    // The samples are computed before the device buffer is taken, so only a copy happens between
    // GetBuffer and ReleaseBuffer.
    fill(scratch, free, channels, voices);

    BYTE* data = nullptr;
    hr = render->GetBuffer(free, &data);
    if (FAILED(hr)) return core::fail(com_error("IAudioRenderClient::GetBuffer", hr, "could not take the playback buffer"));
    if (data == nullptr) {
        return core::fail(std::move(core::Error("no playback buffer").context("could not take the playback buffer")));
    }
    store(scratch, depth, reinterpret_cast<std::byte*>(data));

    // Must name no more frames than GetBuffer was asked for; here both use the same count, so the
    // whole piece is queued.
    hr = render->ReleaseBuffer(free, 0);
    if (FAILED(hr)) {
        return core::fail(com_error("IAudioRenderClient::ReleaseBuffer", hr, "could not hand back the playback buffer"));
    }
    return true;
}

nlohmann::json Stream::describe() const {
    return audio::describe(rate, channels, buffer_frames, depth);
}

bool Stream::check_device(Instant now) {
    // Recorded before the lookup, so a check that finds no device counts as done too.
    last_check = now;
    std::optional<std::string> current;
    IMMDevice* device = nullptr;
    if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) && device != nullptr) {
        current = device_identifier(device);
    }
    // Also runs when the lookup failed, where device is null. In that case current is empty, and
    // follow_default is told that no default device could be read.
    release(device);
    return follow_default(device_id, pending_id, current);
}

void Wasapi::enter() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A thread already in another apartment keeps it; the opening then fails on its own.
    entered_ = SUCCEEDED(hr);
}

void Wasapi::leave() {
    if (entered_) CoUninitialize();
    entered_ = false;
}

core::Result<std::unique_ptr<Output>> Wasapi::open(Instant now) {
    auto stream = Stream::open(now);
    if (!stream) return core::fail(std::move(stream.error()));
    return std::make_unique<StreamOutput>(std::move(*stream));
}

}  // namespace audio
