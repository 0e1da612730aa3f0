// The kit slider. One toolkit item (the slider area) takes clicks and keyboard focus; the
// knob area is a second identity that becomes active when a press that began on the knob
// turns into a drag. A press that is released without dragging is a click wherever it began,
// so clicking the knob also centres it under the pointer.
#include "ui/kit/slider.hpp"

#include "ui/kit/access.hpp"
#include "ui/kit/look.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace ui::kit {
namespace slider_math {

bool Scale::usable() const { return std::isfinite(min) && std::isfinite(max) && min < max; }

namespace {
bool log_scale(const Scale& s) { return s.logarithmic && s.min > 0.0; }
}  // namespace

double position(const Scale& s, double v) {
    if (!s.usable()) return 0.0;
    if (!(v >= s.min)) v = s.min;  // also a value that is not a number
    if (v > s.max) v = s.max;
    if (log_scale(s)) return (std::log(v) - std::log(s.min)) / (std::log(s.max) - std::log(s.min));
    return (v - s.min) / (s.max - s.min);
}

double value_at(const Scale& s, double t) {
    if (!s.usable()) return s.min;
    t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0);
    double v = log_scale(s) ? std::exp(std::log(s.min) + t * (std::log(s.max) - std::log(s.min)))
                            : s.min + t * (s.max - s.min);
    if (s.integral) v = std::round(v);
    return std::clamp(v, s.min, s.max);
}

double pointer_position(float x, float xl, float xr) {
    if (xl == xr) return x <= xl ? 0.0 : 1.0;
    const double t = (double(x) - double(xl)) / (double(xr) - double(xl));
    if (std::isnan(t)) return 0.0;
    return std::clamp(t, 0.0, 1.0);
}

double stepped(const Scale& s, double v, bool up) { return stepped_by(s, v, up ? 1 : -1); }

double stepped_by(const Scale& s, double v, int steps) {
    if (!s.usable()) return s.min;
    if (!(v >= s.min)) v = s.min;
    if (v > s.max) v = s.max;
    const double next = std::clamp(v + steps * step(s), s.min, s.max);
    return value_at(linear(s), (next - s.min) / (s.max - s.min));
}

double step(const Scale& s) { return s.integral ? 1.0 : (s.max - s.min) / 100.0; }

Scale linear(Scale s) {
    s.logarithmic = false;
    return s;
}

}  // namespace slider_math

namespace {

using slider_math::Scale;

constexpr float height = theme::interact_height;
constexpr float rail_height = theme::slider_rail_height;
constexpr float widget_rounding = theme::widget_rounding;
constexpr float knob_margin = 6.0f;  // the knob area reaches this far beyond the knob

constexpr ImU32 rail_fill = palette::idle_fill;
constexpr ImU32 filled_part = palette::accent;  // the theme's text-selection colour

struct KnobLook {
    ImU32 fill;
    ImU32 outline;
    float outline_width;
};
constexpr KnobLook idle_look{palette::idle_fill, IM_COL32(0xB4, 0xB4, 0xB4, 0xFF), 1.0f};
constexpr KnobLook hovered_look{palette::hover_fill, IM_COL32(0xF0, 0xF0, 0xF0, 0xFF), 1.5f};
constexpr KnobLook pressed_look{palette::accent, IM_COL32(0xFF, 0xFF, 0xFF, 0xFF), 2.0f};

// The drag record: where the knob drag started, where on the knob it was grabbed and the
// value at its start. The toolkit's storage holds ints and floats, so the value's 64 bits are
// kept as two ints.
struct DragRecord {
    float x;
    float grab_offset;
    double value;
};

struct RecordKeys {
    ImGuiID present, x, grab, low, high;
};

RecordKeys record_keys(ImGuiID record_id) {
    auto key = [&](int field) { return ImHashData(&field, sizeof field, record_id); };
    return {key(0), key(1), key(2), key(3), key(4)};
}

void store(ImGuiStorage& storage, ImGuiID record_id, const DragRecord& r) {
    const RecordKeys k = record_keys(record_id);
    int halves[2];
    static_assert(sizeof halves == sizeof r.value);
    std::memcpy(halves, &r.value, sizeof halves);
    storage.SetInt(k.present, 1);
    storage.SetFloat(k.x, r.x);
    storage.SetFloat(k.grab, r.grab_offset);
    storage.SetInt(k.low, halves[0]);
    storage.SetInt(k.high, halves[1]);
}

void erase(ImGuiStorage& storage, ImGuiID record_id) { storage.SetInt(record_keys(record_id).present, 0); }

std::optional<DragRecord> load(ImGuiStorage& storage, ImGuiID record_id) {
    const RecordKeys k = record_keys(record_id);
    if (storage.GetInt(k.present, 0) == 0) return std::nullopt;
    DragRecord r{storage.GetFloat(k.x), storage.GetFloat(k.grab), 0.0};
    const int halves[2] = {storage.GetInt(k.low), storage.GetInt(k.high)};
    std::memcpy(&r.value, halves, sizeof halves);
    return r;
}

// One pass of the slider over a value held as a 64-bit float. Returns the result and, when
// the value is to be written, the new value.
struct Outcome {
    Response response;
    std::optional<double> written;
};

// `stored` gives the value as the caller's kind will hold it, so that a pointer that rests on
// a value between two 32-bit floats does not report a change in every pass.
Outcome slide_pass(double value, const Scale& scale, double (*stored)(double)) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Outcome out;
    if (window->SkipItems) return out;

