// The sound thread as the engine starts it: the loop over the live part of the engine's shared
// state and the machine's Core Audio.
#pragma once

#include <memory>

#include "audio/loop.hpp"
#include "engine/live.hpp"

namespace audio {

// The loop's host in the program: the live settings, the censoring and stop flags and the
// clock of the engine's shared state, real sleeps, and the log.
class EngineHost final : public Host {
  public:
    explicit EngineHost(std::shared_ptr<engine::Live> live) : live_(std::move(live)) {}
    Instant now() override;
    void sleep(Duration duration) override;
    settings::Sound sound() override;
    bool blocking() override;
    bool stopping() override;
    void error(const core::Error& error, std::optional<nlohmann::json> fields) override;
    void event(std::string_view key) override;
    void panic(std::exception_ptr failure) override;

  private:
    std::shared_ptr<engine::Live> live_;
};

// The sound thread's body (Windows build); returns once the engine's stop flag is set.
void run(std::shared_ptr<engine::Live> live);

}  // namespace audio
