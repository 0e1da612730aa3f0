// The detector's classes as body parts, the squares a screen is walked in, and the tests that
// decide which held face boxes the finder still confirms.
#include "vision/parts/parts.hpp"

#include <algorithm>

namespace vision::parts {

namespace {

// One row of the label table. Two classes can name the same part and differ only in `covered`, as
// with Feet; a request for that part then gets the uncovered class at once and the covered one
// only with include_covered.
struct ClassPart {
    std::string_view label;
    Part part;
    bool covered;
};

// Lookup goes by label, so the row order carries no meaning. No row gives Part::Face; the
// detector's faces come out as FaceFemale or FaceMale.
constexpr ClassPart class_parts[] = {
    {"FEMALE_GENITALIA_COVERED", Part::Groin, true},   {"FACE_FEMALE", Part::FaceFemale, false},
    {"BUTTOCKS_EXPOSED", Part::Buttocks, false},       {"FEMALE_BREAST_EXPOSED", Part::Chest, false},
    {"FEMALE_GENITALIA_EXPOSED", Part::Groin, false},  {"MALE_BREAST_EXPOSED", Part::MaleChest, false},
    {"ANUS_EXPOSED", Part::Anus, false},               {"FEET_EXPOSED", Part::Feet, false},
    {"BELLY_COVERED", Part::Belly, true},              {"FEET_COVERED", Part::Feet, true},
    {"ARMPITS_COVERED", Part::Armpits, true},          {"ARMPITS_EXPOSED", Part::Armpits, false},
    {"FACE_MALE", Part::FaceMale, false},              {"BELLY_EXPOSED", Part::Belly, false},
    {"MALE_GENITALIA_EXPOSED", Part::MaleGenitals, false}, {"ANUS_COVERED", Part::Anus, true},
    {"FEMALE_BREAST_COVERED", Part::Chest, true},      {"BUTTOCKS_COVERED", Part::Buttocks, true},
};

float area(const Box& b) { return (b.right - b.left) * (b.bottom - b.top); }

// Intersection over the smaller area (at least 1); 0 when a side of the intersection is not
// positive.
float cover(const Box& a, const Box& b) {
    const auto inner = core::intersection(a, b);
    const float w = inner.width();
    const float h = inner.height();
    if (!(w > 0.0f) || !(h > 0.0f)) return 0.0f;
    // Dividing by the smaller area makes containment count as full cover: a 10x10 box inside a
    // 100x100 one gives 100 / 100 = 1, where intersection over union would give 0.01. The floor of
    // 1 keeps degenerate boxes from dividing by zero.
    return w * h / std::max(std::min(area(a), area(b)), 1.0f);
}

bool is_face(Part part) { return part == Part::FaceFemale || part == Part::FaceMale || part == Part::Face; }

}  // namespace

// An index past the last label makes at() throw std::out_of_range instead of returning a part.
std::pair<Part, bool> classify(std::size_t index) {
    // Matched by the label's text, so that the table and the detector's labels cannot drift.
    const std::string_view label = nudenet::labels.at(index);
    for (const ClassPart& c : class_parts) {
        if (c.label == label) return {c.part, c.covered};
    }
    // Reached only by a label without a row in the table; each of the 18 current labels has one.
    return {Part::Armpits, true};
}

std::vector<resample::Rect> squares(std::size_t width, std::size_t height) {
    const std::size_t longer = std::max(width, height);
    const std::size_t shorter = std::min(width, height);
    // The 1.25 ratio is tested in whole numbers and exactly 1.25 stays whole: 1280x1024 compares
    // 5120 with 5120 and is not split, 1920x1080 compares 5400 with 7680 and is.
    if (shorter == 0 || !(shorter * 5 < longer * 4)) return {{0, 0, width, height}};
    // Rounded up, so the squares leave no gap. Past the test above longer exceeds shorter, which
    // makes n at least 2 and the division by n - 1 below valid.
    const std::size_t n = (longer + shorter - 1) / shorter;
    std::vector<resample::Rect> out;
    out.reserve(n);
    for (std::size_t m = 0; m < n; ++m) {
        // Multiplying before dividing puts the last square exactly at the far end. 3440x1440 gives
        // n = 3 and offsets 0, 1000 and 2000, neighbours overlapping by 440 pixels.
        const std::size_t offset = m * (longer - shorter) / (n - 1);
        if (height < width) {
            out.push_back({offset, 0, height, height});
        } else {
            out.push_back({0, offset, width, width});
        }
    }
    return out;
}

std::uint32_t scan_period(std::size_t width, std::size_t height, bool single, bool rotations) {
    const std::size_t count = single ? 1 : squares(width, height).size();
    // A scan adds at most one turn to its upright runs, hence the factor of three: three squares
    // with rotations take 9 scans, or 3 when `single` runs them all together.
    return static_cast<std::uint32_t>(count * (rotations ? 3 : 1));
}

Plan plan(std::size_t count, std::uint64_t pass, bool single, bool rotations) {
    Plan out;
    // The number of passes in one sweep over the squares; it stays 1 when each pass runs them all.
    std::uint64_t d = 1;
    if (count <= 1 || single) {
        for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) out.squares.push_back(i);
    } else {
        out.squares.push_back(static_cast<std::size_t>(pass % count));
        d = count;
    }
    if (rotations) {
        // With a multiple of three squares the turn is shifted once a sweep, or a square would
        // always meet the same turn.
        constexpr std::uint8_t turns[] = {1, 3, 2};
        // With three squares, square 0 comes up at passes 3, 6 and 9, where pass % 3 would be 0
        // each time; adding pass / d gives 1, 2 and 0 instead. With two squares, passes 2, 4 and 6
        // already give 2, 1 and 0.
        const std::uint64_t t = d % 3 == 0 ? (pass + pass / d) % 3 : pass % 3;
        out.turn = nudenet::Rotation{turns[t]};
    }
    return out;
}

