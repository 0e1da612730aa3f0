// The one OS call of the tray's portable part: waking the tray window for a queued balloon.
#pragma once

namespace shell::detail {

// Posts the balloon message to the tray window; a failed post is ignored.
void post_balloon(void* window);

}  // namespace shell::detail
