// The style previews: every censor style painted by the real painter over one synthetic
// picture, read back into toolkit textures only when the brand colour changes, and the grid of
// tiles that shows them. The grid itself never paints or uploads.
#include "ui/previews.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "log/log.hpp"
#include "ui/kit/access.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/text.hpp"
#include "ui/kit/widgets_base.hpp"

namespace ui::previews {
namespace {

constexpr float tile_height = 136.0f;
constexpr float tile_gap = 10.0f;

float disc(float x, float y, float cx, float cy, float radius) {
    const float a = 1.0f - std::hypot(x - cx, y - cy) / radius;
    return std::pow(std::clamp(a, 0.0f, 1.0f), 0.8f);
}

std::uint8_t channel(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)); }

// Pixel size by style: the finer styles get smaller cells so the small picture shows them.
std::uint32_t preview_pixel_size(canvas::Style style) {
    switch (style) {
        case canvas::Style::SignalLoss: return 14;
        case canvas::Style::Frosted: return 16;
        case canvas::Style::Ascii: return 22;
        default: return 26;
    }
}

void give_up(Previews& previews, const core::Error& error) {
    logs::error("ui.previews", error);
    previews.failed = true;
}

}  // namespace

std::vector<std::uint8_t> sample_picture() {
    std::vector<std::uint8_t> bytes(std::size_t(preview_width) * preview_height * 4);
    std::size_t at = 0;
    for (int y = 0; y < preview_height; ++y) {
        for (int x = 0; x < preview_width; ++x) {
            const float u = float(x) / 303.0f;
            const float v = float(y) / 183.0f;
            const float fx = float(x);
            const float fy = float(y);
            const float dark = 70.0f * disc(fx, fy, 82.08f, 121.44f, 47.84f);
            const float light = 95.0f * disc(fx, fy, 194.56f, 77.28f, 62.56f);
            float block = 0.0f;
            if (u >= 0.52f && u < 0.74f && v >= 0.1f && v < 0.44f) block = 78.0f;
            else if (u >= 0.14f && u < 0.38f && v >= 0.52f && v < 0.92f) block = -66.0f;
            const auto lerp = [v](float top, float bottom) { return top + (bottom - top) * v; };
            const float blue = lerp(198.0f - 97.0f * u, 172.0f - 72.0f * u);
            const float green = lerp(85.0f - 36.0f * u, 135.0f - 36.0f * u);
            const float red = lerp(66.0f + 148.0f * u, 63.0f + 97.0f * u);
            const float shade = light - dark + block;
            bytes[at++] = channel(blue + shade);
            bytes[at++] = channel(green + shade);
            bytes[at++] = channel(red + shade);
            bytes[at++] = 255;
        }
    }
    return bytes;
}

canvas::Look preview_look(canvas::Style style, settings::Rgb brand_colour) {
    // No label, border or ring and no reverse: the look's defaults.
    canvas::Look look;
    look.pixel_size = preview_pixel_size(style);
    look.border_width = 1;
    look.ms = 1234;
    look.brand_color = brand_colour;
    look.border_color = {255, 255, 255};
    look.ring_color = {255, 255, 255};
    look.style = style;
    return look;
}

void refresh(Previews& previews, settings::Rgb brand_colour) {
    refresh(previews, brand_colour, [](std::int32_t w, std::int32_t h) { return canvas::Canvas::create(w, h); });
}

void refresh(Previews& previews, settings::Rgb brand_colour, const MakeCanvas& make_canvas) {
    if (previews.failed || previews.colour == brand_colour) return;
    if (!previews.make_texture) {
        // A window without a texture maker shows the placeholders; there is nothing to retry.
        previews.failed = true;
        return;
    }
    const std::vector<std::uint8_t> sample = sample_picture();
    const canvas::Region whole{{0, 0, preview_width, preview_height}, false};
    // Each picture goes to the toolkit as soon as it is painted, straight from the canvas's own
    // pixels, before the canvas is released: no copies of the pictures are made or held. When
    // a build fails, the textures made so far are released with `textures`.
    std::vector<Texture> textures;
    textures.reserve(style_display_names.size());
    for (std::size_t i = 0; i < style_display_names.size(); ++i) {
        auto made = make_canvas(preview_width, preview_height);
        if (!made) return give_up(previews, made.error());
        canvas::Canvas& c = *made;
        c.paint(whole, sample, preview_look(static_cast<canvas::Style>(i), brand_colour));
        // The canvas keeps its colour key in the alpha byte; the textures are opaque.
        for (std::uint32_t& p : c.pixels()) p |= 0xFF000000u;
        auto texture = previews.make_texture(preview_width, preview_height, c.pixels());
        if (!texture) return give_up(previews, texture.error());
        textures.push_back(std::move(*texture));
    }
    previews.textures = std::move(textures);
    previews.colour = brand_colour;
}

void style_grid(const Previews& previews, canvas::Style& style) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const float w = std::max((ImGui::GetContentRegionAvail().x - 2 * tile_gap) / 3.0f, 1.0f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(tile_gap, tile_gap));
    for (std::size_t i = 0; i < style_display_names.size(); ++i) {
        if (i % 3 != 0) ImGui::SameLine(0, tile_gap);
        const auto tile_style = static_cast<canvas::Style>(i);
        const bool selected = style == tile_style;
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + w, min.y + tile_height);
        const ImGuiID id = kit::next_auto_id();
        ImGui::ItemSize(ImVec2(w, tile_height));
        if (!kit::add_item(min, max, id, kit::Sense::click)) continue;
        const kit::Response r = kit::interact(min, max, id, kit::Sense::click);
        if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

        const ImU32 fill = r.hovered && !selected ? kit::palette::surface_hover : kit::palette::surface;
        draw->AddRectFilled(min, max, fill, 14.0f);
        if (selected)
            draw->AddRect(min, max, kit::palette::accent, 14.0f, 0, 2.0f);
        else
            draw->AddRect(min, max, kit::palette::hairline, 14.0f, 0, 1.0f);
        if (r.has_focus) kit::base::focus_outline(*draw, min, max, 14.0f);
        const ImVec2 thumb_min(min.x + 6, min.y + 6);
        const ImVec2 thumb_max(max.x - 6, min.y + 98);
        if (i < previews.textures.size())
            draw->AddImageRounded(previews.textures[i].id, thumb_min, thumb_max, ImVec2(0, 0), ImVec2(1, 1),
                                  IM_COL32_WHITE, 9.0f);
        else
            draw->AddRectFilled(thumb_min, thumb_max, kit::palette::hairline, 9.0f);
        const kit::Galley name = kit::line(style_display_names[i], kit::FontId{14, kit::Family::semibold},
                                           selected ? kit::palette::white : kit::palette::quiet, w - 20);
        kit::paint(draw, ImVec2(min.x + 10, min.y + 106), name);

        if (kit::access::recording())
            kit::access::describe(id, kit::access::Role::radio_button, "Style: " + std::string(style_display_names[i]),
                                  kit::access::State::choice(selected), r);
        if (r.clicked) style = tile_style;
    }
    ImGui::PopStyleVar();
}

}  // namespace ui::previews
