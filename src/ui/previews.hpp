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

#include "settings/enums.hpp"
#include "core/error.hpp"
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

// Paints the previews again when there are none yet or the brand colour changed.
void refresh(Previews& previews, settings::Rgb brand_colour);

// The grid of style tiles; a click picks the tile's style.
void style_grid(const Previews& previews, canvas::Style& style);

}  // namespace ui::previews
