// The settings window's one look: palette, the alpha rule, the embedded fonts with their
// families and sizes, the toolkit theme and the text styles. Everything works on the current
// Dear ImGui context; the kit keeps no state of its own.
//
// Coordinates are logical points. The window shell states the physical pixels per logical
// point in io.DisplayFramebufferScale; fonts are rasterised at that density.
#pragma once

#include <cstdint>

#include <imgui.h>

namespace ui::kit {

// A colour as the toolkit takes it: 8-bit sRGB with straight (not premultiplied) alpha.
constexpr ImU32 rgb(std::uint32_t hex) {
    return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 0xFF);
}

namespace palette {
inline constexpr ImU32 text = rgb(0xF2F2F5);            // headlines, titles, selected segment
inline constexpr ImU32 text_secondary = rgb(0x9A9AAA);  // descriptions, paragraphs, values
inline constexpr ImU32 caption = rgb(0x8A8A9A);         // section captions, entry hints
inline constexpr ImU32 quiet = rgb(0xC4C4D0);           // links, secondary buttons, icons
inline constexpr ImU32 chevron = rgb(0x6A6A7A);         // row chevron at rest
inline constexpr ImU32 white = rgb(0xFFFFFF);           // on the accent, hovered title bar
inline constexpr ImU32 hairline = rgb(0x2A2A36);        // separators, outlines, tracks
inline constexpr ImU32 surface = rgb(0x1B1B24);         // cards, dialog, trough, chips
inline constexpr ImU32 surface_hover = rgb(0x23232E);   // hovered chips and segments
inline constexpr ImU32 segment_selected = rgb(0x2E2E3C);
inline constexpr ImU32 close_hover = rgb(0xC42B1C);
inline constexpr ImU32 background = rgb(0x111117);      // window background and clear colour
inline constexpr ImU32 entry = rgb(0x0C0C12);           // text-entry background
inline constexpr ImU32 accent_start = rgb(0xEC346E);    // the accent gradient's two ends
inline constexpr ImU32 accent_end = rgb(0x7C3AD6);
inline constexpr ImU32 accent = rgb(0xEC346E);          // the theme's single accent
inline constexpr ImU32 backdrop = IM_COL32(0, 0, 0, 170);
// The settings window's status colours.
inline constexpr ImU32 success = rgb(0x3CC97C);  // good news and success notices
inline constexpr ImU32 warning = rgb(0xF0A03C);  // warnings, problems and failure notices
// The theme's widget states, also used by the kit's own controls.
inline constexpr ImU32 idle_fill = rgb(0x2A2A36);
inline constexpr ImU32 hover_fill = rgb(0x3A3A48);
inline constexpr ImU32 hover_outline = rgb(0x444454);
}  // namespace palette

// The colour at alpha a (0..1): every channel of its premultiplied form, alpha included,
// times a, each rounded (+0.5, clamped to 0..255, truncated), returned in straight form.
// A NaN alpha counts as 0, alphas outside 0..1 are clamped.
ImU32 at_alpha(ImU32 colour, float alpha);
// The colour as a tint at alpha n of 255: each premultiplied channel scaled by n/255 with
// rounding to nearest and the alpha set to n, returned in straight form.
ImU32 tint(ImU32 colour, std::uint8_t n);

// Font families: ordered fallback lists ending in the toolkit's default font.
enum class Family : std::uint8_t { proportional, semibold, bold, display, monospace };

// A font at a size in logical points.
struct FontId {
    float size = 15;
    Family family = Family::proportional;
};

// The instance keys of the families, e.g. "hanken-600" for semibold; "" for monospace.
const char* instance_key(Family family);

// Installs the four weight instances and the families into the current context's font atlas
// and builds it at the given density (physical pixels per point, clamped to 0.25..8; a NaN or
// non-positive value counts as 1). The atlas is rebuilt only when it does not already hold
// exactly these fonts at this density; after a rebuild the renderer must upload the atlas
// texture again. The default font becomes the body style (proportional 15).
void install_fonts(float pixels_per_point);
// The same at io.DisplayFramebufferScale.x.
void install_fonts();
// Counts the calls of install_fonts: what the kit keeps from earlier passes (found fonts,
// laid-out texts) holds only while this is unchanged, since a new window's context and atlas
// may come to lie where a destroyed one lay.
std::uint64_t fonts_generation();
// Applies the kit theme and the text styles to the current context's style.
void install_theme();

// The rasterised font that serves a family at a size (the nearest size the atlas holds) and
// the factor that scales its glyphs to the wanted size. Before install_fonts, every family
// is served by the context's default font.
struct ScaledFont {
    ImFont* font = nullptr;
    float scale = 1;  // logical points per glyph unit of `font`
};
ScaledFont scaled_font(FontId id);

// Physical pixels per logical point of the current pass (1 when the shell states none).
float pixels_per_point();

// The theme's figures that the toolkit's style has no place for, used by the kit's widgets.
namespace theme {
inline constexpr float widget_rounding = 10;
inline constexpr float interact_width = 44;  // smallest interactive widget
inline constexpr float interact_height = 32;
inline constexpr float slider_rail_height = 6;
inline constexpr float animation_time = 0.2f;   // two-state controls
inline constexpr float text_cursor_width = 2;
inline constexpr ImU32 hyperlink = palette::quiet;
inline constexpr ImU32 selection_outline = palette::text;
inline constexpr float focus_outline_width = 2;  // strong enough to find on any fill
inline constexpr float scroll_fade_strength = 0.5f;
inline constexpr float scroll_fade_size = 20;
// Scroll bar opacities: pointer away from the area, over the area, over the bar or dragging.
inline constexpr float scroll_bg_opacity[3] = {0, 0.25f, 0.4f};
inline constexpr float scroll_handle_opacity[3] = {0.7f, 0.85f, 1.0f};
inline constexpr float scroll_bar_width = 6;
inline constexpr float scroll_outer_margin = 9;
inline constexpr float scroll_handle_min = 40;
}  // namespace theme

// The named text styles.
namespace styles {
inline constexpr FontId body{15, Family::proportional};
inline constexpr FontId button{14, Family::semibold};
inline constexpr FontId small{12, Family::proportional};
}  // namespace styles

}  // namespace ui::kit
