// The native build has no tray window to wake: its balloons only queue.
#include "shell/tray_post.hpp"

namespace shell::detail {

void post_balloon(void*) {}

}  // namespace shell::detail
