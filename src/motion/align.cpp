// UNFINISHED: placeholder bodies so the headers build; being implemented.
#include "motion/align.hpp"

namespace motion {

std::optional<Aligned> align(const Template&, const Pyramid&, const Sim&, float, float, float) { return std::nullopt; }
std::optional<Capped> capped_search(std::span<const Sample>, Point, const Level&, float, const Sim&, std::ptrdiff_t,
                                    std::ptrdiff_t) {
    return std::nullopt;
}
Quality quality(std::span<const Sample>, Point, const Level&, const Sim&, float) { return {}; }
std::optional<Sim> fit(const Template&, const Pyramid&, const Sim&, std::size_t, float, FitMode) { return std::nullopt; }

}  // namespace motion
