// The whole-screen face finder: the face detector at its large input run once over a whole
// display for each quarter turn asked for, overlapping duplicates removed.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "vision/landmarks/landmarks.hpp"
#include "vision/resample/resample.hpp"
#include "vision/resample/rotation.hpp"

namespace vision::discover {

// A face and the quarter turn of the input it was found at.
using Found = std::pair<landmarks::Face, resample::Rotation>;

struct Discover {
    // Runs the detector over the whole width x height display (display pixels) once per turn,
    // in order, on the coarsest of `sources` (finest first) that still gives one level pixel
    // per input pixel, else on the finest; returns the faces best first without overlapping
    // duplicates. The first failing run ends the call with its error.
    core::Result<std::vector<Found>> faces(std::span<const resample::Source> sources, std::size_t width,
                                           std::size_t height, std::span<const resample::Rotation> turns,
                                           float min_score);

    landmarks::Landmarks landmarks;  // the face detector at 960 x 960
};

// Sorts by score, best first (equal scores keep their order), and drops each face that
// overlaps one already kept by more than 0.3 intersection over union.
std::vector<Found> keep_best(std::vector<Found> found);

}  // namespace vision::discover
