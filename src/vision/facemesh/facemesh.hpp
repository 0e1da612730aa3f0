// The face mesh: reads the outlines of one face's eyes and lips from an oriented square cut
// out of a reduced screen level, with a trust test against the face detector's eyes and a
// stability test under turned crops for faces whose reading is not trusted yet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "vision/landmarks/geometry.hpp"
#include "vision/resample/resample.hpp"
#include "vision/session/session.hpp"

namespace vision::facemesh {

using landmarks::Point;

// The model's landmarks that make up each outline, in the order the reading stores them.
inline constexpr std::array<std::size_t, 16> right_eye_landmarks = {7,   33,  133, 144, 145, 153, 154, 155,
                                                                    157, 158, 159, 160, 161, 163, 173, 246};
inline constexpr std::array<std::size_t, 16> left_eye_landmarks = {249, 263, 362, 373, 374, 380, 381, 382,
                                                                   384, 385, 386, 387, 388, 390, 398, 466};
inline constexpr std::array<std::size_t, 40> lips_landmarks = {
    0,   13,  14,  17,  37,  39,  40,  61,  78,  80,  81,  82,  84,  87,  88,  91,  95,  146, 178, 181,
    185, 191, 267, 269, 270, 291, 308, 310, 311, 312, 314, 317, 318, 321, 324, 375, 402, 405, 409, 415};

// The model's square input edge in pixels.
inline constexpr std::size_t input_side = 256;

// The oriented square that is read, in display pixels: its x axis runs along `along`, its y
// axis along `across`, and it is `side` pixels on each edge.
struct CropFrame {
    Point centre;
    Point along;
    Point across;
    float side = 0.0f;
};

// One read face, in display pixels. A reading from the model holds 16, 16 and 40 points.
struct Reading {
    std::vector<Point> right_eye;
    std::vector<Point> left_eye;
    std::vector<Point> lips;
    float score = 0.0f;  // the model's face score as it comes out
};

// What a face is read from: its first (right) eye, its second (left) eye and its mouth centre.
struct Points {
    Point right_eye;
    Point left_eye;
    Point mouth;
};

class FaceMesh {
  public:
    // Takes over a built session; the input starts zeroed and the run count at 0.
    FaceMesh(session::Session built, bool on_cpu);

    // Reads the face without tests. Nothing when its eyes are too close together or the
    // crop would not be finite.
    core::Result<std::optional<Reading>> read(std::span<const resample::Source> sources, const Points& points);

    // Reads a face that has no trusted reading yet: nothing unless the eyes are at least 7
    // level pixels apart, the reading agrees with the detector's eyes and two readings turned
    // by +20 and -20 degrees agree with each other. Costs none, one or three runs.
    core::Result<std::optional<Reading>> read_new(std::span<const resample::Source> sources,
                                                  const Points& points);

    // Reads one crop frame (one run, counted even when it fails). `sources` are the reduced
    // levels, finest first. Fails on a missing level, on ONNX Runtime's errors, on outputs of
    // the wrong names or sizes, and on a value that is not a finite number.
    core::Result<Reading> read_frame(std::span<const resample::Source> sources, const CropFrame& frame);

    session::Session session;
    std::vector<float> input;  // 3 x 256 x 256, planes red, green, blue
    std::uint64_t runs = 0;    // crops read since load
    bool cpu = true;
};

// The crop frame of a face, or nothing when the eyes are not more than 1 pixel apart or the
// frame would not be finite.
std::optional<CropFrame> crop_frame(const Points& points);

// The index of the level a crop of `side` display pixels is read from: the coarsest level
// that still gives at least one level pixel per input pixel, else the first. Fails when there
// is no level, or a level is empty or holds fewer bytes than its size says.
core::Result<std::size_t> choose_level(std::span<const resample::Source> sources, float side);

// Whether a reading agrees with the detector's eyes (first, second): score at least 15, eye
// spacing 0.7 to 1.4 times the detector's, eye midpoints within 0.35 eye distances, and eye
// lines within 25 degrees.
bool trusted(const std::pair<Point, Point>& eyes, const Reading& reading);

// How far two readings disagree, in eye distances of the first.
float gap(const Reading& a, const Reading& b);

// The most that `gap` may be for two readings to count as the same face: 2.5 level pixels in
// eye distances, never less than 0.12.
float gap_limit(const Reading& reading, std::size_t factor);

}  // namespace vision::facemesh
