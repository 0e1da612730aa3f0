// The steps of a part merge that have files of their own: carrying a folded detection from the
// scanned frame to the current one (carry.cpp), matching the carried detections to the tracks
// (match.cpp) and folding duplicate tracks (fold.cpp). Internal to the tracker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "tracker/tracker.hpp"

namespace tracker::detail {

// One folded detection carried to the current frame.
struct Carried {
    std::optional<PartLook> look;
    vision::parts::Detection detection;
    Box box;
    bool mixed = false;
    bool fresh = false;        // the look is usable and was aligned to the current frame
    bool confirmed = false;
    bool shift_known = false;
    bool placed = false;
    std::uint8_t change = 0;   // 0 unchanged, 1 changed, 2 cannot tell
};

// The scan a detection is carried from: its frame, how many frames ago it was, and the search
// radius for that age.
struct CarryContext {
    const motion::Pyramid& scanned;
    const motion::Pyramid& current;
    const std::deque<FrameShifts>& ring;
    std::uint64_t scanned_frame;
    std::uint32_t n;
    float radius;
};

// Carries one folded detection to the current frame: by its look, by the global shift since
// the scanned frame or by following its picture; where none of them can tell, it stays as found
// and is not placed.
Carried carry_detection(const Folded& folded, const CarryContext& ctx);

// The track each carried detection matches, part by part in ascending part order, among the
// given tracks of the same part that it covers by more than 0.1.
std::vector<std::optional<std::size_t>> match_tracks(std::span<const Track> tracks, std::span<const Carried> carried);

// Folds same-part tracks that cover each other by 0.4 into the winner of each pair until none
// is left.
void fold_duplicates(std::vector<Track>& tracks);

}  // namespace tracker::detail
