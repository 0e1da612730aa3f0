// PNG output of painted canvases, for looking at the styles by eye.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "support/png.hpp"

#include <filesystem>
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

void save_png(const canvas::Canvas& c, std::string_view name) {
    const std::filesystem::path dir = PIXELSHROUD_PNG_DIR;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    std::vector<unsigned char> rgb;
    rgb.reserve(c.pixels().size() * 3);
    for (std::size_t i = 0; i < c.pixels().size(); ++i) {
        const std::uint32_t p = c.pixels()[i];
        if (p == canvas::key) {
            const std::size_t x = i % static_cast<std::size_t>(c.width());
            const std::size_t y = i / static_cast<std::size_t>(c.width());
            const unsigned char v = ((x / 8 + y / 8) % 2) ? 200 : 120;
            rgb.insert(rgb.end(), {v, 0, v});
        } else {
            rgb.insert(rgb.end(), {static_cast<unsigned char>(p >> 16),
                                   static_cast<unsigned char>(p >> 8),
                                   static_cast<unsigned char>(p)});
        }
    }
    const std::string path = (dir / (std::string(name) + ".png")).string();
    stbi_write_png(path.c_str(), c.width(), c.height(), 3, rgb.data(), c.width() * 3);
}

void save_rgba_png(const std::vector<std::uint8_t>& rgba, int size, std::string_view name) {
    const std::filesystem::path dir = PIXELSHROUD_PNG_DIR;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const std::string path = (dir / (std::string(name) + ".png")).string();
    stbi_write_png(path.c_str(), size, size, 4, rgba.data(), size * 4);
}

}  // namespace testing_support
