// One overlay frame of a display: the regions paired with their shapes and painted layer by
// layer, in normal mode or as the whole canvas with openings in reverse mode.
#include <utility>
#include <vector>

#include "canvas/borders.hpp"
#include "canvas/canvas.hpp"
#include "canvas/label_effects.hpp"
#include "canvas/label_layout.hpp"
#include "canvas/rings.hpp"
#include "shape/outline.hpp"
#include "shape/paint.hpp"
#include "shape/shaped.hpp"

namespace canvas {

void pair_regions(std::span<const Region> regions, std::span<const shape::Shaped> shaped,
                  std::vector<Pair>& pairs) {
    pairs.clear();
    std::vector<bool> used(shaped.size(), false);
    for (const Region& region : regions) {
        Pair pair{region, nullptr};
        for (std::size_t k = 0; k < shaped.size(); ++k) {
            const Region& r = shaped[k].region;
            if (used[k] || r.x0 != region.x0 || r.y0 != region.y0 || r.x1 != region.x1 ||
                r.y1 != region.y1) {
                continue;
            }
            used[k] = true;
            pair.shape = &shaped[k];
            break;
        }
        pairs.push_back(pair);
    }
}

namespace {

bool has_cut(const Pair& pair) { return pair.shape != nullptr && pair.shape->cut.present(); }

}  // namespace

void Canvas::key_cover(std::span<const Pair> list, Region region, bool inside) {
    shape::key_cover(view(), list, region, inside);
}

void Canvas::outline(std::span<const Pair> list, Region region, const Look& look) {
    shape::outline(view(), list, region, look);
}

void Canvas::fill_turned(Region clip, float cx, float cy, float hx, float hy, float angle,
                         std::uint32_t pixel) {
    shape::fill_turned(view(), clip, cx, cy, hx, hy, angle, pixel);
}

void Canvas::paint_all(std::span<const Region> regions, std::span<const shape::Shaped> shaped,
                       std::span<const std::uint8_t> frame, const Look& look) {
    pair_regions(regions, shaped, pairs);

    // Last frame's lists become the previous ones; swapping keeps both vectors' storage.
    std::swap(prev_angles, kept_angles);
    kept_angles.clear();
    std::swap(prev_layouts, kept_layouts);
    kept_layouts.clear();

    if (look.reverse) {
        paint({0, 0, width_, height_, false}, frame, look);
        for (const Pair& p : pairs) key_cover(pairs, p.region, true);
        for (const Pair& p : pairs) outline(pairs, p.region, look);
        if (look.ring_style != no_ring) paint_rings(*this, pairs, look);
    } else {
        // Each layer is finished for every region before the next starts, so a later region's
        // style paints over an earlier region's border.
        if (look.border != Border::None) {
            for (const Pair& p : pairs) {
                if (p.shape == nullptr) draw_border(view(), p.region, look);
            }
        }
        for (const Pair& p : pairs) paint(p.region, frame, look);
        for (const Pair& p : pairs) {
            if (p.shape == nullptr) continue;
            key_cover(pairs, p.region, false);
            outline(pairs, p.region, look);
        }
        if (!look.text.empty()) {
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const Pair& p = pairs[i];
                if (!p.region.labelled) continue;
                if (has_cut(p)) {
                    bar_label(*this, look, p, prev_angles);
                } else {
                    box_label(*this, look, p.region, label_box(pairs, i));
                }
                // No label pixel may stay outside the shapes.
                if (p.shape != nullptr) key_cover(pairs, p.region, false);
            }
        }
    }

    // The pairs point into this call's shapes: keep only the storage.
    pairs.clear();
    prev_angles.clear();
}

}  // namespace canvas
