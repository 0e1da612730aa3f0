// Without Windows there is no session to ask about and no window messages to dispatch.
#include "engine/sources.hpp"

namespace engine {

DesktopCheck check_desktop() { return {}; }

void pump_messages() {}

}  // namespace engine
