// The face reading's share of what a display's detector keeps from one scan to the next: the
// places it examined without finding a face, and the count of scans that read faces. The scan
// memory of the parts scan builds on it.
#pragma once

#include <cstdint>
#include <vector>

#include "vision/nudenet/nudenet.hpp"

namespace vision::faces {

// A candidate face box that the new-face reader examined without finding a face, with the
// number of the scan that examined it.
struct Recent {
    nudenet::Box box;
    std::uint32_t scan = 0;
};

// A fresh memory has no entries and its counter at 0.
struct Memory {
    std::vector<Recent> recent;
    std::uint32_t scan = 0;  // scans that read faces; wraps
};

}  // namespace vision::faces
