// Colour conversions, and the colour row: a swatch that opens the toolkit's colour editor in a
// popup. The editor works on hue, saturation and value; the row keeps the last edited colour's
// hue and saturation in the toolkit's storage under the swatch's identity, so that dragging
// through greys (where hue and saturation are lost in RGB) keeps the chosen hue.
#include "ui/kit/color.hpp"

#include "ui/kit/access.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/widgets_base.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace ui::kit {
namespace color {

Hsv to_hsv(const Rgb8& rgb) {
    Hsv out;
    ImGui::ColorConvertRGBtoHSV(float(rgb[0]) / 255.0f, float(rgb[1]) / 255.0f, float(rgb[2]) / 255.0f, out.h, out.s,
                                out.v);
    return out;
}

namespace {
std::uint8_t to_byte(float f) {
    if (!(f > 0.0f)) return 0;  // also not a number
    if (f >= 1.0f) return 255;
    return std::uint8_t(f * 255.0f + 0.5f);
}
float unit(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }
}  // namespace

std::string spoken(const Rgb8& rgb) {
    char text[64];
    std::snprintf(text, sizeof text, "#%02X%02X%02X, red %d, green %d, blue %d", rgb[0], rgb[1], rgb[2], rgb[0], rgb[1],
                  rgb[2]);
    return text;
}

Rgb8 to_rgb8(const Hsv& hsv) {
    float r = 0, g = 0, b = 0;
    // A hue of exactly 1 is the same red as 0.
    float h = unit(hsv.h);
    if (h >= 1.0f) h = 0.0f;
    ImGui::ColorConvertHSVtoRGB(h, unit(hsv.s), unit(hsv.v), r, g, b);
    return {to_byte(r), to_byte(g), to_byte(b)};
}

}  // namespace color

namespace {

// The editor's state kept by the swatch's identity: the colour last written and its hue and
// saturation, and whether the popup was open when the current press on the swatch began.
struct CacheKeys {
    ImGuiID present, rgb, h, s, open_at_press;
};

CacheKeys cache_keys(ImGuiID id) {
    auto key = [&](int field) { return ImHashData(&field, sizeof field, id); };
    return {key(0), key(1), key(2), key(3), key(4)};
}

int packed(const color::Rgb8& c) { return int(c[0]) << 16 | int(c[1]) << 8 | int(c[2]); }

// The editor's numeric entry of the red, green and blue components: three fields in one row as
// wide as the picker above them, reached by Tab and told to readers by name, each stepped by the
// arrows and typed after Enter as the toolkit's own drag fields are. A reader sets a component as
// a slider's value. `focus_first` puts the keyboard focus on the red field, drawn when `shown`
// (else as the last input left it: drawn after keys, hidden after the pointer).
// Returns whether a component changed.
bool component_fields(color::Rgb8& rgb, float width, bool focus_first, bool shown) {
    static constexpr const char* names[3] = {"Red", "Green", "Blue"};
    static constexpr const char* ids[3] = {"##red", "##green", "##blue"};
    static constexpr const char* formats[3] = {"R:%3d", "G:%3d", "B:%3d"};
    const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    const float one = std::max(1.0f, std::floor((width - 2 * spacing) / 3));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    bool changed = false;
    for (int n = 0; n < 3; ++n) {
        if (n > 0) ImGui::SameLine(0, spacing);
        ImGui::SetNextItemWidth(n < 2 ? one : width - 2 * (one + spacing));
        const ImGuiID id = ImGui::GetID(ids[n]);
        if (n == 0 && focus_first) place_focus(id, shown);
        access::take_commands(id, true);
        int value = rgb[n];
        if (const auto asked = access::take_request(id); asked && asked->value) {
            value = int(std::lround(std::clamp(*asked->value, 0.0, 255.0)));
            changed |= value != rgb[n];
        }
        changed |= ImGui::DragInt(ids[n], &value, 1.0f, 0, 255, formats[n], ImGuiSliderFlags_AlwaysClamp);
        base::state_outline(*draw);
        rgb[n] = std::uint8_t(std::clamp(value, 0, 255));
        access::describe(id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), access::Role::slider, names[n],
                         access::State::slider(rgb[n], access::Range{0, 255, 1}));
    }
    return changed;
}

}  // namespace

