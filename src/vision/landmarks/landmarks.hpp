// The face detector: one run over a crop of a reduced screen level fitted into its square
// input, optionally turned by quarter turns, decoded into faces with four landmark points in
// display pixels. One instance reads candidate faces at 224, another whole screens at 960.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/error.hpp"
#include "vision/landmarks/geometry.hpp"
#include "core/geometry.hpp"
#include "vision/resample/resample.hpp"
#include "vision/resample/rotation.hpp"
#include "vision/session/session.hpp"

namespace vision::landmarks {

using Box = core::RectF;
using resample::Rotation;

// One face found, in display pixels.
struct Face {
    Box box;
    Point right_eye;
    Point left_eye;
    Point mouth_right;
    Point mouth_left;
    float score = 0.0f;  // 0 to 1
};

class Landmarks {
  public:
    // Builds the detector's session with its input fixed to size x size; the buffers are made
    // by the first run. Fails with the session build's error, or when size is 0.
    static core::Result<Landmarks> open(const std::filesystem::path& path, bool gpu, std::size_t size);

    // Runs the detector once over `rect` (display pixels) of the level, the input turned by
    // `rotation` quarter turns clockwise, and returns the faces scoring at least `min_score`,
    // best first (equal scores in the order found), turned back and in display pixels.
    // Overlapping faces are all kept. Fails on an empty or short level, a turn beyond 3,
    // ONNX Runtime's errors, outputs missing or of the wrong size, and scores that are not
    // numbers.
    core::Result<std::vector<Face>> detect(const resample::Source& source, const resample::Rect& rect,
                                           float min_score, Rotation rotation);

    // Gives the reusable buffers back; the next run makes them again.
    void release_buffers();

    session::Session session;
    std::vector<std::uint8_t> rgb;  // the crop fitted into the input, red, green, blue
    std::vector<float> turned;      // scratch for turning the input planes
    std::vector<float> input;       // 3 x size x size, planes blue, green, red, values 0 to 255
    std::size_t size = 0;
    bool cpu = true;  // the session runs on the processor

  private:
    Landmarks(session::Session built, std::size_t side, bool on_cpu);
};

}  // namespace vision::landmarks
