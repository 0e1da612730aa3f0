// Interaction results and the shared input rules of the kit's controls.
#include "ui/kit/response.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "gui/context.hpp"
#include "gui/pass.hpp"
#include "ui/kit/access.hpp"

namespace ui::kit {

Response merged(const Response& a, const Response& b) {
    Response r = a;
    r.min = ImVec2(ImMin(a.min.x, b.min.x), ImMin(a.min.y, b.min.y));
    r.max = ImVec2(ImMax(a.max.x, b.max.x), ImMax(a.max.y, b.max.y));
    r.hovered = a.hovered || b.hovered;
    r.clicked = a.clicked || b.clicked;
    r.changed = a.changed || b.changed;
    r.dragged = a.dragged || b.dragged;
    r.drag_started = a.drag_started || b.drag_started;
    r.drag_stopped = a.drag_stopped || b.drag_stopped;
    r.has_focus = a.has_focus || b.has_focus;
    return r;
}

namespace {

// The next of a count of identities the current window keeps for this pass, under two tags of
// its own: the window's storage keeps the pass the count belongs to and the count, so the count
// starts again in every pass.
ImGuiID counted_id(int pass_tag, int count_tag, ImGuiID salt) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    ImGuiStorage& storage = window->StateStorage;
    const ImGuiID pass_key = ImHashData(&pass_tag, sizeof pass_tag, window->ID);
    const ImGuiID count_key = ImHashData(&count_tag, sizeof count_tag, window->ID);
    int count = storage.GetInt(count_key, 0);
    if (storage.GetInt(pass_key, -1) != g.FrameCount) {
        storage.SetInt(pass_key, g.FrameCount);
        count = 0;
    }
    storage.SetInt(count_key, count + 1);
    return ImHashData(&count, sizeof count, salt);
}

// The key under which the current window keeps the pass in which its next control is to take
// the focus.
ImGuiID focus_next_key(ImGuiWindow* window) {
    static constexpr int tag = 0x6B697403;
    return ImHashData(&tag, sizeof tag, window->ID);
}

// The key under which the current window keeps whether that focus is to rest undrawn.
ImGuiID focus_rest_key(ImGuiWindow* window) {
    static constexpr int tag = 0x6B697406;
    return ImHashData(&tag, sizeof tag, window->ID);
}

// The controls the focus may rest on, in the order they were made, in this pass and the one
// before, for the context in which they were made.
struct Stop {
    ImGuiWindow* window = nullptr;
    ImGuiID id = 0;
};
struct Stops {
    const ImGuiContext* context = nullptr;
    int pass = -1;
    std::vector<Stop> now, before;
};
thread_local Stops stops;

// A context that ends takes its controls with it: a new one may come at the same address.
void forget_stops(ImGuiContext* context, ImGuiContextHook*) {
    if (stops.context == context) stops = Stops{};
}

Stops& stops_of_pass() {
    ImGuiContext* g = GImGui;
    if (stops.context != g) {
        stops = Stops{};
        stops.context = g;
        const bool hooked = std::any_of(g->Hooks.begin(), g->Hooks.end(),
                                        [](const ImGuiContextHook& h) { return h.Callback == &forget_stops; });
        if (!hooked) {
            ImGuiContextHook hook;
            hook.Type = ImGuiContextHookType_Shutdown;
            hook.Callback = &forget_stops;
            ImGui::AddContextHook(g, &hook);
        }
    }
    if (stops.pass != g->FrameCount) {
        stops.before.clear();
        if (stops.pass == g->FrameCount - 1) std::swap(stops.before, stops.now);
        stops.now.clear();
        stops.pass = g->FrameCount;
    }
    return stops;
}

}  // namespace

void count_stop(ImGuiID id) {
    if (id == 0 || GImGui == nullptr || GImGui->CurrentWindow == nullptr) return;
    stops_of_pass().now.push_back({GImGui->CurrentWindow, id});
}

void keep_focus() {
    ImGuiContext& g = *GImGui;
    const Stops& s = stops_of_pass();
    if (g.NavId == 0 || g.NavIdIsAlive || g.OpenPopupStack.Size > 0) return;
    const auto lost =
        std::find_if(s.before.begin(), s.before.end(), [&](const Stop& stop) { return stop.id == g.NavId; });
    if (lost == s.before.end()) return;
    ImGuiWindow* window = lost->window;
    const auto in_window = [&](const Stop& stop) { return stop.window == window; };
    const auto made = [&](ImGuiID id) {
        return std::any_of(s.now.begin(), s.now.end(), [&](const Stop& stop) { return in_window(stop) && stop.id == id; });
    };
    // A control clicked in this pass takes the focus after the toolkit has seen it made.
    if (made(g.NavId)) return;
    ImGuiID next = 0;
    for (auto it = lost; next == 0 && it != s.before.begin();) {
        --it;
        if (in_window(*it) && made(it->id)) next = it->id;
    }
    if (next == 0) {
        const auto first = std::find_if(s.now.begin(), s.now.end(), in_window);
        if (first == s.now.end()) return;
        next = first->id;
    }
    const bool hidden = g.NavDisableHighlight;
    const bool no_hover = g.NavDisableMouseHover;
    ImGui::SetFocusID(next, window);
    g.NavDisableHighlight = hidden;
    g.NavDisableMouseHover = no_hover;
    g.NavIdIsAlive = true;  // made in this pass: Tab goes on from it
    gui::focus_placed(next);
    // The next pass draws the control focused and tells readers.
    gui::repaint_after({});
}

