// The thirteen censor styles: which routine paints each one, the frame check of the styles
// that read the captured frame, and the Ascii style's characters drawn through the platform.
#include "canvas/styles.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "canvas/styles_detail.hpp"

namespace canvas {

using namespace detail;

void Canvas::pixelate(Region region, std::span<const std::uint8_t> frame, std::int32_t size) {
    const Region r = clamp_to(region, width_, height_);
    if (r.empty()) return;
    if (frame.size() != pixels().size() * 4) return fill(r, opaque_black);
    pixelate_into(view(), r, frame, std::clamp(size, 1, 1 << 20));
}

void Canvas::paint(Region region, std::span<const std::uint8_t> frame, const Look& look) {
    const Region r = clamp_to(region, width_, height_);
    if (r.empty()) return;
    const PixelView v = view();
    switch (look.style) {
        case Style::Black: return fill(r, opaque_black);
        case Style::Static: return paint_static(v, r, look.ms);
        case Style::Hazard: return paint_hazard(v, r);
        case Style::BrandBlock: return fill(r, opaque(look.brand_color));
        default: break;
    }
    if (frame.size() != pixels().size() * 4) return fill(r, opaque_black);
    switch (look.style) {
        case Style::Pixelate: return pixelate_into(v, r, frame, size_in(look.pixel_size, 2, 1024));
        case Style::Scanlines: return paint_scanlines(v, r, frame, look);
        case Style::Glitch: return paint_glitch(v, r, frame, look);
        case Style::SignalLoss: return paint_signal_loss(v, r, frame, look);
        case Style::Crt: return paint_crt(v, r, frame, look);
        case Style::Thermal: return paint_thermal(v, r, frame, look);
        case Style::Frosted: return paint_frosted(v, r, frame, look, scratch);
        case Style::Posterize: return paint_posterize(v, r, frame, look);
        case Style::Ascii: {
            const std::int32_t c = size_in(look.pixel_size, 8, 160);
            const Blocks b = Blocks::create(frame, width_, height_, c, r, 0);
            fill(r, 0xFF0C0B10u);
            const std::vector<AsciiLine> lines = ascii_lines(b, r, c);
            draw_ascii(lines, c, r);
            // GDI's text leaves alpha 0 behind; painted pixels are opaque.
            for (std::int32_t y = r.top; y < r.bottom; ++y)
                for (std::uint32_t* p = v.row(y) + r.left; p != v.row(y) + r.right; ++p) *p |= 0xFF000000u;
            return;
        }
        default: return fill(r, opaque_black);  // not a style: cover rather than leave holes
    }
}

}  // namespace canvas
