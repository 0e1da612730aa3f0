// A headless Dear ImGui context for tests: passes driven with scripted input, and a small
// software rasteriser of the draw data into a BGRA bitmap (with a PNG writer) so tests can
// check the pixels that matter. The rasteriser samples at pixel centres: its anti-aliasing
// is close to, not equal to, a GPU's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace testing_support {

// Rendered pixels, 0xAARRGGBB per pixel (blue in the lowest byte), top row first.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const;
    // The colour channels of a pixel, each 0..255.
    int red(int x, int y) const { return static_cast<int>((at(x, y) >> 16) & 0xFF); }
    int green(int x, int y) const { return static_cast<int>((at(x, y) >> 8) & 0xFF); }
    int blue(int x, int y) const { return static_cast<int>(at(x, y) & 0xFF); }
};

// Writes the bitmap as <dir>/<name>.png (opaque RGB) through support/png, creating the folder;
// returns false when the file could not be written.
bool save_png(const Bitmap& bitmap, const std::string& dir, std::string_view name);

class ImguiHarness {
public:
    struct Options {
        float width = 640;              // display size in logical points
        float height = 480;
        float pixels_per_point = 1.0f;  // physical pixels per logical point
        float delta_time = 1.0f / 60.0f;
        std::uint32_t clear = 0xFF111117;  // background of rendered bitmaps, 0xAARRGGBB
        // A font atlas the context shares instead of owning one (it must outlive the
        // harness); building fonts is the slow part of a context, so tests may keep one.
        ImFontAtlas* atlas = nullptr;
    };

    // Creates and makes current a new context. `install` runs before the font atlas is built
    // (it may add fonts and set the style); with none, the toolkit's default font is used.
    explicit ImguiHarness(Options options, const std::function<void()>& install = {});
    ImguiHarness() : ImguiHarness(Options{}) {}
    ~ImguiHarness();
    ImguiHarness(const ImguiHarness&) = delete;
    ImguiHarness& operator=(const ImguiHarness&) = delete;

    ImGuiContext* context() const { return context_; }
    const Options& options() const { return options_; }

    // One pass, NewFrame to Render. `frame` runs inside a borderless window that covers the
    // display ("page", no padding, no scroll bars); `raw_pass` runs it without that window.
    ImDrawData* pass(const std::function<void()>& frame);
    ImDrawData* raw_pass(const std::function<void()>& frame);
    // Runs `frame` inside that page window, within a pass somebody else drives.
    static void page(const std::function<void()>& frame);

    // Seconds that the next passes advance the toolkit's clock by.
    void set_delta_time(float seconds);

    // Scripted input; it takes effect in the next pass and stays until changed.
    void move(ImVec2 logical_point);
    void press(int button = 0);
    void release(int button = 0);
    void wheel(float lines);              // for the next pass only
    void key(ImGuiKey key, bool down);    // through the identity key map (KeyMap[k] == k)
    void modifiers(bool ctrl, bool shift, bool alt);
    void text(std::string_view utf8);     // characters typed before the next pass
    // press, one pass, release, one pass: a click at the point.
    void click(ImVec2 logical_point, const std::function<void()>& frame);

    // A texture the draw lists may sample (top row first, 0xAARRGGBB); the id stays valid
    // for the harness's life.
    ImTextureID add_texture(int width, int height, std::vector<std::uint32_t> pixels);

    // The last pass's draw data rasterised at the physical size (logical size × pixels per
    // point).
    Bitmap render() const;

    struct Texture {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
    };

private:
    Options options_;
    ImGuiContext* context_ = nullptr;
    std::vector<std::unique_ptr<Texture>> textures_;
};

// Rasterises draw data into a bitmap of the given physical size filled with `clear` first.
Bitmap rasterise(const ImDrawData& data, int width, int height, std::uint32_t clear);

}  // namespace testing_support
