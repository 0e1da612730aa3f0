// Glyph rendering in the Windows build: the label font of each pixel height, kept in the
// canvas's font list, and GDI's 8-bit gray outline of one character as its coverage mask.
#include <algorithm>
#include <cstring>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/fonts_win.hpp"
#include "core/win.hpp"

namespace canvas {

void* segoe_font(std::vector<FontEntry>& fonts, std::int32_t height) {
    auto found = std::find_if(fonts.begin(), fonts.end(),
                              [&](const FontEntry& f) { return f.height == height; });
    if (found != fonts.end()) return found->font;
    HFONT font = CreateFontW(height, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             FF_SWISS | VARIABLE_PITCH, L"Segoe UI");
    // A font that could not be made is not kept, so a later call may try again.
    if (font != nullptr) fonts.push_back({height, font});
    return font;
}

Glyph Canvas::render_glyph(std::uint32_t ch, std::int32_t height) {
    Glyph g;
    HDC dc = static_cast<HDC>(dc_);
    if (dc == nullptr) return g;
    HFONT font = static_cast<HFONT>(segoe_font(glyph_fonts, height));
    if (font == nullptr) return g;
    HGDIOBJ previous = SelectObject(dc, font);

    MAT2 identity{};
    identity.eM11.value = 1;
    identity.eM22.value = 1;
    GLYPHMETRICS metrics{};
    const DWORD size = GetGlyphOutlineW(dc, ch, GGO_GRAY8_BITMAP, &metrics, 0, nullptr, &identity);
    g.origin_x = metrics.gmptGlyphOrigin.x;
    g.origin_y = metrics.gmptGlyphOrigin.y;
    g.advance = metrics.gmCellIncX;
    if (size != 0 && size != GDI_ERROR) {
        std::vector<std::uint8_t> buffer(size, 0);
        GLYPHMETRICS again{};
        const DWORD got =
            GetGlyphOutlineW(dc, ch, GGO_GRAY8_BITMAP, &again, size, buffer.data(), &identity);
        const std::size_t w = metrics.gmBlackBoxX;
        const std::size_t h = metrics.gmBlackBoxY;
        const std::size_t pitch = (w + 3) & ~std::size_t{3};  // GDI pads rows to 4 bytes
        if (got != GDI_ERROR && w > 0 && h > 0 && buffer.size() / pitch >= h) {
            g.box_w = static_cast<std::uint32_t>(w);
            g.box_h = static_cast<std::uint32_t>(h);
            g.mask.resize(w * h);
            for (std::size_t row = 0; row < h; ++row) {
                std::memcpy(g.mask.data() + row * w, buffer.data() + row * pitch, w);
            }
        }
    }
    SelectObject(dc, previous);
    return g;
}

}  // namespace canvas
