// What the program's boot sources do differently on Windows and in the native build.
#pragma once

#include <memory>

#include "engine/shared.hpp"

namespace engine::platform {

// The sound thread's body: the Core Audio loop on Windows; natively there is no sound device,
// so it returns at once.
void sound_thread(std::shared_ptr<Shared> shared);

}  // namespace engine::platform
