// UNFINISHED: placeholder bodies so the headers build; being implemented.
#include "motion/shift.hpp"

namespace motion {

std::optional<std::size_t> Shifts::strip_of(float) const { return std::nullopt; }
std::optional<Point> Shifts::shift_at(float) const { return std::nullopt; }
Shifts strip_shift(const Pyramid&, const Pyramid&, const Shifts&) { return {}; }
RegionDiff region_diffs(const Pyramid&, const Pyramid&, const Box&, float, float) { return {}; }
std::vector<float> row_profile(const Level&, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return {}; }
std::vector<float> col_profile(const Level&, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return {}; }
std::optional<Profiles> aligned_profiles(const Level&, const Level&, std::int32_t, std::int32_t, std::int32_t,
                                         std::int32_t, std::int32_t, bool) {
    return std::nullopt;
}
std::optional<float> profile_cost(std::span<const float>, std::span<const float>, std::int32_t) { return std::nullopt; }
std::optional<std::int32_t> aligned_shift(const Level&, const Level&, std::int32_t, std::int32_t, std::int32_t,
                                          std::int32_t, std::int32_t, bool, bool, std::int32_t) {
    return std::nullopt;
}
std::optional<Band> changed_rows(const Level&, const Level&, std::int32_t, std::int32_t) { return std::nullopt; }
std::optional<float> strip_cost(const Level&, const Level&, std::int32_t, std::int32_t, const Band&, std::int32_t,
                                std::int32_t, std::int32_t, std::int32_t) {
    return std::nullopt;
}
std::optional<float> refine_shift(const Level&, const Level&, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t, bool) {
    return std::nullopt;
}

}  // namespace motion
