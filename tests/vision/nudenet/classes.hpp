// Class tables for the detector tests, grouped by body part as the parts scan groups them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "vision/nudenet/nudenet.hpp"

namespace testing_support {

// The body part of each class (covered and exposed classes of one part share it).
inline constexpr std::uint8_t part_of[vision::nudenet::class_count] = {
    0 /*Groin*/, 1 /*FaceFemale*/, 2 /*Buttocks*/, 3 /*Chest*/,   0 /*Groin*/,        4 /*MaleChest*/,
    5 /*Anus*/,  6 /*Feet*/,       7 /*Belly*/,    6 /*Feet*/,    8 /*Armpits*/,      8 /*Armpits*/,
    9 /*FaceMale*/, 7 /*Belly*/,   10 /*MaleGenitals*/, 5 /*Anus*/, 3 /*Chest*/,      2 /*Buttocks*/,
};

inline vision::nudenet::Classes classes_for(std::initializer_list<std::size_t> wanted, bool faces_needed) {
    vision::nudenet::Classes classes;
    for (std::size_t c : wanted) classes.wanted[c] = true;
    classes.face[1] = classes.face[12] = true;
    classes.faces_needed = faces_needed;
    for (std::size_t c = 0; c < vision::nudenet::class_count; ++c) classes.group[c] = part_of[c];
    return classes;
}

}  // namespace testing_support
