// Palette arithmetic, font installation and the theme.
#include "ui/kit/look.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "ui/kit/font_data.hpp"

namespace ui::kit {
namespace {

std::uint8_t channel(ImU32 c, int shift) { return static_cast<std::uint8_t>((c >> shift) & 0xFF); }

std::uint8_t round_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// Straight colour from premultiplied channels, rounded to nearest.
ImU32 straight(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 0) return 0;
    auto un = [a](std::uint8_t v) {
        return static_cast<std::uint8_t>(
            std::min(255u, (static_cast<unsigned>(v) * 255u + a / 2u) / a));
    };
    return IM_COL32(un(r), un(g), un(b), a);
}

struct Instance {
    Family family;
    const char* key;
    std::span<const unsigned char> (*bytes)();
    std::array<float, 4> sizes;  // 0 ends the list
};

// The sizes each family is rasterised at: the sizes the kit and the pages draw it at. Other
// sizes are drawn from the nearest one, scaled.
const std::array<Instance, 4> instances = {{
    {Family::proportional, "hanken-500", font_data::hanken_500, {12, 13, 14, 15}},
    {Family::semibold, "hanken-600", font_data::hanken_600, {14, 15, 0, 0}},
    {Family::bold, "hanken-700", font_data::hanken_700, {12, 14, 0, 0}},
    {Family::display, "rubik-800", font_data::rubik_800, {20, 22, 0, 0}},
}};

constexpr float monospace_size = 13;  // the toolkit's default font at its own size

// Latin, Greek and Cyrillic, general punctuation (the "…" of cut text), currency, letter-like
// symbols and arrows; the atlas holds what each font of these ranges has.
const ImWchar glyph_ranges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
                                0x20A0, 0x20CF, 0x2100, 0x215F, 0x2190, 0x21FF, 0x2212, 0x2212,
                                0};

float sane_density(float ppp) {
    if (!std::isfinite(ppp) || ppp <= 0) return 1;
    return std::clamp(ppp, 0.25f, 8.0f);
}

void font_name(char (&out)[40], const char* key, float size) {
    std::snprintf(out, sizeof out, "%s %g", key, static_cast<double>(size));
}

bool installed(const ImFontAtlas& atlas, float ppp) {
    int i = 0;
    char name[40];
    if (atlas.Fonts.Size == 0 || !atlas.IsBuilt()) return false;
    if (atlas.Fonts[i]->ConfigData == nullptr ||
        atlas.Fonts[i]->ConfigData->SizePixels != monospace_size * ppp)
        return false;
    ++i;
    for (const Instance& inst : instances) {
        for (const float size : inst.sizes) {
            if (size == 0) break;
            if (i >= atlas.Fonts.Size) return false;
            const ImFont* f = atlas.Fonts[i++];
            font_name(name, inst.key, size);
            if (f->ConfigData == nullptr || std::strcmp(f->ConfigData->Name, name) != 0 ||
                f->ConfigData->SizePixels != size * ppp)
                return false;
        }
    }
    return i == atlas.Fonts.Size;
}

}  // namespace

ImU32 at_alpha(ImU32 colour, float alpha) {
    // At 1 the premultiplied form is unchanged, and so is the colour it stands for.
    if (alpha >= 1) return colour;
    if (!(alpha > 0)) return 0;
    const float a = alpha;
    const std::uint8_t ca = channel(colour, IM_COL32_A_SHIFT);
    // The premultiplied form first, then every channel times a.
    auto pre = [ca](std::uint8_t v) {
        return static_cast<float>((static_cast<unsigned>(v) * ca + 127u) / 255u);
    };
    return straight(round_byte(pre(channel(colour, IM_COL32_R_SHIFT)) * a),
                    round_byte(pre(channel(colour, IM_COL32_G_SHIFT)) * a),
                    round_byte(pre(channel(colour, IM_COL32_B_SHIFT)) * a),
                    round_byte(static_cast<float>(ca) * a));
}

ImU32 tint(ImU32 colour, std::uint8_t n) {
    auto scale = [n](std::uint8_t v) {
        return static_cast<std::uint8_t>((static_cast<unsigned>(v) * n + 127u) / 255u);
    };
    return straight(scale(channel(colour, IM_COL32_R_SHIFT)), scale(channel(colour, IM_COL32_G_SHIFT)),
                    scale(channel(colour, IM_COL32_B_SHIFT)), n);
}

