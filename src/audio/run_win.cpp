// The sound thread's body in the program.
#include "audio/run.hpp"
#include "audio/stream.hpp"

namespace audio {

void run(std::shared_ptr<engine::Shared> shared) {
    EngineHost host(std::move(shared));
    Wasapi wasapi;
    play(host, wasapi);
}

}  // namespace audio
