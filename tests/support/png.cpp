// The tests' one PNG writer.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "support/png.hpp"

#include <string>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace testing_support {

// Encodes pixels as PNG files with stb_image_write. write_png() checks the size, packs 0xAARRGGBB
// values into RGB bytes and reports success; the canvas save_png() goes through it once the key
// colour has been made visible, while save_rgba_png() encodes its bytes directly so that alpha
// survives. The two save functions write to PIXELSHROUD_PNG_DIR and return nothing.
bool write_png(const std::filesystem::path& dir, std::string_view name, int width, int height,
               std::span<const std::uint32_t> pixels) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return false;
    std::error_code ignored;
    // A folder that could not be created shows up below as a failed write, hence false.
    std::filesystem::create_directories(dir, ignored);
    std::vector<unsigned char> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const std::uint32_t p : pixels)
        rgb.insert(rgb.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                               static_cast<unsigned char>(p)});
    const std::string path = (dir / (std::string(name) + ".png")).string();
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

void save_png(const canvas::Canvas& c, std::string_view name) {
    std::vector<std::uint32_t> shown(c.pixels().begin(), c.pixels().end());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != canvas::key) continue;
        const std::size_t x = i % static_cast<std::size_t>(c.width());
        const std::size_t y = i / static_cast<std::size_t>(c.width());
        // Key pixels become a checkerboard of 8-pixel squares in two magentas: (3, 0) gives 0 and
        // so 120, (8, 0) gives 1 and so 200, or 0xC800C8.
        const std::uint32_t v = ((x / 8 + y / 8) % 2) ? 200 : 120;
        shown[i] = (v << 16) | v;
    }
    write_png(PIXELSHROUD_PNG_DIR, name, c.width(), c.height(), shown);
}

// The image is square, and `rgba` must hold size × size × 4 bytes, as the encoder reads that many.
void save_rgba_png(const std::vector<std::uint8_t>& rgba, int size, std::string_view name) {
    const std::filesystem::path dir = PIXELSHROUD_PNG_DIR;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const std::string path = (dir / (std::string(name) + ".png")).string();
    stbi_write_png(path.c_str(), size, size, 4, rgba.data(), size * 4);
}

}  // namespace testing_support
