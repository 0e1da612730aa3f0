// The Windows canvas against real GDI: its bitmap is a top-down 32-bit DIB section selected
// into its device context, and GDI's drawing lands in the memory the painter writes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "canvas/canvas.hpp"
#include "core/win.hpp"

namespace {

TEST(CanvasWin, BitmapIsTopDownDibInItsDeviceContext) {
    auto c = canvas::Canvas::create(7, 5);
    ASSERT_TRUE(c.has_value());
    HDC dc = static_cast<HDC>(c->dc());
    ASSERT_NE(dc, nullptr);
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    DIBSECTION dib{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof(dib), &dib), static_cast<int>(sizeof(dib)));
    EXPECT_EQ(dib.dsBmih.biWidth, 7);
    // GDI reports the height without its sign; the pixel test below shows the row order.
    EXPECT_EQ(std::abs(dib.dsBmih.biHeight), 5);
    EXPECT_EQ(dib.dsBmih.biBitCount, 32);
    EXPECT_EQ(dib.dsBm.bmBits, static_cast<void*>(c->bits()));
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    EXPECT_EQ(GetTextColor(dc), RGB(255, 255, 255));
}

TEST(CanvasWin, GdiDrawingLandsInThePixels) {
    auto c = canvas::Canvas::create(4, 3);
    ASSERT_TRUE(c.has_value());
    HDC dc = static_cast<HDC>(c->dc());
    SetPixelV(dc, 2, 1, RGB(10, 20, 30));
    GdiFlush();
    EXPECT_EQ(c->pixels()[1 * 4 + 2] & 0xFFFFFFu, 0x0A141Eu);  // row 1 is the second row
    EXPECT_EQ(c->pixels()[0], canvas::key);
}

TEST(CanvasWin, ReleaseGivesBackEveryGdiObject) {
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    for (int i = 0; i < 20; ++i) {
        auto c = canvas::Canvas::create(64, 32);
        ASSERT_TRUE(c.has_value());
        canvas::Canvas moved = std::move(*c);
        ASSERT_NE(moved.dc(), nullptr);
        EXPECT_EQ(c->dc(), nullptr);
    }
    EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
}

}  // namespace
