// The sound loop's host over the live part of the engine's shared state.
#include "audio/run.hpp"

#include <thread>

#include "log/log.hpp"
#include "log/panic.hpp"

namespace audio {

Instant EngineHost::now() { return live_->clock.now(); }

void EngineHost::sleep(Duration duration) { std::this_thread::sleep_for(duration); }

settings::Sound EngineHost::sound() { return live_->settings().sound; }

bool EngineHost::blocking() { return live_->blocking.load(); }

bool EngineHost::stopping() { return live_->stop.load(); }

void EngineHost::error(const core::Error& error, std::optional<nlohmann::json> fields) {
    logs::error("audio", error, std::move(fields));
}

void EngineHost::event(std::string_view key) { logs::event(key); }

void EngineHost::panic(std::exception_ptr failure) { logs::report_panic(failure); }

}  // namespace audio
