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

}  // namespace gui
