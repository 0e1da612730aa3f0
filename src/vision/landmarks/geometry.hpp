// The point that the face readers hand each other, 32-bit floats in display pixels. Header
// only, so the mesh and the layout share it without the detector.
#pragma once

namespace vision::landmarks {

struct Point {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace vision::landmarks
