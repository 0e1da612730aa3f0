// What one display's frame loop knows between scans: the tracked body parts and faces, how a
// scan's detections and face readings are folded into them, and how they follow the picture
// from frame to frame until the next scan.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "canvas/region.hpp"
#include "canvas/shaped.hpp"
#include "motion/align.hpp"
#include "motion/pyramid.hpp"
#include "motion/shift.hpp"
#include "settings/enums.hpp"
#include "tracker/censor.hpp"
#include "vision/face/face.hpp"
#include "vision/faces/faces.hpp"
#include "vision/parts/parts.hpp"

namespace tracker {

using Box = motion::Box;
using Point = motion::Point;
using Part = vision::parts::Part;
using FaceBox = vision::face::FaceBox;
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// A miss counter that never saw the event; counters saturate here.
inline constexpr std::uint32_t never = std::numeric_limits<std::uint32_t>::max();

// Intersection area over the smaller of the two areas; 0 unless the intersection has positive
// width and height.
float cover(const Box& a, const Box& b);

// A visible track that was removed, remembered for a few seconds so that a part showing up
// again in the same place is censored at once.
struct Gone {
    Instant time;
    Box box;
    Part part = Part::Chest;
};

// How a part track looks: a template cut at its box and where that template stands now.
struct PartLook {
    motion::Template templ;
    motion::Sim pose = motion::identity_sim;  // x, y: box centre minus template centre
    float age = 0;        // seconds since the template was cut
    bool inner = false;   // cut from the inner 70 % of the box
    bool strong = false;  // some alignment met the strong thresholds
};

// Enough texture to align.
bool usable(const std::optional<PartLook>& look);

// The look of a part at `box`: its inner 70 % when that gives at least 64 fine samples, else
// a box of at least 72 x 72 display pixels around its centre.
std::optional<PartLook> part_look(const motion::Pyramid& pyramid, const Box& box);

// One tracked body part (or face seen by the body-part detector).
struct Track {
    std::optional<PartLook> look;
    Instant seen;
    Box box;
    Point velocity;              // display pixels per second
    Point pending;               // movement not yet turned into a velocity sample
    bool check = false;          // went out with the last scan job as a held face box
    Box check_box;
    std::uint32_t hits = 1;
    std::uint32_t misses = 0;
    std::uint32_t upright_misses = never;
    std::uint32_t turned_misses = never;
    std::uint32_t unsure = 0;    // consecutive cannot-tell verdicts of the follower
    float pending_time = 0;      // seconds over which `pending` was gathered
    float unverified = std::numeric_limits<float>::infinity();
    float step = 0;              // seconds since the last advance
    bool changed = false;        // the content at the box changed since the last sighting
    bool visible = false;        // confirmed and censored
    bool look_led = false;       // last moved by aligning the look
    bool shift_carried = false;  // last advance carried the box by the global shift
    bool shift_consistent = false;
    bool proven = false;         // absorbed a visible duplicate with at least 2 hits
    bool found_face = false;     // during one merge: the face finder confirmed this held box
    Part part = Part::Chest;
};

// Where a face is: the midpoint of its eye line, the unit vectors along and across that line
// (across points to the mouth) and the eye distance in display pixels.
struct FacePose {
    Point centre;
    Point along{1, 0};
    Point across{0, 1};
    float scale = 1;
};

// The face box: a square of half side 1.1 x scale around the middle of eyes and mouth.
Box face_box(const FacePose& pose, const FaceBox& eyes, const FaceBox& mouth);

// A pose with its boxes as a face layout, and back.
vision::face::Layout layout_of(const FacePose& pose, const FaceBox& eyes, const FaceBox& mouth);
FacePose pose_of(const vision::face::Layout& layout);

// A pose moved by a similarity about a pivot.
FacePose carry(const FacePose& pose, const motion::Sim& sim, Point pivot);

// An angle difference wrapped into [-pi, pi).
float wrap(float angle);

// How a face track looks: a template, where it stands now, and the face's pose in the frame it
// was cut from.
struct Look {
    motion::Template templ;
    motion::Sim pose = motion::identity_sim;
    FacePose reference;
};

struct Rates {
    float scale_rate = 0;  // natural logarithm of the scale change per second
    float turn_rate = 0;   // radians per second
};

// Whether two faces (poses with their boxes) are the same: close and alike in size, or, when
// boxes are allowed, face boxes covering each other by 0.6.
bool same_face(const vision::face::Layout& a, const vision::face::Layout& b, bool boxes_allowed);

// How long a face waits for its first resize search, and again after one that found a size.
inline constexpr float first_resize_wait = 0.06f;

// One tracked face, whose eye and mouth bars are drawn while it is visible and not gone.
struct FaceTrack {
    std::optional<Look> look;
    std::optional<FacePose> sent;                  // pose when it last went out as a Prior
    std::optional<vision::face::Layout> candidate;  // a far-off reading waiting for a second
    Instant seen;
    std::uint64_t id = 0;
    FaceBox eyes;
    FaceBox mouth;
    Point velocity;
    std::uint64_t changed_frame = 0;
    std::uint64_t reacquired_frame = 0;
    FacePose pose;
    std::uint32_t hits = 1;
    std::uint32_t misses = 0;
    std::uint32_t unread = 0;  // scans since the last applied reading
    Rates rates;
    float fit_age = 0;
    float resize_timer = 0;
    float resize_wait = first_resize_wait;
    float pose_age = 0;
    float loose_time = 0;
    std::uint32_t failures = 0;  // consecutive failed alignments
    float step = 0;
    float upright = 0;  // the roll angle the face is held near
    bool meshed = false;
    bool visible = false;
    bool armed = false;
    bool changed = false;
    bool gone = false;

