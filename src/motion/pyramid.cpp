// UNFINISHED: placeholder bodies so the headers build; being implemented.
#include "motion/pyramid.hpp"

namespace motion {

void Pyramid::build(std::span<const std::uint8_t>, std::size_t, std::size_t) { levels = {}; }
std::optional<Template> Pyramid::cut_template(const Box&) const { return std::nullopt; }
std::optional<LevelRect> to_level(const Box&, float, std::int32_t, std::int32_t) { return std::nullopt; }
std::optional<float> bilinear(const Level&, float, float, float) { return std::nullopt; }

}  // namespace motion