ImGuiID next_auto_id() {
    const ImGuiID id = counted_id(0x6B697401, 0x6B697402, GImGui->CurrentWindow->IDStack.back());
    ImGui::KeepAliveID(id);
    return id;
}

ImGuiID next_text_id() {
    return counted_id(0x6B697404, 0x6B697405, ImHashStr("##kit-text", 0, GImGui->CurrentWindow->IDStack.back()));
}

void focus_next() {
    ImGuiWindow* window = GImGui->CurrentWindow;
    window->StateStorage.SetInt(focus_next_key(window), GImGui->FrameCount);
}

void rest_focus_next() {
    focus_next();
    GImGui->CurrentWindow->StateStorage.SetBool(focus_rest_key(GImGui->CurrentWindow), true);
}

void place_focus(ImGuiID id, bool shown) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    if (id == 0 || window == nullptr) return;
    const bool hidden = g.NavDisableHighlight && !shown;
    const bool no_hover = g.NavDisableMouseHover;
    if (g.NavWindow != window) ImGui::FocusWindow(window);
    ImGui::SetFocusID(id, window);
    // A focus the toolkit was about to pick by itself (a window that just appeared) gives way.
    g.NavInitRequest = false;
    g.NavInitResultId = 0;
    g.NavDisableHighlight = hidden;
    g.NavDisableMouseHover = no_hover;
    gui::focus_placed(id);
}

bool add_item(const ImVec2& min, const ImVec2& max, ImGuiID id, Sense sense) {
    if (sense == Sense::click) {
        ImGuiWindow* window = GImGui->CurrentWindow;
        const ImGuiID key = focus_next_key(window);
        if (window->StateStorage.GetInt(key, -1) == GImGui->FrameCount) {
            window->StateStorage.SetInt(key, -1);
            place_focus(id, false);
            if (bool* rest = window->StateStorage.GetBoolRef(focus_rest_key(window), false); *rest) {
                *rest = false;
                GImGui->NavDisableHighlight = true;
                gui::focus_resting(id);
            }
        }
    }
    // The toolkit's Tab stops only at items it may take input on; a kit control reached by Tab
    // is focused and not activated (see keyboard_focus). Its arrows and page keys pass over an
    // item without navigation, and its first focus of a window over one with no default focus
    // (it would take even an item without navigation).
    ImGuiItemFlags flags = ImGuiItemFlags_Inputable;
    if (sense == Sense::hover)
        flags = ImGuiItemFlags_NoNav | ImGuiItemFlags_NoTabStop | ImGuiItemFlags_NoNavDefaultFocus;
    if (sense == Sense::click_by_tab) flags |= ImGuiItemFlags_NoNav | ImGuiItemFlags_NoNavDefaultFocus;
    return ImGui::ItemAdd(ImRect(min, max), id, nullptr, flags);
}

bool keyboard_focus(ImGuiID id) {
    ImGuiContext& g = *GImGui;
    // Tab's arrival: the toolkit asks the item to start input while keeping its state, and
    // leaves the focus hidden (a text entry shows its own editing instead).
    if (g.NavActivateInputId == id && (g.NavActivateFlags & ImGuiActivateFlags_TryToPreserveState) != 0)
        g.NavDisableHighlight = false;
    return id != 0 && g.NavId == id && g.NavWindow == g.CurrentWindow && !g.NavDisableHighlight;
}

bool entered(ImGuiID id) {
    const ImGuiContext& g = *GImGui;
    return id != 0 && g.NavActivateInputId == id && g.NavActivateFlags == ImGuiActivateFlags_PreferInput;
}

Response interact(const ImVec2& min, const ImVec2& max, ImGuiID id, Sense sense) {
    ImGuiContext& g = *GImGui;
    Response r;
    r.id = id;
    r.min = min;
    r.max = max;
    const ImRect rect(min, max);
    if (sense == Sense::hover) {
        r.hovered = ImGui::ItemHoverable(rect, id);
        return r;
    }
    bool hovered = false;
    bool held = false;
    // A reader's Invoke, Toggle or Select is a click, its SetFocus the keyboard's focus.
    const bool asked = access::take_commands(id, (g.CurrentItemFlags & ImGuiItemFlags_Disabled) == 0);
    const bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
    // A press that turned into a drag is no click.
    const bool dragged_away = g.IO.MouseDragMaxDistanceSqr[0] >= g.IO.MouseDragThreshold * g.IO.MouseDragThreshold;
    r.clicked = (pressed && !(g.IO.MouseReleased[0] && dragged_away)) || entered(id) || asked;
    r.hovered = hovered;
    r.has_focus = keyboard_focus(id);
    return r;
}

}  // namespace ui::kit
