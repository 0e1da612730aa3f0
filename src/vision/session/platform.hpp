// What the session module asks of the operating system: opening a library and finding its
// entry point, the processor count, and (Windows only) the DirectML provider. Implemented in
// the _win.cpp and _native.cpp files; internal to the module.
#pragma once

#include <filesystem>
#include <memory>

#include "core/error.hpp"
#include "vision/session/ort_api.hpp"

namespace vision::session::platform {

// Opens a library file by its full path; fails with the system's reason.
core::Result<void*> open_module(const std::filesystem::path& file);
// The address of an exported function, or nothing when the library has none of that name.
ort::AnyFn find_symbol(void* module, const char* name);

// Keeps the DirectML library (and what it brought in) mapped; the last hold to go unmaps it.
using GpuHold = std::shared_ptr<const void>;

// Sets up the DirectML execution provider on the options with the default performance
// preference and the GPU-only device filter, and sets `hold` to the library's hold, which the
// session built with these options keeps. Fails with the reason when DirectML cannot be had;
// the native build has no DirectML and always fails.
core::Status append_directml(const ort::Api& api, ort::SessionOptions* options, const std::filesystem::path& folder,
                             GpuHold& hold);

}  // namespace vision::session::platform
