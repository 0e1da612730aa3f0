// How every settings window runs the toolkit: the real window and the tests' headless context
// both set theirs up here, so a test sees the configuration the program uses.
#pragma once

struct ImGuiContext;

namespace gui {

// Sets up a newly created toolkit context for the kit's windows: no settings or log files,
// the pointer shape left to the window, keyboard navigation on, and Tab moving the focus from
// the focused control to the next one in layout order (Shift+Tab to the one before) rather
// than back to the first. Call it once, before the context's first pass.
void configure_context(ImGuiContext* context);

// The program moved the keyboard focus to the item `id` of the current context (a page that
// just opened focuses its first control): Tab goes on from it even while the focus is hidden,
// as it does from a control the user reached. The toolkit's own pick of a first item in a new
// window is not such a focus: Tab from there starts at the first control.
void focus_placed(unsigned int id);
// The program put the focus on the item `id` undrawn, as on a window that just opened: the next
// Tab draws it there instead of moving on (Shift+Tab and the arrows move from it as usual).
void focus_resting(unsigned int id);

}  // namespace gui
