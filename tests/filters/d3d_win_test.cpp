// The filter shader through the system's compiler, and the renderer drawing it into a small
// texture of the test's own, read back pixel by pixel against hand-worked colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "filters/d3d_win.hpp"

namespace {

using filters::Com;
using filters::Params;

// Compiles the vertex and the pixel stage through the same helper the renderer tests rely on, so a
// shader that no longer compiles is reported here with the compiler's text.
TEST(FilterShader, BothStagesCompile) {
    struct Row {
        const char* entry;
        const char* target;
    };
    for (const Row row : {Row{"vs", "vs_4_0"}, Row{"ps", "ps_4_0"}}) {
        const auto code = filters::compile(row.entry, row.target);
        ASSERT_TRUE(code.has_value()) << row.entry << ": " << code.error().text();
        // Has to be an assertion ahead of the next line, which reads four bytes from the start.
        // Those bytes are the signature that opens a compiled shader container.
        ASSERT_GE(code->size(), 4u) << row.entry;
        EXPECT_EQ(std::string(code->begin(), code->begin() + 4), "DXBC") << row.entry;
    }
}

// Both sources are bad in different ways: one uses an undeclared name, the other is the real
// shader asked for an entry called "main". Either way the error must carry a fixed prefix, the
// result code and the compiler's messages, in that order.
TEST(FilterShader, AFailedCompileGivesTheResultAndTheCompilersMessages) {
    struct Row {
        const char* name;
        std::string source;
        const char* entry;
    };
    const Row rows[] = {
        {"unknown name", "float4 ps() : SV_Target { return nowhere; }\n", "ps"},
        {"missing entry point", std::string(filters::shader_source()), "main"},
    };
    for (const auto& row : rows) {
        const auto code = filters::compile_source(row.source, row.entry, "ps_4_0");
        ASSERT_FALSE(code.has_value()) << row.name;
        const std::string text = code.error().text();
        // A reverse search limited to position 0 can match just at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("compiling filter shader: ", 0), 0u) << row.name << ": " << text;
        // The result code's text, then the compiler's own words.
        const auto code_end = text.find(") ");
        // A failing HRESULT has its top bit set, so its eight-digit hexadecimal form starts with 8
        // or higher; the compile failures here are expected in the 0x8 range.
        ASSERT_NE(text.find("(0x8"), std::string::npos) << row.name << ": " << text;
        ASSERT_NE(code_end, std::string::npos) << row.name << ": " << text;
        // Adding 2 steps over the ") " that closes the code; the strict comparison then demands at
        // least one character of compiler output after it.
        EXPECT_GT(text.size(), code_end + 2) << row.name << ": no messages in " << text;
    }
}

// Draws `params` into a `size` by `size` texture and reads it back as BGRA bytes.
class Target {
  public:
    // Makes a drawable texture with its view, and a staging copy the processor can read. The
    // renderer is kept by reference and must outlive this object. The checks are EXPECT because an
    // ASSERT returns from the function, which a constructor does not allow.
    Target(const filters::Renderer& renderer, UINT size) : renderer_(renderer), size_(size) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = size;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        EXPECT_HRESULT_SUCCEEDED(renderer.device->CreateTexture2D(&desc, nullptr, texture_.out()));
        EXPECT_HRESULT_SUCCEEDED(renderer.device->CreateRenderTargetView(texture_.get(), nullptr, view_.out()));
        // The same description is reused so that size and format stay identical, which
        // CopyResource needs. A staging texture may not have bind flags, so the render target flag
        // is cleared first.
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        EXPECT_HRESULT_SUCCEEDED(renderer.device->CreateTexture2D(&desc, nullptr, staging_.out()));
    }

    std::vector<std::uint8_t> draw(const Params& params) {
        const auto drawn = filters::render(renderer_, view_.get(), static_cast<float>(size_),
                                           static_cast<float>(size_), params);
        EXPECT_TRUE(drawn.has_value()) << drawn.error().text();
        return read(texture_.get());
    }

    // Copies into the staging texture and maps it; with no flags given, Map waits until the copy
    // has finished. If mapping fails the caller still gets a buffer of full size, filled with
    // zeros, so indexing it stays in range.
    std::vector<std::uint8_t> read(ID3D11Resource* source) {
        renderer_.context->CopyResource(staging_.get(), source);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        std::vector<std::uint8_t> pixels(size_ * size_ * 4);
        if (FAILED(renderer_.context->Map(staging_.get(), 0, D3D11_MAP_READ, 0, &mapped))) {
            ADD_FAILURE() << "Map staging";
            return pixels;
        }
        for (UINT y = 0; y < size_; ++y) {
            // Rows in mapped memory lie RowPitch bytes apart, which can be more than the width
            // times 4. Copying row by row drops that padding: at size 8, row 2 lands at byte 64 of
            // the result.
            const auto* row = static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch;
            std::copy(row, row + size_ * 4, pixels.begin() + y * size_ * 4);
        }
        renderer_.context->Unmap(staging_.get(), 0);
        return pixels;
    }

