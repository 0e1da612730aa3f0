// The loaded model set and the parts scan: one captured frame turned into the body parts
// found, the held face boxes still confirmed and, when eyes or mouths are wanted, the faces
// read. The screen is walked in squares and quarter turns, one step a scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "settings/enums.hpp"
#include "vision/faces/faces.hpp"
#include "vision/landmarks/landmarks.hpp"
#include "vision/nudenet/nudenet.hpp"
#include "vision/parts/memory.hpp"
#include "vision/resample/resample.hpp"

namespace vision::parts {

using nudenet::Box;

// The body part of a detector class and whether the class shows it covered. An index above
// 17 is a caller error.
std::pair<Part, bool> classify(std::size_t index);

// One scan's wishes.
struct Request {
    std::vector<Part> parts;
    float min_score = 0.0f;
    bool include_covered = false;
    bool rotations = false;  // look for bodies turned by quarter turns as well
    bool single = false;     // every square of the screen in every scan
};

// Filled by the scan; the caller zeroes it before.
struct Timings {
    double total_ms = 0;
    double faces_ms = 0;  // face reading and the held-box check
    double prep_ms = 0;   // the body-part detector's preparation
    double infer_ms = 0;  // and inference
    std::size_t runs = 0;  // body-part model runs
};

// One body part found, display pixels.
struct Detection {
    float score = 0.0f;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    Part part = Part::Chest;
    bool rotated = false;  // found on a turned run
};

// The face part of a scan's result.
struct FaceResult {
    std::vector<faces::Sighting> sightings;
    bool eyes = false;   // the request wants Eyes
    bool mouth = false;  // the request wants Mouth
    // The face reading failed: its sightings are `faces::Kind::failed`, one per tracked face,
    // and say nothing about whether the faces are still there.
    bool failed = false;
};

struct Scanned {
    std::vector<Detection> detections;  // score descending
    std::vector<Box> held;              // held face boxes not found again but still confirmed
    std::optional<FaceResult> faces;    // absent when the request wants neither Eyes nor Mouth
};

// The squares one sweep of scans covers: a screen more than 1.25 times as long as it is wide
// is split into evenly spaced squares of its shorter side, first and last at its ends;
// otherwise the whole screen.
std::vector<resample::Rect> squares(std::size_t width, std::size_t height);

// The scans after which every square has been run upright and, with rotations, at each turn.
std::uint32_t scan_period(std::size_t width, std::size_t height, bool single, bool rotations);

// Which squares (indices into `squares`) and which quarter turn, if any, pass number `pass`
// runs when the screen has `count` squares.
struct Plan {
    std::vector<std::size_t> squares;
    std::optional<nudenet::Rotation> turn;
};
Plan plan(std::size_t count, std::uint64_t pass, bool single, bool rotations);

// The held boxes worth asking the finder about: centre in a square run in this scan (always,
// when the screen is one square) and not overlapped 0.3 by a face detection of this scan.
std::vector<Box> unseen_held(std::span<const Box> held, std::span<const resample::Rect> scanned, bool one_square,
                             std::span<const Detection> detections);

// The candidates that some finder face (score at least 0.45) covers by half and matches in size.
std::vector<Box> confirmed_held(std::span<const Box> candidates, std::span<const faces::FinderFace> finder);

struct Models {
    nudenet::NudeNet nudenet;        // the body-part detector
    landmarks::Landmarks landmarks;  // the face reader at 224
    faces::FaceReader faces;         // the optional face mesh and whole-screen finder

    // Loads and warms up the set from the models folder. Fails when the body-part detector
    // or the face reader cannot be loaded or warmed up; a face mesh or finder that cannot is
    // logged ("models.face_mesh", "models.face_finder") and left out.
    static core::Result<Models> load(const std::filesystem::path& dir, bool gpu);

    // Scans one frame: `sources` are the half-size level, then the quarter-size level. Fails
    // only when the body-part detector fails or the levels are unusable; face reading and
    // finder failures are logged and do not fail the scan.
    core::Result<Scanned> scan(std::span<const resample::Source> sources, const Request& request, Memory& memory,
                               std::span<const faces::Prior> priors, std::span<const Box> held, Timings& timings);
};

}  // namespace vision::parts