    // Applies one reading carried to the current frame; false when the track was not moved.
    bool read(const FacePose& reading, const FaceBox& reading_eyes, const FaceBox& reading_mouth, bool reading_meshed,
              bool force, Instant now, bool arm);

    // Installs the look of an applied reading (its reference is worked out here); fit is 0
    // after a fitted alignment, else the scan's age.
    void take_look(std::optional<Look> next, float fit, float old_scale);
};

// A recently lost face's box.
struct LostFace {
    Box box;
    Instant time;
};

struct Moment {
    std::uint64_t frame = 0;
    double time = 0;
};

struct FrameShifts {
    std::uint64_t frame = 0;
    motion::Shifts shifts;
};

// The folded detection: one part seen in one place, maybe by several hits.
struct Folded {
    vision::parts::Detection detection;
    bool mixed = false;  // both upright and turned hits
};

// Same-part detections whose first boxes cover each other by 0.4 become one, best score first.
std::vector<Folded> fold_same_part(std::span<const vision::parts::Detection> detections);

// A detection's possible tracks: (track index, cover), in track order.
using Candidates = std::vector<std::pair<std::size_t, float>>;

// The assignment with the most matches and then the largest sum of covers; one track serves
// at most one detection.
std::vector<std::optional<std::size_t>> best_matching(std::span<const Candidates> candidates);

// Greedy assignment by cover, highest first.
std::vector<std::optional<std::size_t>> best_first(std::span<const Candidates> candidates);

// Exhaustive when the combinations are few enough, greedy otherwise.
std::vector<std::optional<std::size_t>> assign(std::span<const Candidates> candidates);

class Tracker {
  public:
    explicit Tracker(Duration hold);

    std::vector<Track> tracks;
    std::vector<canvas::Region> labels;  // the previous pass's labelled regions
    std::vector<Gone> gone;
    std::vector<FaceTrack> faces;
    std::deque<Moment> history;
    std::vector<LostFace> lost_faces;
    motion::Shifts last_shifts;
    std::deque<FrameShifts> shifts;
    Duration hold;
    std::uint32_t upright_period = 1;
    std::uint32_t turned_period = 3;
    std::uint64_t frame = 0;
    double time = 0;
    std::uint64_t next_face_id = 0;
    bool eyes = false;
    bool mouth = false;

