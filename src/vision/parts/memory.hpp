// What a display's detector thread keeps from one scan to the next. Header only, so the face
// reading can keep its share of it without depending on the parts scan.
#pragma once

#include <cstdint>
#include <vector>

#include "vision/nudenet/nudenet.hpp"

namespace vision::parts {

// A candidate face box that the new-face reader examined without finding a face, with the
// number of the scan that examined it.
struct Recent {
    nudenet::Box box;
    std::uint32_t scan = 0;
};

// A fresh memory (as a new detector thread makes it) has no entries and both counters at 0.
struct Memory {
    std::vector<Recent> recent;
    std::uint32_t scan = 0;  // scans that read faces; wraps
    std::uint64_t pass = 0;  // scans; walks the squares and turns
};

}  // namespace vision::parts
