// Reading where the eyes and mouth of faces lie: one candidate place at a time (the new-face
// reader over quarter turns, confirmed by the face mesh), and the face reading of a whole
// scan, which shares a small budget of model runs between tracked faces and new ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "vision/discover/discover.hpp"
#include "vision/face/face.hpp"
#include "vision/facemesh/facemesh.hpp"
#include "vision/landmarks/landmarks.hpp"
#include "vision/nudenet/nudenet.hpp"
#include "vision/faces/memory.hpp"
#include "vision/resample/resample.hpp"

namespace vision::faces {

using landmarks::Box;
using landmarks::Face;
using landmarks::Point;
using nudenet::Rotation;

// A place where a face may be: the box, the finder's face there (with its turn), the
// body-part detector's face box that the finder's face took over, and the tracked face
// (index into the scan's Priors) it belongs to.
struct Spot {
    std::optional<std::size_t> owner;
    std::optional<discover::Found> found;
    Box box;
    std::optional<Box> hit;
};

// Model runs left in one scan; the readers lower them as they spend runs.
struct Budgets {
    std::size_t mesh_runs = 0;
    std::size_t reader_runs = 0;
};

// Where a new face's layout came from.
enum class Origin : std::uint8_t { reader = 0, mesh = 1, none = 2 };

struct NewFace {
    face::Layout layout;  // meaningful unless origin is none
    Origin origin = Origin::none;
    bool examined = false;  // false when a budget stopped the reading before it began
};

// One tracked face handed to a scan.
struct Prior {
    std::uint64_t id = 0;
    face::Layout layout;
    std::uint32_t unread = 0;  // scans since the track last had a reading applied
    bool meshed = false;       // the mesh follows this face from scan to scan
};

// What a sighting says about its face. `failed` is this program's own addition: the reading
// could not be made at all (a model failed), which says nothing about whether the face is
// still there, so a tracker must neither count it as a miss nor age the track by it.
enum class Kind : std::uint8_t {
    read = 0,       // a layout was read
    unread = 1,     // the tracked face owned a candidate, but no layout could be read
    missed = 2,     // no candidate and no layout
    skipped = 3,    // no candidate, and the mesh was not run for it this scan
    failed = 4,     // the face reading failed; nothing is known
};

// One face read by a scan. Only `owner` and `kind` mean anything unless kind is `read`.
struct Sighting {
    std::optional<std::uint64_t> owner;
    Kind kind = Kind::missed;
    bool meshed = false;  // the layout comes from a face-mesh reading
    bool fresh = false;   // a tracked face's layout found again by the new-face reader
    face::Layout layout;
};

// A face the whole-screen finder saw in this scan.
struct FinderFace {
    Box box;
    float score = 0.0f;
};

// The face reading of one scan: one sighting per Prior (in reading order, or in the given
// order when the reading failed), then the new faces; and the finder's faces, which the
// held-box check reuses unless the reading failed.
struct Reading {
    std::vector<Sighting> sightings;
    std::vector<FinderFace> finder;
    bool failed = false;
};

// The optional face models of the model set.
struct FaceReader {
    std::optional<facemesh::FaceMesh> mesh;
    std::optional<discover::Discover> finder;

    // Reads one spot: the finder's face confirmed by the mesh, else the reader's search over
    // four quarter turns of a square around the spot, each face that fits confirmed by the
    // mesh, else the best face's own points. Fails when a model run fails.
    core::Result<NewFace> read_new(landmarks::Landmarks& landmarks, std::span<const resample::Source> sources,
                                   std::size_t width, std::size_t height, const Spot& spot, Budgets& budgets,
                                   std::size_t mesh_reserve, std::size_t reader_reserve,
                                   const std::optional<face::Layout>& pose);

    // Asks the mesh to confirm a face found by the face detector, when the budget allows.
    core::Result<NewFace> confirm(std::span<const resample::Source> sources, const Face& face, Budgets& budgets,
                                  std::size_t mesh_reserve);

    // The face reading of one scan over the body-part detector's face boxes and the tracked
    // faces. Never fails: a model failure is logged under "scan.faces" and gives one `failed`
    // sighting per Prior. `turn` is the scan's quarter turn, if it has one.
    Reading read(landmarks::Landmarks& landmarks, std::span<const Box> face_boxes, std::span<const Prior> priors,
                 std::span<const resample::Source> sources, std::size_t width, std::size_t height,
                 Memory& memory, std::optional<Rotation> turn);
};

// Whether a face's eyes agree with a reference eye line (centre, unit direction, eye distance).
bool agrees(const Face& face, Point centre, Point along, float eye_distance);

// Whether a face from the reader fits the spot's box in place, size and proportions.
bool fits(const Face& face, const Box& spot);

// The display square the reader searches around a spot: 1.6 times its longer side, at least
// 48 pixels, at most the display's shorter side, kept inside the display.
resample::Rect search_square(const Box& spot, std::size_t width, std::size_t height);

// Whether a spot belongs to a Prior, and how far its middle lies from the face's middle.
std::pair<bool, float> owner(const Spot& spot, const Prior& prior);

// The order in which Priors are read in scan number `scan`: those due a new mesh attempt
// first, then those waiting longest; returns indices into `priors`.
std::vector<std::size_t> reading_order(std::span<const Prior> priors, std::uint32_t scan, bool have_mesh);

// Intersection area over the smaller of the two areas (at least 1), 0 when they do not overlap.
float overlap(const Box& a, const Box& b);

}  // namespace vision::faces