const char* instance_key(Family family) {
    for (const Instance& inst : instances)
        if (inst.family == family) return inst.key;
    return "";
}

float pixels_per_point() {
    if (ImGui::GetCurrentContext() == nullptr) return 1;
    return sane_density(ImGui::GetIO().DisplayFramebufferScale.x);
}

namespace {
std::atomic<std::uint64_t> generation{0};
}  // namespace

std::uint64_t fonts_generation() { return generation.load(std::memory_order_relaxed); }

void install_fonts() { install_fonts(pixels_per_point()); }

void install_fonts(float pixels_per_point) {
    generation.fetch_add(1, std::memory_order_relaxed);
    const float ppp = sane_density(pixels_per_point);
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    if (!installed(atlas, ppp)) {
        atlas.Clear();
        // The toolkit's own default font: the monospace family, and the last entry of every
        // other family's fallback list (merged into each instance, so a glyph that the
        // instance lacks comes from it).
        ImFontConfig mono;
        mono.SizePixels = monospace_size * ppp;
        mono.OversampleH = mono.OversampleV = 1;
        mono.PixelSnapH = true;
        atlas.AddFontDefault(&mono);
        for (const Instance& inst : instances) {
            for (const float size : inst.sizes) {
                if (size == 0) break;
                ImFontConfig cfg;
                cfg.FontDataOwnedByAtlas = false;  // the bytes are static data of the image
                // Horizontal oversampling places glyphs between pixels; at two pixels a point
                // and more the pixels are fine enough without it, and the atlas stays small.
                cfg.OversampleH = ppp < 2 ? 2 : 1;
                cfg.OversampleV = 1;
                font_name(cfg.Name, inst.key, size);
                const auto bytes = inst.bytes();
                atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                                           static_cast<int>(bytes.size()), size * ppp, &cfg,
                                           glyph_ranges);
                ImFontConfig fallback;
                fallback.MergeMode = true;
                fallback.SizePixels = size * ppp;
                fallback.OversampleH = fallback.OversampleV = 1;
                atlas.AddFontDefault(&fallback);
            }
        }
        atlas.Build();
    }
    // Fonts are rasterised in physical pixels and drawn in logical points.
    for (ImFont* f : atlas.Fonts) f->Scale = 1.0f / ppp;
    io.FontDefault = scaled_font(styles::body).font;
}

namespace {

ScaledFont find_font(const ImGuiIO& io, Family family, float size) {
    ImFont* best = nullptr;
    float best_size = 0;
    ImFont* fallback = io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
    const char* key = instance_key(family);
    const std::size_t key_len = std::strlen(key);
    for (ImFont* f : io.Fonts->Fonts) {
        const char* name = f->ConfigData != nullptr ? f->ConfigData->Name : "";
        // Our instances are named "<key> <size>"; any other font is the toolkit's own.
        const bool ours = (name[0] == 'h' && std::strncmp(name, "hanken-", 7) == 0) ||
                          (name[0] == 'r' && std::strncmp(name, "rubik-", 6) == 0);
        const bool match = key_len == 0 ? !ours
                                        : name[0] == key[0] && name[key_len - 1] == key[key_len - 1] &&
                                              std::memcmp(name, key, key_len) == 0 && name[key_len] == ' ';
        if (!match) continue;
        const float s = f->FontSize * f->Scale;
        // The nearest size; between two equally near, the larger (it scales down cleanly).
        if (best == nullptr || std::fabs(s - size) < std::fabs(best_size - size) ||
            (std::fabs(s - size) == std::fabs(best_size - size) && s > best_size)) {
            best = f;
            best_size = s;
        }
    }
    if (best == nullptr) best = io.FontDefault != nullptr ? io.FontDefault : fallback;
    if (best == nullptr) return {};
    return {best, best->FontSize > 0 ? size / best->FontSize : 0};
}

// The fonts of the last lookups: every text of every pass looks its font up, and the search
// compares the names of all the atlas's fonts. An entry holds while the context's font list
// and the font found are what they were.
struct FontLookup {
    std::uint64_t generation = 0;
    const ImFont* const* fonts = nullptr;
    int count = 0;
    const ImFont* fallback = nullptr;
    Family family{};
    float size = -1;
    ScaledFont found;
    float found_size = 0, found_scale = 0;
};
// Kept per thread below: in the Windows build a thread-local object's storage is freed before
// its destructor would run, so only objects without one may be thread-local.
static_assert(std::is_trivially_destructible_v<FontLookup>);

}  // namespace

