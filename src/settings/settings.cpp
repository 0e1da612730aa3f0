// Repair of a profile's numbers and texts, and the rotation of label texts.
#include "settings/settings.hpp"

#include <algorithm>
#include <cmath>

#include "core/strings.hpp"

namespace settings {
namespace {

// Non-finite becomes `repair`, anything else is clamped.
void fix(float& value, float low, float high, float repair) {
    value = std::isfinite(value) ? std::clamp(value, low, high) : repair;
}

void fix_texts(std::vector<std::string>& texts) {
    if (texts.size() > max_texts) texts.resize(max_texts);
    for (auto& text : texts) {
        // Characters, not bytes: a text of 64 two-byte characters stays whole.
        if (core::char_count(text) > max_text_chars) {
            text = std::string(core::first_chars(text, max_text_chars));
        }
    }
}

}  // namespace

void sanitize(Profile& p) {
    p.pixel_size = std::clamp<std::uint32_t>(p.pixel_size, 2, 1024);
    p.border_width = std::min<std::uint32_t>(p.border_width, 256);
    fix(p.text_scale, 0.2f, 1.0f, 1.0f);
    // The repair value of ring_scale is 1.0, not its default 2.0.
    fix(p.ring_scale, 0.1f, 10.0f, 1.0f);
    fix(p.pad, 0.0f, 2.0f, 0.2f);
    fix(p.threshold, 0.01f, 0.99f, 0.3778f);
    p.hold_ms = std::min<std::uint64_t>(p.hold_ms, 600000);
    fix_texts(p.texts);
    fix_texts(p.ring_texts);

    Filters& f = p.filters;
    fix(f.rainbow_strength, 0.0f, 1.0f, 0.5f);
    fix(f.rainbow_speed, 0.0f, 1.0f, 1.0f);
    fix(f.rainbow_bands, 1.0f, 10.0f, 2.0f);
    fix(f.swirl_opacity, 0.0f, 1.0f, 0.1f);
    fix(f.swirl_speed, 0.0f, 1.0f, 1.0f);
    f.swirl_arms = std::clamp<std::uint32_t>(f.swirl_arms, 1, 64);
    fix(f.swirl_twist, -360.0f, 360.0f, 60.0f);
}

std::string_view turn_at(const std::vector<std::string>& texts, std::uint32_t ms) {
    std::size_t count = 0;
    for (const auto& text : texts) {
        if (!core::is_blank(text) && ++count == max_texts) break;
    }
    if (count == 0) return {};
    std::size_t k = (ms / 1000) % count;
    for (const auto& text : texts) {
        if (core::is_blank(text)) continue;
        if (k-- == 0) return text;
    }
    return {};  // not reached: k is below the number of non-blank texts
}

}  // namespace settings