  private:
    const filters::Renderer& renderer_;
    UINT size_;
    Com<ID3D11Texture2D> texture_;
    Com<ID3D11RenderTargetView> view_;
    Com<ID3D11Texture2D> staging_;
};

struct Rgb {
    int r, g, b;
};

// The neutral starting point: a display and a desktop of 8 by 8 at the origin, one texture pixel
// per desktop pixel, and both layer strengths left at zero. A row then sets just what it is about.
Params base() {
    Params p{};
    p.mon[2] = p.mon[3] = 8;
    p.desk[2] = p.desk[3] = 8;
    p.rb_bands = 1;
    p.pixel = 1;
    return p;
}

TEST(FilterRenderer, TheLayersComeOutAsWorkedByHand) {
    auto renderer = filters::Renderer::create();
    ASSERT_TRUE(renderer.has_value()) << renderer.error().text();
    Target target(*renderer, 8);

    struct Row {
        const char* name;
        Params params;
        int x, y;
        Rgb expected;
    };
    std::vector<Row> rows;
    // Each row starts from a fresh base(), so a change made for one cannot leak into the next.
    auto add = [&](const char* name, auto change, int x, int y, Rgb expected) {
        Params p = base();
        change(p);
        rows.push_back({name, p, x, y, expected});
    };
    const auto rainbow = [](Params& p) { p.rb_a = 1; };
    add("whole rainbow at 0 is red", rainbow, 1, 6, {255, 0, 0});
    add("whole rainbow a third on is green", [&](Params& p) { rainbow(p); p.rb_time = 1.0f / 3; }, 5, 2, {0, 255, 0});
    // The strength of a lone layer must not darken the colour: two thirds round the wheel gives
    // blue at 255, not 128.
    add("a half-strength layer keeps its full colour", [](Params& p) { p.rb_a = 0.5f; p.rb_time = 2.0f / 3; }, 0, 0, {0, 0, 255});
    // Pixel (3, 3) of a display at 146.5 lies at x + y = 300: a third of the wheel.
    add("wave with one band", [&](Params& p) {
        rainbow(p); p.rb_mode = 1; p.mon[0] = p.mon[1] = 146.5f; }, 3, 3, {0, 255, 0});
    // With two bands the same 300 px cover half as much of the wheel, a sixth instead of a third,
    // which is yellow.
    add("wave with two bands", [&](Params& p) {
        rainbow(p); p.rb_mode = 1; p.rb_bands = 2; p.mon[0] = p.mon[1] = 146.5f; }, 3, 3, {255, 255, 0});
    // The pixel's middle is (3.5, 3.5) and the centre (4, 4), so the distance is about 0.71 px. At
    // a third of the wheel per 150 px, going backwards, that is enough to add 2 of blue to the
    // red.
    add("rings around the display's centre", [&](Params& p) { rainbow(p); p.rb_mode = 2; }, 3, 3, {255, 0, 2});
    // The desktop's centre 150 px to the left of pixel (3, 3): a third of the wheel back.
    add("rings spanning the desktop", [&](Params& p) {
        rainbow(p); p.rb_mode = 2; p.rb_span = 1;
        p.desk[0] = -246.5f; p.desk[1] = -96.5f; p.desk[2] = p.desk[3] = 200; }, 3, 3, {0, 0, 255});
    // Same desktop values as the row before, but without rb_span they must have no effect, so the
    // result equals the plain display rings.
    add("rings spanning off use the display", [&](Params& p) {
        rainbow(p); p.rb_mode = 2;
        p.desk[0] = -246.5f; p.desk[1] = -96.5f; p.desk[2] = p.desk[3] = 200; }, 3, 3, {255, 0, 2});
    const auto swirl = [](Params& p) {
        p.swirl_a = 1; p.arms = 1; p.c1[0] = 1; p.c2[2] = 1; };  // arms red, gaps blue
    // y grows downwards, so pixel (4, 7) lies at (0.5, 3.5) from the centre. The sine of its angle
    // is about 0.99, well inside the arm; pixel (4, 0) mirrors it to -0.99, inside the gap.
    add("swirl arm below the centre", swirl, 4, 7, {255, 0, 0});
    add("swirl gap above the centre", swirl, 4, 0, {0, 0, 255});
    add("swirl stripes move with its time", [&](Params& p) {
        swirl(p); p.swirl_time = 3.14159265f; }, 4, 7, {0, 0, 255});
    // Pixel (3, 3) of a display at 0.5 of width 7 is its exact centre.
    add("the swirl's centre takes the arm colour", [&](Params& p) {
        swirl(p); p.arms = 12; p.mon[0] = p.mon[1] = 0.5f; p.mon[2] = p.mon[3] = 7; }, 3, 3, {255, 0, 0});
    // Both swirl colours are blue here, so arm or gap makes no difference and the row tests the
    // blend alone: half red and half blue, 127.5 each, rounded to 128.
    add("a half swirl over the rainbow", [&](Params& p) {
        rainbow(p); p.swirl_a = 0.5f; p.c1[2] = p.c2[2] = 1; }, 2, 2, {128, 0, 128});
    add("nothing on is black", [](Params&) {}, 5, 5, {0, 0, 0});

    for (const auto& row : rows) {
        const auto pixels = target.draw(row.params);
        // The buffer has four bytes per pixel in the order blue, green, red, alpha, hence the
        // reversed indices below. Pixel (5, 2) starts at byte (2 * 8 + 5) * 4 = 84.
        const std::uint8_t* px = &pixels[(row.y * 8 + row.x) * 4];
        EXPECT_NEAR(px[2], row.expected.r, 3) << row.name;
        EXPECT_NEAR(px[1], row.expected.g, 3) << row.name;
        EXPECT_NEAR(px[0], row.expected.b, 3) << row.name;
        EXPECT_EQ(px[3], 255) << row.name << ": the output is opaque";
    }
}

