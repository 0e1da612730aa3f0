// What a display's detector thread keeps from one scan to the next: the face reading's share
// and the parts scan's own pass counter.
#pragma once

#include <cstdint>

#include "vision/faces/memory.hpp"

namespace vision::parts {

// A fresh memory (as a new detector thread makes it) has no entries and both counters at 0.
struct Memory : faces::Memory {
    std::uint64_t pass = 0;  // scans; walks the squares and turns
};

}  // namespace vision::parts
