// The style previews of the "How it looks" page: one small canvas per censor style painted
// with a fixed look by the real censor painter and read back into a toolkit texture, and the
// style grid that shows them.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <array>
#include <cstddef>
#include <string_view>

#include "canvas/canvas.hpp"
#include "core/error.hpp"
#include "settings/enums.hpp"
#include "settings/settings.hpp"

namespace ui::previews {

// A toolkit texture and whatever keeps it alive (released when the last copy goes).
struct Texture {
    ImTextureID id{};
    std::shared_ptr<void> owner;
};

// Makes a texture from `width` x `height` BGRA pixels with straight alpha, rows top to
// bottom: the window shell's in the program, a recording one in tests.
using MakeTexture =
    std::function<core::Result<Texture>(int width, int height, std::span<const std::uint32_t> bgra)>;

struct Previews {
    std::vector<Texture> textures;           // one per style in style order; empty until built
    std::optional<settings::Rgb> colour;     // the brand colour they were painted with
    bool failed = false;                     // a build failed; none is tried again
    MakeTexture make_texture;                // the window's texture maker
};

// The styles' names as the settings window shows them, in style order.
inline constexpr std::array<std::string_view, 13> style_display_names{
    "Pixelate", "Black bar", "Scanlines",    "TV static", "Hazard stripes", "Colour block", "Glitch",
    "Signal loss", "CRT",    "Thermal",      "Frosted glass", "Posterize", "ASCII",
};

// The size of every preview, in pixels.
inline constexpr int preview_width = 304;
inline constexpr int preview_height = 184;

// The synthetic picture the previews are painted over: preview_width x preview_height BGRA
// pixels (blue first), rows top to bottom, opaque.
std::vector<std::uint8_t> sample_picture();

// The paint parameters of the preview of `style` in `brand_colour`.
canvas::Look preview_look(canvas::Style style, settings::Rgb brand_colour);

// Makes the canvas a preview is painted on: canvas::Canvas::create in the program.
using MakeCanvas = std::function<core::Result<canvas::Canvas>(std::int32_t width, std::int32_t height)>;

// Paints the previews again when there are none yet or the brand colour changed. A canvas or
// texture that cannot be made is logged under "ui.previews" once and sets `failed`; the
// textures already there stay, those of the failed build are released, and no build is tried
// again.
void refresh(Previews& previews, settings::Rgb brand_colour);
void refresh(Previews& previews, settings::Rgb brand_colour, const MakeCanvas& make_canvas);

// The grid of style tiles; a click picks the tile's style.
void style_grid(const Previews& previews, canvas::Style& style);

}  // namespace ui::previews
