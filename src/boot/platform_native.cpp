// Without Windows there is no sound device and no display to ask about its rotation.
#include "boot/boot.hpp"
#include "boot/platform.hpp"

namespace engine {

std::optional<std::uint32_t> display_rotation(const capture::MonitorInfo&) { return std::nullopt; }

namespace platform {

void sound_thread(std::shared_ptr<Shared>) {}

}  // namespace platform
}  // namespace engine