    const ImGuiID id = next_auto_id();
    const ImGuiID knob_id = ImHashStr("##knob", 0, id);
    const ImGuiID record_id = ImHashStr("##drag", 0, id);
    ImGuiStorage& storage = window->StateStorage;

    // 1. The rectangle, the knob and the knob area.
    const float width = ImGui::CalcItemWidth();
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect rect(pos, ImVec2(pos.x + width, pos.y + height));
    ImGui::ItemSize(rect.GetSize());
    // A stop of keyboard navigation and of Tab, like every kit control.
    const bool visible = ImGui::ItemAdd(rect, id, nullptr, ImGuiItemFlags_Inputable);
    const float r = height / 2.5f;
    const float xl = rect.Min.x + r;
    const float xr = rect.Max.x - r;
    const float mid_y = (rect.Min.y + rect.Max.y) * 0.5f;
    auto knob_x = [&](double t) { return float(double(xl) * (1.0 - t) + double(xr) * t); };
    const bool usable = scale.usable();
    const double t0 = slider_math::position(scale, value);
    const float cx = knob_x(t0);
    ImRect knob_area(ImVec2(cx - r - knob_margin, mid_y - r - knob_margin),
                     ImVec2(cx + r + knob_margin, mid_y + r + knob_margin));
    knob_area.ClipWith(window->ClipRect);
    ImRect sensed = rect;
    sensed.Add(knob_area);

    const bool enabled = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    const bool pointer_known = ImGui::IsMousePosValid();
    const ImVec2 pointer = g.IO.MousePos;
    const float threshold = g.IO.MouseDragThreshold;
    const bool knob_was_active = g.ActiveId == knob_id;
    if (knob_was_active) ImGui::KeepAliveID(knob_id);

    // Hovering, over the slider or the knob area.
    const bool hovered = ImGui::ItemHoverable(sensed, knob_was_active ? knob_id : id);
    const bool over_knob = hovered && pointer_known && knob_area.Contains(pointer);

    Response slider_r;
    slider_r.id = id;
    slider_r.min = rect.Min;
    slider_r.max = rect.Max;
    Response knob_r;
    knob_r.id = knob_id;
    knob_r.min = knob_area.Min;
    knob_r.max = knob_area.Max;

    // Presses and releases. Any press takes the slider area; it passes to the knob when a press
    // that began on the knob moves beyond the drag threshold.
    if (hovered && enabled && g.IO.MouseClicked[0] && g.ActiveId != id && !knob_was_active) {
        ImGui::SetActiveID(id, window);
        g.ActiveIdMouseButton = 0;
        ImGui::SetFocusID(id, window);
        ImGui::FocusWindow(window);
        // The pressed slider takes keyboard focus: the arrows work on it at once.
        g.NavDisableHighlight = false;
    }
    const bool dragged_far = g.IO.MouseDragMaxDistanceSqr[0] >= threshold * threshold;
    if (g.ActiveId == id && g.IO.MouseDown[0] && dragged_far && enabled) {
        const ImVec2 from = g.IO.MouseClickedPos[0];
        if (knob_area.Contains(from)) {
            ImGui::SetActiveID(knob_id, window);
            g.ActiveIdMouseButton = 0;
            knob_r.drag_started = true;
            // The drag is measured from the press, so the knob keeps the grab point under
            // the pointer from the first moved pass on.
            if (pointer_known) store(storage, record_id, {from.x, from.x - cx, value});
            else erase(storage, record_id);
        }
    }
    bool knob_drag_live = false;
    if (g.ActiveId == knob_id) {
        knob_drag_live = true;
        knob_r.dragged = g.IO.MouseDown[0];
        if (!g.IO.MouseDown[0]) {
            knob_r.drag_stopped = true;
            ImGui::ClearActiveID();
        }
    } else if (g.ActiveId == id && !g.IO.MouseDown[0]) {
        slider_r.clicked = hovered && !dragged_far;
        ImGui::ClearActiveID();
    }
    slider_r.hovered = hovered;
    knob_r.hovered = over_knob;
    // Focus counts while it is shown: the toolkit's own first-item focus of a new window is
    // hidden until the keyboard is used.
    access::take_commands(id, enabled);  // a reader's SetFocus; a slider has nothing to invoke
    slider_r.has_focus = keyboard_focus(id) && enabled;
    // Keyboard activation counts as a click at no pointer position: it changes nothing.

