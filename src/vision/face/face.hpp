// A face's layout: its eye line, the side of it where the mouth is, its size, and its eye and
// mouth boxes in face coordinates that turn and scale with the face. Built from the face
// detector's four points or from a face-mesh reading; both constructors are pure.
#pragma once

#include <optional>
#include <utility>

#include "vision/facemesh/facemesh.hpp"
#include "vision/landmarks/geometry.hpp"

namespace vision::face {

using landmarks::Point;

// A box in face coordinates: left and right along the eye line, top and bottom across it
// (growing towards the mouth), in eye distances from the eye midpoint.
struct FaceBox {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;

    friend bool operator==(const FaceBox&, const FaceBox&) = default;
};

// Face coordinates (t, s) lie at the display point centre + eye_distance * (t * along + s * across);
// the eyes sit near t = -0.5 and t = +0.5 on s = 0.
struct Layout {
    Point centre;        // midpoint between the eyes, display pixels
    Point along;         // unit vector from the right eye to the left eye
    Point across;        // unit vector at right angles to it, towards the mouth
    float eye_distance = 0.0f;  // display pixels, always more than 1
    FaceBox eyes;
    FaceBox mouth;

    // From the face detector's (right eye, left eye) and (right mouth corner, left mouth
    // corner): a fixed eye box and a mouth box around the corners. Nothing when the eyes are
    // not more than 1 pixel apart or the mouth does not lie plausibly below them.
    static std::optional<Layout> typical(const std::pair<Point, Point>& eyes, const std::pair<Point, Point>& mouth);

    // From a face-mesh reading: boxes around the eye and lip outlines. Nothing when the eyes
    // are not more than 1 pixel apart, a box is empty or not finite, the mouth reaches into
    // the eye box, or the boxes are implausibly large.
    static std::optional<Layout> read(const facemesh::Reading& reading);
};

}  // namespace vision::face
