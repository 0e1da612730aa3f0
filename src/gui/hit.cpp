// Hit areas of the borderless window.
#include "gui/hit.hpp"

#include <algorithm>
#include <cmath>

namespace gui {

bool is_resize(Hit hit) { return hit != Hit::client && hit != Hit::caption; }

std::array<Handle, 8> resize_handles(float width, float height, float corner, float edge) {
    const float l = 0, t = 0, r = width, b = height;
    std::array<Handle, 8> handles{{
        {{l, t, l + corner, t + corner}, Hit::resize_nw},
        {{r - corner, t, r, t + corner}, Hit::resize_ne},
        {{l, b - corner, l + corner, b}, Hit::resize_sw},
        {{r - corner, b - corner, r, b}, Hit::resize_se},
        {{l + corner, t, r - corner, t + edge}, Hit::resize_n},
        {{l + corner, b - edge, r - corner, b}, Hit::resize_s},
        {{l, t + corner, l + edge, b - corner}, Hit::resize_w},
        {{r - edge, t + corner, r, b - corner}, Hit::resize_e},
    }};
    // Handles are cut to the window: a window smaller than its corners would otherwise have
    // them reach out to the left of and above it.
    for (auto& h : handles) {
        h.area.left = std::max(h.area.left, l);
        h.area.top = std::max(h.area.top, t);
        h.area.right = std::min(h.area.right, r);
        h.area.bottom = std::min(h.area.bottom, b);
    }
    return handles;
}

void HitMap::clear() { entries_.clear(); }

void HitMap::add(Area area, Hit hit) { entries_.push_back({area, hit}); }

Hit HitMap::test(float px, float py, bool maximised) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (maximised && is_resize(it->hit)) continue;
        const Area& a = it->area;
        // Half-open, so neighbouring areas never both claim the pixel on their shared edge;
        // a NaN bound fails every comparison and covers nothing.
        if (px >= a.left && px < a.right && py >= a.top && py < a.bottom) return it->hit;
    }
    return Hit::client;
}

float clamp_pixels_per_point(float pixels_per_point) {
    if (std::isnan(pixels_per_point)) return 1.0f;
    return std::clamp(pixels_per_point, 0.5f, 4.0f);
}

}  // namespace gui
