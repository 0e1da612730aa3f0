// UNFINISHED: placeholder bodies so the headers build; being implemented.
#include "motion/align.hpp"

namespace motion {

Followed follow(const Pyramid&, const Pyramid&, const Box&, float) { return {}; }
std::optional<Searched> search(const Level&, const Level&, const LevelRect&, std::int32_t, std::int32_t, std::int32_t) {
    return std::nullopt;
}

}  // namespace motion
