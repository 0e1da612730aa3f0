// Every pointer shape a pass may ask for has the system cursor meant for it.
#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/cursor.hpp"

namespace {

using gui::SystemCursor;

// Checks the shape-to-cursor mapping row by row. Besides the toolkit's own shapes, the table holds
// the two added ones, grab and grabbing, which borrow the hand and move cursors.
TEST(Cursor, EveryShapeHasItsSystemCursor) {
    struct Case {
        int shape;
        SystemCursor want;
    };
    // The last two rows lie outside the known shapes: one past cursor_grabbing, and -7, below
    // ImGuiMouseCursor_None at -1. Both must fall back to the arrow.
    const Case cases[] = {
        {ImGuiMouseCursor_None, SystemCursor::hidden},
        {ImGuiMouseCursor_Arrow, SystemCursor::arrow},
        {ImGuiMouseCursor_TextInput, SystemCursor::text},
        {ImGuiMouseCursor_ResizeAll, SystemCursor::move},
        {ImGuiMouseCursor_ResizeNS, SystemCursor::resize_ns},
        {ImGuiMouseCursor_ResizeEW, SystemCursor::resize_ew},
        {ImGuiMouseCursor_ResizeNESW, SystemCursor::resize_nesw},
        {ImGuiMouseCursor_ResizeNWSE, SystemCursor::resize_nwse},
        {ImGuiMouseCursor_Hand, SystemCursor::hand},
        {ImGuiMouseCursor_NotAllowed, SystemCursor::not_allowed},
        {gui::cursor_grab, SystemCursor::hand},
        {gui::cursor_grabbing, SystemCursor::move},
        {gui::cursor_grabbing + 1, SystemCursor::arrow},
        {-7, SystemCursor::arrow},
    };
    // The streamed shape tells which row failed, and the later rows still run.
    for (const Case& c : cases) EXPECT_EQ(c.want, gui::system_cursor(c.shape)) << c.shape;
}

}  // namespace