void Rows::color(std::string_view title, std::array<std::uint8_t, 3>& colour) {
    row_rule();
    constexpr float height = 56.0f;
    const ImVec2 min(left_, base::cursor().y);
    const float mid = min.y + height * 0.5f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const Galley name = layout(title, TextFormat{FontId{15, Family::semibold}, palette::text});
    paint(draw, ImVec2(min.x + 16.0f, mid - name.size.y * 0.5f), name);

    const ImGuiID id = next_auto_id();
    ImGui::PushID(int(id));
    ImGuiStorage& storage = ImGui::GetCurrentWindow()->StateStorage;
    const CacheKeys keys = cache_keys(id);
    // 1. The editor's form of the colour, with the cached hue and saturation when the colour
    // is the one last written.
    color::Hsv hsv = color::to_hsv(colour);
    if (storage.GetInt(keys.present, 0) != 0 && storage.GetInt(keys.rgb, -1) == packed(colour)) {
        hsv.h = storage.GetFloat(keys.h);
        hsv.s = storage.GetFloat(keys.s);
    }
    float editing[3] = {hsv.h, hsv.s, hsv.v};

    // 2. The swatch, 16 from the row's right edge.
    const ImVec2 swatch_size(theme::interact_width, theme::interact_height);
    const ImVec2 swatch_min(left_ + width_ - 16.0f - swatch_size.x, mid - swatch_size.y * 0.5f);
    ImGui::SetCursorScreenPos(swatch_min);
    constexpr ImGuiColorEditFlags swatch_flags = ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoTooltip;
    const ImVec4 shown{float(colour[0]) / 255.0f, float(colour[1]) / 255.0f, float(colour[2]) / 255.0f, 1.0f};
    // The swatch is a stop of Tab like the kit's own controls; the toolkit draws its focus in
    // the theme's selection outline, and Enter opens the editor as Space does.
    const ImGuiID swatch_id = ImGui::GetID("##swatch");
    // A reader's Invoke opens the editor as Enter does.
    const bool by_reader = access::take_commands(swatch_id, true);
    keyboard_focus(swatch_id);
    ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
    const bool by_enter = entered(swatch_id) || by_reader;
    const bool clicked = ImGui::ColorButton("##swatch", shown, swatch_flags, swatch_size) || by_enter;
    ImGui::PopItemFlag();
    base::state_outline(*draw);
    const ImRect swatch(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const ImGuiID popup_id = ImGui::GetID("##editor");
    // 3. A click toggles the popup: a click on the swatch while the popup is open closes it.
    if (ImGui::IsItemActivated() || by_enter) storage.SetBool(keys.open_at_press, ImGui::IsPopupOpen(popup_id, 0));
    if (clicked && !storage.GetBool(keys.open_at_press, false)) {
        ImGui::OpenPopupEx(popup_id);
        ImGui::SetNextWindowPos(ImVec2(swatch.Min.x, swatch.Max.y + ImGui::GetStyle().ItemSpacing.y));
    }
    access::State state = access::State::plain();
    state.value_text = color::spoken(colour);
    access::describe(ImGui::GetItemID(), swatch.Min, swatch.Max, access::Role::colour_button, std::string(title),
                     std::move(state), {.clicked = clicked});
    if (ImGui::BeginPopupEx(popup_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                          ImGuiWindowFlags_NoSavedSettings)) {
        // The square, the hue bar and the preview are the pointer's; the keyboard and readers
        // edit the components in the fields below, which take the focus as the editor opens.
        const bool opening = ImGui::IsWindowAppearing();
        ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
        ImGui::ColorPicker3("##picker", editing,
                            ImGuiColorEditFlags_InputHSV | ImGuiColorEditFlags_DisplayRGB | ImGuiColorEditFlags_NoAlpha |
                                ImGuiColorEditFlags_PickerHueBar | ImGuiColorEditFlags_NoOptions |
                                ImGuiColorEditFlags_NoInputs);
        ImGui::PopItemFlag();
        color::Rgb8 rgb = color::to_rgb8({editing[0], editing[1], editing[2]});
        if (component_fields(rgb, ImGui::GetItemRectSize().x, opening, by_reader)) {
            // Hue and saturation stay where a grey or black loses them.
            color::Hsv next = color::to_hsv(rgb);
            if (next.v <= 0.0f) next.s = editing[1];
            if (next.s <= 0.0f || next.v <= 0.0f) next.h = editing[0];
            editing[0] = next.h;
            editing[1] = next.s;
            editing[2] = next.v;
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();

    // 4. Back to 8-bit components, written in every pass; the cache follows.
    const color::Hsv edited{editing[0], editing[1], editing[2]};
    colour = color::to_rgb8(edited);
    storage.SetInt(keys.present, 1);
    storage.SetInt(keys.rgb, packed(colour));
    storage.SetFloat(keys.h, edited.h);
    storage.SetFloat(keys.s, edited.s);

    ImGui::SetCursorScreenPos(min);
    ImGui::ItemSize(ImVec2(width_, height));
}

}  // namespace ui::kit
