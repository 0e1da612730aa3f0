// The point that the face readers hand each other, 32-bit floats in display pixels. Header
// only, so the mesh and the layout share it without the detector.
#pragma once

#include "core/geometry.hpp"

namespace vision::landmarks {

using Point = core::PointF;

}  // namespace vision::landmarks
