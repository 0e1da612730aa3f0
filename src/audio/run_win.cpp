// The sound thread's body in the program.
#include "audio/run.hpp"
#include "audio/stream.hpp"

namespace audio {

void run(std::shared_ptr<engine::Live> live) {
    EngineHost host(std::move(live));
    Wasapi wasapi;
    play(host, wasapi);
}

}  // namespace audio
