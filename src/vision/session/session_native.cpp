// The native build is the portable core only: it has no DirectML, so every GPU attempt falls
// back to the processor.
#include "vision/session/platform.hpp"

namespace vision::session::platform {

core::Status append_directml(const ort::Api&, ort::SessionOptions*, const std::filesystem::path&, GpuHold&) {
    return core::fail("DirectML is only part of the Windows build", core::ErrorKind::unsupported);
}

}  // namespace vision::session::platform
