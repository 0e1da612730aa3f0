// Plain box labels in the Windows build: the lines drawn by GDI in the label font, then every
// pixel GDI changed made opaque and kept off the colour key.
#include <algorithm>
#include <cmath>
#include <vector>

#include "canvas/fonts_win.hpp"
#include "canvas/label_effects.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"

namespace canvas {

namespace {

std::int32_t to_pixel(float v) { return static_cast<std::int32_t>(std::clamp(v, -1.0e9f, 1.0e9f)); }

}  // namespace

void plain_lines(Canvas& canvas, const Layout& layout, float cx, float cy, Region clip,
                 std::uint32_t color) {
    HDC dc = static_cast<HDC>(canvas.dc());
    if (dc == nullptr || layout.lines.empty()) return;
    HFONT font = static_cast<HFONT>(segoe_font(canvas.glyph_fonts, layout.size));
    if (font == nullptr) return;

    // GDI writes its text with a zero alpha byte and blends edges into whatever lies below,
    // which can land on the key; so the text's pixels are compared before and after.
    const auto size = static_cast<float>(layout.size);
    Region area{to_pixel(cx - layout.width / 2.0f - size),
                to_pixel(cy + layout.lines.front().offset - 1.5f * size),
                to_pixel(cx + layout.width / 2.0f + size) + 1,
                to_pixel(cy + layout.lines.back().offset + 1.5f * size) + 1};
    area = clamp_to({std::max(area.left, clip.left), std::max(area.top, clip.top),
                     std::min(area.right, clip.right), std::min(area.bottom, clip.bottom)},
                    canvas.width(), canvas.height());
    if (area.empty()) return;
    const PixelView v = canvas.view();
    const auto aw = static_cast<std::size_t>(area.right - area.left);
    std::vector<std::uint32_t> before;
    before.reserve(aw * static_cast<std::size_t>(area.bottom - area.top));
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const std::uint32_t* row =
            v.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(v.stride);
        before.insert(before.end(), row + area.left, row + area.right);
    }

    HGDIOBJ previous_font = SelectObject(dc, font);
    const UINT previous_align = SetTextAlign(dc, TA_BASELINE | TA_CENTER);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, (color & 0xFFFFFFu) == 0 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    const RECT rect{clip.left, clip.top, clip.right, clip.bottom};
    for (const LayoutLine& line : layout.lines) {
        const std::wstring wide = core::widen(line.text);
        ExtTextOutW(dc, static_cast<int>(std::lround(cx)),
                    static_cast<int>(std::lround(cy + line.offset + 0.35f * size)), ETO_CLIPPED,
                    &rect, wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
    }
    SetTextAlign(dc, previous_align);
    SelectObject(dc, previous_font);
    GdiFlush();

    std::size_t k = 0;
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        std::uint32_t* row =
            v.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(v.stride);
        for (std::int32_t x = area.left; x < area.right; ++x, ++k) {
            if (row[x] == before[k]) continue;
            row[x] = opaque(row[x]);
        }
    }
}

}  // namespace canvas
