// The canvas of the Windows build: a memory device context holding a 32-bit top-down DIB
// section whose memory the painter writes directly, and the GDI fonts of the Ascii style.
#include <algorithm>

#include "canvas/canvas.hpp"
#include "core/win.hpp"

namespace canvas {

// Owns the GDI resources behind a canvas from creation to release, and draws the Ascii characters
// through them. Creation publishes the bitmap's own memory as `bits_`, so GDI text and direct
// pixel writes land in the same rows. `draw_ascii` adds one font per cell height to `ascii_fonts`,
// and `release` deletes those fonts together with the bitmap and the context. A creation step that
// fails frees what was made before it and returns the Windows error.
core::Result<Canvas> Canvas::create(std::int32_t width, std::int32_t height) {
    if (auto size = check_size(width, height); !size) return core::fail(std::move(size.error()));
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return core::fail(core::Error::windows("CreateCompatibleDC", GetLastError()));

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bitmap == INVALID_HANDLE_VALUE || bits == nullptr) {
        // Read before the clean-up, because the delete calls can overwrite the thread's last
        // error.
        const DWORD code = GetLastError();
        if (bitmap != nullptr && bitmap != INVALID_HANDLE_VALUE) DeleteObject(bitmap);
        DeleteDC(dc);
        return core::fail(core::Error::windows("CreateDIBSection", code));
    }

    Canvas c;
    c.dc_ = dc;
    c.bitmap_ = bitmap;
    // The context's original bitmap is kept because `release` must select it back before deleting
    // this one.
    c.old_bitmap_ = SelectObject(dc, bitmap);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    c.bits_ = static_cast<std::uint32_t*>(bits);
    c.width_ = width;
    c.height_ = height;
    c.fill(Region{0, 0, width, height, false}, key);
    return c;
}

void Canvas::release() {
    if (dc_ != nullptr) {
        HDC dc = static_cast<HDC>(dc_);
        // GDI does not delete a bitmap that is still selected into a context, so the original goes
        // back in first and the context is deleted last. The handles are nulled afterwards, so a
        // second call skips this block and frees nothing twice.
        if (old_bitmap_ != nullptr) SelectObject(dc, static_cast<HGDIOBJ>(old_bitmap_));
        if (bitmap_ != nullptr) DeleteObject(static_cast<HGDIOBJ>(bitmap_));
        for (const FontEntry& f : glyph_fonts) DeleteObject(static_cast<HGDIOBJ>(f.font));
        for (const FontEntry& f : ascii_fonts) DeleteObject(static_cast<HGDIOBJ>(f.font));
        DeleteDC(dc);
    }
    dc_ = nullptr;
    bitmap_ = nullptr;
    old_bitmap_ = nullptr;
    bits_ = nullptr;
    glyph_fonts.clear();
    ascii_fonts.clear();
    glyphs.clear();
}

void Canvas::draw_ascii(std::span<const AsciiLine> lines, std::int32_t cell, Region clip) {
    HDC dc = static_cast<HDC>(dc_);
    if (dc == nullptr || lines.empty()) return;
    auto found = std::find_if(ascii_fonts.begin(), ascii_fonts.end(),
                              [&](const FontEntry& f) { return f.height == cell; });
    HFONT font = nullptr;
    if (found != ascii_fonts.end()) {
        font = static_cast<HFONT>(found->font);
    } else {
        font = CreateFontW(cell, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                           FF_MODERN | FIXED_PITCH, L"Consolas");
        // Without a font the cells keep their background: the text is decoration.
        if (font == nullptr) return;
        ascii_fonts.push_back({cell, font});
    }
    HGDIOBJ previous = SelectObject(dc, font);
    // A COLORREF has red in its low byte, so this is red 0x9c, green 0xf5, blue 0xb8, the reverse
    // of the pixel order in the bitmap, where blue is lowest.
    SetTextColor(dc, 0xb8f59c);
    const RECT rect{clip.left, clip.top, clip.right, clip.bottom};
    std::vector<INT> spacing;
    for (const AsciiLine& line : lines) {
        // One advance per UTF-16 unit forces the grid whatever the font's own widths: with a cell
        // of 16 the third character starts at `line.x` + 32.
        spacing.assign(line.chars.size(), cell);
        ExtTextOutW(dc, line.x, line.y, ETO_CLIPPED, &rect,
                    reinterpret_cast<const wchar_t*>(line.chars.data()),
                    static_cast<UINT>(line.chars.size()), spacing.data());
    }
    // Leaves the cached font unselected, so that `release` can delete it.
    SelectObject(dc, previous);
    // GDI may batch its drawing; the pixels are read and written directly after this.
    GdiFlush();
}

}  // namespace canvas