std::vector<Box> unseen_held(std::span<const Box> held, std::span<const resample::Rect> scanned, bool one_square,
                             std::span<const Detection> detections) {
    std::vector<Box> out;
    for (const Box& b : held) {
        const float cx = (b.left + b.right) * 0.5f;
        const float cy = (b.top + b.bottom) * 0.5f;
        const bool in_scan = one_square || std::ranges::any_of(scanned, [&](const resample::Rect& r) {
                                 return static_cast<float>(r.x) <= cx && cx < static_cast<float>(r.x + r.width) &&
                                        static_cast<float>(r.y) <= cy && cy < static_cast<float>(r.y + r.height);
                             });
        // A box centred outside the squares just run was not looked for, so its absence from the
        // detections proves nothing and it is not made a candidate.
        if (!in_scan) continue;
        const bool found_again = std::ranges::any_of(detections, [&](const Detection& d) {
            // The detections hold only requested parts, so when no face part is requested every
            // held box within the scan becomes a candidate.
            return is_face(d.part) && cover(Box{d.x, d.y, d.x + d.w, d.y + d.h}, b) >= 0.3f;
        });
        if (!found_again) out.push_back(b);
    }
    return out;
}

std::vector<Box> confirmed_held(std::span<const Box> candidates, std::span<const faces::FinderFace> finder) {
    std::vector<Box> out;
    for (const Box& c : candidates) {
        const float candidate_size = std::max(c.right - c.left, 1.0f) * std::max(c.bottom - c.top, 1.0f);
        const bool seen = std::ranges::any_of(finder, [&](const faces::FinderFace& f) {
            // Written as negated comparisons so that a NaN score or cover is rejected too.
            if (!(f.score >= 0.45f) || !(cover(f.box, c) >= 0.5f)) return false;
            const float ratio =
                std::max(f.box.right - f.box.left, 1.0f) * std::max(f.box.bottom - f.box.top, 1.0f) / candidate_size;
            // Cover alone would let a tiny face inside a large box confirm it. For a 100x100
            // candidate, a 20x20 face has ratio 0.04 and is refused, while a 50x50 one has 0.25
            // and still counts.
            return ratio >= 0.25f && ratio <= 4.0f;
        });
        if (seen) out.push_back(c);
    }
    return out;
}

}  // namespace vision::parts
