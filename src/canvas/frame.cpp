// One overlay frame of a display: the regions paired with their shapes and painted layer by
// layer, in normal mode or as the whole canvas with openings in reverse mode.
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "canvas/borders.hpp"
#include "canvas/canvas.hpp"
#include "canvas/cover.hpp"
#include "canvas/label_effects.hpp"
#include "canvas/label_layout.hpp"
#include "canvas/outline.hpp"
#include "canvas/rings.hpp"
#include "canvas/shape_fill.hpp"
#include "canvas/shaped.hpp"

namespace canvas {

void pair_regions(std::span<const Region> regions, std::span<const shape::Shaped> shaped,
                  std::vector<Pair>& pairs) {
    pairs.clear();
    std::vector<bool> used(shaped.size(), false);
    for (const Region& region : regions) {
        Pair pair{region, nullptr};
        for (std::size_t k = 0; k < shaped.size(); ++k) {
            const Region& r = shaped[k].region;
            if (used[k] || r.left != region.left || r.top != region.top || r.right != region.right ||
                r.bottom != region.bottom) {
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

// The pixels of `region` (already inside the view), row after row, into `saved`.
void save_pixels(PixelView view, Region region, std::vector<std::byte>& saved) {
    saved.clear();
    if (region.empty()) return;
    const auto n = static_cast<std::size_t>(region.right - region.left);
    const std::size_t row_bytes = n * sizeof(std::uint32_t);
    saved.resize(row_bytes * static_cast<std::size_t>(region.bottom - region.top));
    std::byte* out = saved.data();
    for (std::int32_t y = region.top; y < region.bottom; ++y, out += row_bytes) {
        std::memcpy(out, view.row(y) + region.left, row_bytes);
    }
}

// Every pixel of `region` (already inside the view) that `pairs` does not cover gets back the
// value `save_pixels` kept for it.
void restore_uncovered(PixelView view, std::span<const Pair> pairs, Region region,
                       const std::vector<std::byte>& saved) {
    if (region.empty()) return;
    const auto n = static_cast<std::size_t>(region.right - region.left);
    const auto mask = std::make_unique<bool[]>(n);
    const std::span<bool> covered(mask.get(), n);
    const std::byte* in = saved.data();
    for (std::int32_t y = region.top; y < region.bottom; ++y, in += n * sizeof(std::uint32_t)) {
        shape::covered_row(pairs, y, region.left, covered);
        std::uint32_t* row = view.row(y) + region.left;
        for (std::size_t k = 0; k < n; ++k) {
            if (!covered[k]) {
                std::memcpy(row + k, in + k * sizeof(std::uint32_t), sizeof(std::uint32_t));
            }
        }
    }
}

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
                // No label pixel may stay outside the shapes. Keying the region again would
                // also wipe the outline bands already drawn in it, around this shape and its
                // neighbours, so the pixels outside the shapes get back what they held
                // before the label instead.
                const Region under = clamp_to(p.region, width_, height_);
                if (p.shape != nullptr) save_pixels(view(), under, scratch);
                if (has_cut(p)) {
                    bar_label(*this, look, p, prev_angles);
                } else {
                    box_label(*this, look, p.region, label_box(pairs, i));
                }
                if (p.shape != nullptr) restore_uncovered(view(), pairs, under, scratch);
            }
        }
    }

    // The pairs point into this call's shapes: keep only the storage.
    pairs.clear();
    prev_angles.clear();
}

}  // namespace canvas