    std::optional<double> next;
    if (usable && knob_drag_live) {
        // 3. The knob follows the pointer minus the grab offset.
        if (const auto rec = load(storage, record_id); rec && pointer_known) {
            next = pointer.x == rec->x
                       ? rec->value
                       : slider_math::value_at(scale, slider_math::pointer_position(pointer.x - rec->grab_offset, xl, xr));
        }
    } else if (usable && slider_r.clicked && pointer_known) {
        // 4. A click puts the knob centre under the pointer.
        next = slider_math::value_at(scale, slider_math::pointer_position(pointer.x, xl, xr));
    } else if (const auto asked = access::take_request(id); usable && enabled && asked && asked->value) {
        // A reader set the value: it lands as a drag to that value would, clamped to the range.
        next = slider_math::value_at(slider_math::linear(scale), (*asked->value - scale.min) / (scale.max - scale.min));
    } else if (usable && slider_r.has_focus) {
        // 5. The focused slider takes the left and right arrows, PageUp and PageDown, Home and
        // End from focus navigation (which would move the focus or scroll the page with them).
        const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); };
        const bool right = pressed(ImGuiKey_RightArrow), left = pressed(ImGuiKey_LeftArrow);
        const bool page_up = pressed(ImGuiKey_PageUp), page_down = pressed(ImGuiKey_PageDown);
        const bool home = pressed(ImGuiKey_Home), end = pressed(ImGuiKey_End);
        if (g.NavMoveSubmitted && (g.NavMoveDir == ImGuiDir_Left || g.NavMoveDir == ImGuiDir_Right || page_up ||
                                   page_down || home || end))
            ImGui::NavMoveRequestCancel();
        if (right || left) next = slider_math::stepped(scale, value, right);
        else if (page_up || page_down)
            next = slider_math::stepped_by(scale, value, page_up ? slider_math::page_steps : -slider_math::page_steps);
        else if (home || end) next = slider_math::value_at(slider_math::linear(scale), end ? 1.0 : 0.0);
    }

    // 6. Written when different; a value that is not a number always differs.
    if (next) *next = stored(*next);
    if (next && (std::isnan(value) || *next != value)) {
        out.written = *next;
        slider_r.changed = true;
    }
    const double shown = out.written ? *out.written : value;

    // 7. Cursor.
    if (knob_r.dragged && hovered) ImGui::SetMouseCursor(cursor_grabbing);
    else if (over_knob) ImGui::SetMouseCursor(cursor_grab);

    // 8. Accessibility.
    const access::Range range{scale.min, scale.max, slider_math::step(scale),
                              slider_math::page_steps * slider_math::step(scale)};
    access::describe(id, rect.Min, rect.Max, access::Role::slider, std::string(),
                     access::State::slider(shown, range, enabled), access::events(slider_r));

    // 9. Painting at the position after this pass's change.
    if (visible) {
        ImDrawList* draw = window->DrawList;
        const double t = slider_math::position(scale, shown);
        const ImVec2 c(knob_x(t), mid_y);
        const ImRect rail(ImVec2(rect.Min.x, mid_y - rail_height * 0.5f), ImVec2(rect.Max.x, mid_y + rail_height * 0.5f));
        draw->AddRectFilled(rail.Min, rail.Max, rail_fill, widget_rounding);
        const float fill_right = ImMin(c.x + widget_rounding, rail.Max.x);
        if (fill_right > rail.Min.x) draw->AddRectFilled(rail.Min, ImVec2(fill_right, rail.Max.y), filled_part, widget_rounding);
        // A press on the knob shows the pressed look at once, before it becomes a drag.
        const bool held_on_knob = g.ActiveId == id && g.IO.MouseDown[0] && knob_area.Contains(g.IO.MouseClickedPos[0]);
        const bool pressed = knob_r.dragged || held_on_knob || slider_r.has_focus;
        const KnobLook& look = pressed ? pressed_look : hovered ? hovered_look : idle_look;
        draw->AddCircleFilled(c, r, look.fill);
        draw->AddCircle(c, r, look.outline, 0, look.outline_width);
    }

    out.response = merged(slider_r, knob_r);
    out.response.changed = slider_r.changed;
    return out;
}

double as_float(double v) { return double(float(v)); }
double as_whole(double v) { return v; }

}  // namespace

Response slider_with(float& value, float min, float max) {
    const Outcome o = slide_pass(double(value), Scale{double(min), double(max), false, false}, as_float);
    if (o.written) value = float(*o.written);
    return o.response;
}

Response slider_with(std::uint32_t& value, std::uint32_t min, std::uint32_t max, bool logarithmic) {
    const Outcome o = slide_pass(double(value), Scale{double(min), double(max), logarithmic && min != 0, true}, as_whole);
    if (o.written) value = std::uint32_t(std::clamp(*o.written, 0.0, 4294967295.0));
    return o.response;
}

Response slider_with(std::uint64_t& value, std::uint64_t min, std::uint64_t max) {
    const Outcome o = slide_pass(double(value), Scale{double(min), double(max), false, true}, as_whole);
    if (o.written) {
        // The bounds themselves are kept exactly: above 2^53 a double cannot hold them.
        const double v = *o.written;
        value = v <= double(min) ? min : v >= double(max) ? max : std::uint64_t(v);
    }
    return o.response;
}

}  // namespace ui::kit