ScaledFont scaled_font(FontId id) {
    const ImGuiIO& io = ImGui::GetIO();
    const float size = std::isfinite(id.size) && id.size > 0 ? id.size : 0;
    thread_local std::array<FontLookup, 32> lookups;
    const auto bits = std::bit_cast<std::uint32_t>(size);
    FontLookup& slot = lookups[(bits ^ (bits >> 13) ^ (static_cast<std::uint32_t>(id.family) * 7)) % lookups.size()];
    const ImFont* const* fonts = io.Fonts->Fonts.Data;
    const int count = io.Fonts->Fonts.Size;
    const std::uint64_t current = fonts_generation();
    if (slot.generation == current && slot.fonts == fonts && slot.count == count && slot.fallback == io.FontDefault && slot.family == id.family &&
        slot.size == size && slot.found.font != nullptr && slot.found.font->FontSize == slot.found_size &&
        slot.found.font->Scale == slot.found_scale)
        return slot.found;
    const ScaledFont found = find_font(io, id.family, size);
    if (found.font == nullptr) return found;
    slot = {current, fonts, count, io.FontDefault, id.family, size, found, found.font->FontSize, found.font->Scale};
    return found;
}

void install_theme() {
    ImGuiStyle& style = ImGui::GetStyle();
    // Dark whatever the system prefers: the toolkit's dark theme is the starting point.
    ImGui::StyleColorsDark(&style);
    auto set = [&style](ImGuiCol col, ImU32 c) { style.Colors[col] = ImGui::ColorConvertU32ToFloat4(c); };
    using namespace palette;
    set(ImGuiCol_Text, text);
    set(ImGuiCol_TextDisabled, text_secondary);
    set(ImGuiCol_WindowBg, background);
    set(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    set(ImGuiCol_PopupBg, surface);
    set(ImGuiCol_Border, hairline);
    set(ImGuiCol_BorderShadow, IM_COL32(0, 0, 0, 0));
    // Frames are the text entries (and the colour editor's fields): the darkest background.
    set(ImGuiCol_FrameBg, entry);
    set(ImGuiCol_FrameBgHovered, entry);
    set(ImGuiCol_FrameBgActive, entry);
    set(ImGuiCol_Button, idle_fill);
    set(ImGuiCol_ButtonHovered, hover_fill);
    set(ImGuiCol_ButtonActive, accent);
    set(ImGuiCol_Header, idle_fill);
    set(ImGuiCol_HeaderHovered, hover_fill);
    set(ImGuiCol_HeaderActive, accent);
    set(ImGuiCol_CheckMark, accent);
    set(ImGuiCol_SliderGrab, idle_fill);
    set(ImGuiCol_SliderGrabActive, accent);
    set(ImGuiCol_Separator, hairline);
    set(ImGuiCol_TextSelectedBg, accent);
    set(ImGuiCol_NavHighlight, theme::selection_outline);
    // The scroll handle in the widget fills, at the opacity of the pointer away from the area;
    // the page's scroll area moves them to its other two states.
    set(ImGuiCol_ScrollbarBg, at_alpha(idle_fill, theme::scroll_bg_opacity[0]));
    set(ImGuiCol_ScrollbarGrab, at_alpha(idle_fill, theme::scroll_handle_opacity[0]));
    // Hovering or dragging the handle puts the pointer over the bar: full opacity.
    set(ImGuiCol_ScrollbarGrabHovered, at_alpha(hover_fill, theme::scroll_handle_opacity[2]));
    set(ImGuiCol_ScrollbarGrabActive, at_alpha(accent, theme::scroll_handle_opacity[2]));
    set(ImGuiCol_ModalWindowDimBg, backdrop);

    style.FrameRounding = theme::widget_rounding;
    style.GrabRounding = theme::widget_rounding;
    style.FrameBorderSize = 1;
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.ChildBorderSize = 0;
    style.ItemSpacing = ImVec2(8, 8);
    style.FramePadding = ImVec2(14, 8);
    style.ScrollbarSize = theme::scroll_bar_width;
    style.ScrollbarRounding = theme::scroll_bar_width / 2;
    style.GrabMinSize = theme::scroll_handle_min;
    style.AntiAliasedLines = true;
    style.AntiAliasedFill = true;
}

}  // namespace ui::kit
