// The toolkit context's shared configuration.
#include "gui/context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

namespace gui {

namespace {

// The toolkit starts a Tab from the first control whenever no control is active, which is
// right for its text entries (active while focused) but sends every Tab from a focused button
// back to the top. The Tab continues from the focused control while that control was on the
// last pass and its focus is shown (or it is active, as an entry being edited is, or the
// program placed it there); from a control that is gone it starts again from the first.
struct Tabbing {
    bool focus_alive = false;  // the focused control was made in the last pass
    ImGuiID placed = 0;        // the focus the program placed last
    ImGuiID resting = 0;       // a focus placed undrawn that the next Tab draws where it is
};

// Escape with no control active and no popup open is the program's to handle: the toolkit's own
// cancel would take the focus out of the page's scroll area (or drop it), where no reader
// finds it and the next Tab starts at the title bar. The press reaches the toolkit as a key
// already held, so its cancel does not run; the key itself is still seen pressed.
void hold_escape(ImGuiContext& g) {
    ImGuiIO& io = g.IO;
    const int escape = io.KeyMap[ImGuiKey_Escape];
    if (escape < 0 || escape >= IM_ARRAYSIZE(io.KeysDown) || !io.KeysDown[escape]) return;
    if (g.ActiveId != 0 || g.OpenPopupStack.Size > 0 || g.NavLayer != ImGuiNavLayer_Main) return;
    float& held = io.NavInputsDownDuration[ImGuiNavInput_Cancel];
    if (held < 0) held = 0;
}

void before_pass(ImGuiContext* context, ImGuiContextHook* hook) {
    auto* tabbing = static_cast<Tabbing*>(hook->UserData);
    tabbing->focus_alive = context->NavIdIsAlive;
    if (context->NavId != tabbing->resting || !context->NavDisableHighlight) tabbing->resting = 0;
    hold_escape(*context);
}

void after_new_frame(ImGuiContext* context, ImGuiContextHook* hook) {
    ImGuiContext& g = *context;
    if (!g.NavMoveSubmitted || (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) == 0 || g.NavTabbingDir < 0) return;
    auto* tabbing = static_cast<Tabbing*>(hook->UserData);
    if (tabbing->resting != 0 && g.NavId == tabbing->resting && tabbing->focus_alive) {
        ImGui::NavMoveRequestCancel();
        g.NavDisableHighlight = false;
        tabbing->placed = std::exchange(tabbing->resting, 0);
        return;
    }
    const bool from_focus = g.NavId != 0 && tabbing->focus_alive &&
                            (!g.NavDisableHighlight || g.ActiveId == g.NavId || g.NavId == tabbing->placed);
    g.NavTabbingDir = from_focus ? +1 : 0;
}

void shutdown(ImGuiContext*, ImGuiContextHook* hook) { delete static_cast<Tabbing*>(hook->UserData); }

Tabbing* tabbing_of_current() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return nullptr;
    for (ImGuiContextHook& hook : g->Hooks)
        if (hook.Callback == &before_pass) return static_cast<Tabbing*>(hook.UserData);
    return nullptr;
}

}  // namespace

void focus_placed(unsigned int id) {
    if (Tabbing* tabbing = tabbing_of_current()) {
        tabbing->placed = id;
        tabbing->resting = 0;
    }
}

void focus_resting(unsigned int id) {
    if (Tabbing* tabbing = tabbing_of_current()) {
        tabbing->placed = 0;
        tabbing->resting = id;
    }
}

void configure_context(ImGuiContext* context) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NoMouseCursorChange;
    auto* tabbing = new Tabbing;
    for (const auto& [type, callback] : {std::pair{ImGuiContextHookType_NewFramePre, &before_pass},
                                         std::pair{ImGuiContextHookType_NewFramePost, &after_new_frame},
                                         std::pair{ImGuiContextHookType_Shutdown, &shutdown}}) {
        ImGuiContextHook hook;
        hook.Type = type;
        hook.Callback = callback;
        hook.UserData = tabbing;
        ImGui::AddContextHook(context, &hook);
    }
    ImGui::SetCurrentContext(previous);
}

}  // namespace gui