// The swirl worked out on the processor straight from its description, with the library's
// own angle and sine, over a whole frame: every quadrant, the arms, the twist and the centre.
TEST(FilterRenderer, TheSwirlMatchesItsDescriptionOverAWholeFrame) {
    auto renderer = filters::Renderer::create();
    ASSERT_TRUE(renderer.has_value()) << renderer.error().text();
    constexpr int size = 24;
    Target target(*renderer, size);

    Params p{};
    p.mon[0] = -40;  // a display left of another, at half resolution
    p.mon[1] = 10;
    p.mon[2] = 2 * size;
    p.mon[3] = 2 * size;
    // Each texture pixel stands for 2 desktop pixels, so 24 of them cover the display's width of
    // 48. The middle of the first one is at -40 + 0.5 * 2 = -39.
    p.pixel = 2;
    p.desk[0] = -40;
    p.desk[1] = 10;
    // The desktop is twice as wide as the display, which puts its centre at x = 8, the display's
    // right edge. The spanning row would fail if the display's centre at x = -16 were used.
    p.desk[2] = 4 * size;
    p.desk[3] = 2 * size;
    p.c1[0] = 1.0f;
    p.c1[1] = 0.8f;
    p.c2[2] = 1.0f;
    p.c2[1] = 0.2f;
    p.rb_bands = 1;

    struct Row {
        const char* name;
        float arms, twist, time, swirl_a, span;
    };
    const Row rows[] = {
        {"five arms, twisted", 5, 2.0f, 1.3f, 1.0f, 0},
        {"sixty-four arms, twisted back", 64, -30.0f, -6000.0f, 1.0f, 0},
        {"one arm over the whole desktop", 1, 0.5f, 0.25f, 1.0f, 1},
    };
    // The usual smoothstep: 0 below e0, 1 above e1 and a soft curve between. For edges -0.25 and
    // 0.25, an input of 0.125 gives t = 0.75 and a result of about 0.84.
    const auto smooth = [](float e0, float e1, float x) {
        const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
    };
    for (const auto& row : rows) {
        p.arms = row.arms;
        p.twist = row.twist;
        p.swirl_time = row.time;
        p.swirl_a = row.swirl_a;
        p.span = row.span;
        const auto pixels = target.draw(p);
        const float* area = row.span > 0.5f ? p.desk : p.mon;
        int worst = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const float dx = p.mon[0] + (x + 0.5f) * p.pixel - (area[0] + area[2] / 2);
                const float dy = p.mon[1] + (y + 0.5f) * p.pixel - (area[1] + area[3] / 2);
                // The distance is divided by half the diagonal of the area, so r is 0 at the
                // centre and 1 at a corner whatever the area's size.
                const float r = std::hypot(dx, dy) / (std::hypot(area[2], area[3]) / 2);
                const float v = std::sin(p.arms * std::atan2(dy, dx) + p.twist * r - p.swirl_time);
                const float mix = smooth(-0.25f, 0.25f, v);
                // Fades to the arm colour within the inner 5 percent of the radius. At the centre
                // itself the angle is undefined, and this term hides that.
                const float fade = 1 - smooth(0, 0.05f, r);
                for (int c = 0; c < 3; ++c) {
                    float col = p.c2[c] + (p.c1[c] - p.c2[c]) * mix;
                    col += (p.c1[c] - col) * fade;
                    const int expected = static_cast<int>(std::lround(col * 255));
                    const int got = pixels[(y * size + x) * 4 + (2 - c)];
                    // Just the largest deviation is kept, so a wrong formula yields one failure
                    // per row and not one for each of 1728 channel values.
                    worst = std::max(worst, std::abs(got - expected));
                }
            }
        }
        // A pixel on the edge of an arm may fall either side by a rounding.
        EXPECT_LE(worst, 4) << row.name;
    }
}

}  // namespace
