// The style previews of the "How it looks" page: one small canvas per censor style painted
// with a fixed look by the real censor painter and read back into a toolkit texture.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/error.hpp"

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
    // Filled in by the previews' own code.
};

}  // namespace ui::previews