    // The frame loop's calls, in the order of one pass.

    // How long tracks are held unseen, and how many scans one sweep over the display takes
    // upright and in every orientation.
    void set_timing(Duration hold_time, std::uint32_t squares_per_sweep, std::uint32_t scans_per_sweep);

    // Drops the tracks and gone records of parts no longer wanted; the visible part tracks
    // before and after.
    std::pair<std::size_t, std::size_t> keep_parts(std::span<const Part> wanted);

    // Removes every track, label and gone record (the display is idle).
    void clear();

    // Moves every track from the previous frame to the current one; dt in seconds.
    void advance(const motion::Pyramid& previous, const motion::Pyramid& current, float dt);

    // Seconds since the last advance; past 0.15 every velocity stops, and true when a
    // visible track was still moving.
    bool settle(float seconds);

    // The held face boxes the scan judged unseen but the face finder still confirms.
    void mark_unseen(std::span<const vision::parts::Box> held, Instant now);

    // Folds one scan's detections into the part tracks; n frames have passed since the
    // scanned frame.
    void merge(std::span<const vision::parts::Detection> detections, const motion::Pyramid& scanned,
               const motion::Pyramid& current, std::uint32_t n, Instant now);

    // Folds one scan's face readings into the face tracks; no face part removes them all.
    void merge_faces(const std::optional<vision::parts::FaceResult>& result, const motion::Pyramid& scanned,
                     const motion::Pyramid& current, std::uint32_t n, Instant now);

    // Whether some visible track is held without evidence, so that a scan is worth making.
    bool holding_unseen() const;

    // The tracked faces for the next scan job; marks each as sent.
    std::vector<vision::faces::Prior> priors();

    // The visible face boxes being held, for the next scan job; marks each as checked.
    std::vector<vision::parts::Box> held_boxes();

    // One censor per visible part track, padded, led by its velocity and clipped.
    std::vector<Censor> censors(float pad, shape::Shape shape, std::int32_t width, std::int32_t height) const;

    // Appends the eye and mouth bars of the visible faces to `regions` and `shaped`, and gives
    // each bar's face owner (the ordinal of its face among the faces that gave bars).
    std::vector<std::size_t> face_shapes(float pad, shape::Shape shape, std::int32_t width, std::int32_t height,
                                         std::vector<canvas::Region>& regions,
                                         std::vector<shape::Shaped>& shaped) const;

  private:
    struct ScanAge {
        std::uint64_t scanned_frame = 0;
        float dt = 0;
        float radius = 0;
    };
    ScanAge scan_age(std::uint32_t n) const;
    void advance_part(Track& track, const motion::Pyramid& previous, const motion::Pyramid& current,
                      const motion::Shifts& now_shifts, float dt);
    void advance_face(FaceTrack& face, const motion::Pyramid& previous, const motion::Pyramid& current, float dt);
    void read_owned(std::size_t index, const vision::faces::Sighting& sighting, const motion::Pyramid& scanned,
                    const motion::Pyramid& current, std::uint32_t n, const ScanAge& age, Instant now,
                    std::vector<std::uint64_t>& updated);
    void read_new(const vision::faces::Sighting& sighting, const motion::Pyramid& scanned,
                  const motion::Pyramid& current, std::uint32_t n, const ScanAge& age, Instant now,
                  std::vector<std::uint64_t>& updated);
};

// Sets the labelled flag of the regions that carry the label text this pass (the part
// regions come first, then one face region per entry of `owners`) and remembers them in the
// tracker for the next pass.
void place_labels(std::span<canvas::Region> regions, std::span<const std::size_t> owners, Tracker& tracker);

}  // namespace tracker
