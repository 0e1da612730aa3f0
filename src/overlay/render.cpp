// The changed-rectangle bookkeeping of the overlay's render, free of any window.
#include "overlay/render.hpp"

#include <utility>

#include "canvas/borders.hpp"
#include "canvas/pixels.hpp"

namespace overlay {

std::int32_t border_margin(const canvas::Look& look) {
    // The painter's own figure: a border drawn past the margin would never be copied or
    // cleared, and would later show through some other frame's rectangle.
    return canvas::border_reach(look.border, look.border_width);
}

core::Status Changes::render(canvas::Canvas& canvas, std::span<const canvas::Region> regions,
                             std::span<const shape::Shaped> shapes,
                             std::span<const std::uint8_t> frame, const canvas::Look& look,
                             Target& target) {
    const canvas::Region whole{0, 0, canvas.width(), canvas.height(), false};

    if (look.reverse) {
        // The whole canvas changes every frame; remembering regions would only repeat it.
        canvas.paint_all(regions, shapes, frame, look);
        reversed_ = true;
        dirty_.clear();
        return target.present(canvas);
    }

    const std::int32_t margin = border_margin(look);

    if (reversed_) {
        // Leaving reverse mode: the window goes from the reverse picture straight to this
        // frame's in one copy of the whole canvas, never through a cleared, uncovered one.
        canvas.fill(whole, canvas::key);
        dirty_.clear();
        if (!regions.empty()) canvas.paint_all(regions, shapes, frame, look);
        for (const canvas::Region& r : regions) {
            dirty_.push_back(canvas::grow(r, margin, canvas.width(), canvas.height()));
        }
        // A failed copy leaves the reverse picture on the window: the next frame copies the
        // whole canvas again.
        core::Status shown = target.present(canvas);
        if (shown) reversed_ = false;
        return shown;
    }

    if (regions.empty() && dirty_.empty()) return {};

    std::vector<canvas::Region> old = std::exchange(dirty_, std::move(spare_));
    dirty_.clear();
    for (const canvas::Region& r : old) canvas.fill(r, canvas::key);

    canvas.paint_all(regions, shapes, frame, look);

    dirty_.reserve(regions.size());
    for (const canvas::Region& r : regions) {
        dirty_.push_back(canvas::grow(r, margin, canvas.width(), canvas.height()));
    }

    core::Status copied = target.copy(canvas, old, dirty_);
    old.clear();
    spare_ = std::move(old);
    return copied;
}

}  // namespace overlay
