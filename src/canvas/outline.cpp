// Outline: coverage mask of the working box, a separable square dilation, and the band between
// them painted once or, for GlitchFrame, three times with offsets.
#include "canvas/outline.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/borders.hpp"
#include "canvas/cover.hpp"
#include "canvas/styles.hpp"

namespace shape {

namespace {

// Grows every run of set cells of `in` (n cells, `step` apart) by `e` cells on both sides.
void dilate_line(const bool* in, bool* out, std::int32_t n, std::ptrdiff_t step, std::int32_t e) {
    // Distance from each cell to the nearest set cell on its left, then on its right.
    std::int32_t last = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        if (in[i * step]) last = i;
        out[i * step] = last >= 0 && i - last <= e;
    }
    last = -1;
    for (std::int32_t i = n - 1; i >= 0; --i) {
        if (in[i * step]) last = i;
        if (last >= 0 && last - i <= e) out[i * step] = true;
    }
}

struct Painter {
    canvas::Border kind;
    std::uint32_t solid;  // Solid, GlitchFrame and Rainbow: one colour for the whole call

    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        switch (kind) {
            case canvas::Border::Hazard: return canvas::hazard_stripe(x, y);
            case canvas::Border::TornPaper: return canvas::paper_pixel(x, y);
            default: return solid;
        }
    }
};

}  // namespace

void outline(canvas::PixelView view, std::span<const canvas::Pair> pairs, canvas::Region region,
             const canvas::Look& look) {
    const canvas::Border kind = look.border;
    if (kind == canvas::Border::None || kind > canvas::Border::GlitchFrame) return;
    const std::int32_t b = canvas::border_pixels(look.border_width);
    const canvas::Region box = canvas::grow(region, b + 10, view.width, view.height);
    if (box.empty()) return;
    const std::int32_t bw = box.right - box.left;
    const std::int32_t bh = box.bottom - box.top;
    const auto cells = static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh);

    const auto mask = std::make_unique<bool[]>(cells);
    for (std::int32_t j = 0; j < bh; ++j) {
        covered_row(pairs, box.top + j, box.left,
                    std::span<bool>(mask.get() + static_cast<std::size_t>(j) * bw,
                                    static_cast<std::size_t>(bw)));
    }

    std::int32_t e = b;
    Painter painter{kind, canvas::opaque(look.border_color)};
    if (kind == canvas::Border::Hazard) e = std::max(2 * b, 6);
    if (kind == canvas::Border::TornPaper) e = b + 3;
    if (kind == canvas::Border::Rainbow) {
        painter.solid = canvas::opaque(canvas::hue_rgb(static_cast<float>((look.ms / 12) % 360)));
    }

    // Square dilation by e, a row pass then a column pass; the band is what it adds.
    const auto across = std::make_unique<bool[]>(cells);
    const auto band = std::make_unique<bool[]>(cells);
    for (std::int32_t j = 0; j < bh; ++j) {
        const std::size_t o = static_cast<std::size_t>(j) * bw;
        dilate_line(mask.get() + o, across.get() + o, bw, 1, e);
    }
    for (std::int32_t i = 0; i < bw; ++i) {
        dilate_line(across.get() + i, band.get() + i, bh, bw, e);
    }
    for (std::size_t k = 0; k < cells; ++k) band[k] = band[k] && !mask[k];

    auto draw = [&](std::int32_t dx, std::int32_t dy, const Painter& paint) {
        for (std::int32_t j = 0; j < bh; ++j) {
            const std::int32_t tj = j + dy;
            if (tj < 0 || tj >= bh) continue;
            const std::int32_t ty = box.top + tj;
            std::uint32_t* row = view.row(ty);
            for (std::int32_t i = 0; i < bw; ++i) {
                if (!band[static_cast<std::size_t>(j) * bw + i]) continue;
                const std::int32_t ti = i + dx;
                if (ti < 0 || ti >= bw) continue;
                if (mask[static_cast<std::size_t>(tj) * bw + ti]) continue;
                const std::int32_t tx = box.left + ti;
                row[tx] = paint.at(tx, ty);
            }
        }
    };

    if (kind == canvas::Border::GlitchFrame) {
        // The two ghost copies jump every 130 ms, in a direction picked by bit 15 of each hash.
        const std::uint32_t t = (look.ms / 130) * 7;
        const std::int32_t g = std::min(b / 2, 8);
        std::int32_t off[4];
        for (std::uint32_t k = 1; k <= 4; ++k) {
            const std::uint32_t h = canvas::mix32(t + k);
            const std::int32_t o = g + 2 + static_cast<std::int32_t>(h % 3);
            off[k - 1] = (h & 0x8000u) != 0 ? -o : o;
        }
        draw(off[0], off[1], Painter{kind, canvas::ghost_cyan});
        draw(off[2], off[3], Painter{kind, canvas::ghost_pink});
    }
    draw(0, 0, painter);
}

}  // namespace shape
