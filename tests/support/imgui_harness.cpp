// The headless context, scripted input and the test rasteriser.
#include "support/imgui_harness.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "gui/context.hpp"
#include "support/png.hpp"

namespace testing_support {

// Runs a Dear ImGui context without a window and turns its draw data into pixels on the CPU. The
// input setters write into the context's ImGuiIO, the next pass consumes that between NewFrame and
// Render, and render() hands the resulting draw data to rasterise(), which blends the triangles
// one by one in draw order. Texture ids are pointers to Texture objects the harness owns, so the
// rasteriser casts a command's id back and samples it. Apart from page(), which uses whatever
// context is current, methods that touch the toolkit make their own context current first, so
// several harnesses can coexist.
std::uint32_t Bitmap::at(int x, int y) const {
    // Both axes are tested on their own: in a bitmap 10 wide, at(10, 0) would otherwise read index
    // 10, which is pixel (0, 1).
    if (x < 0 || y < 0 || x >= width || y >= height)
        throw std::out_of_range("pixel outside the bitmap");
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

bool save_png(const Bitmap& bitmap, const std::string& dir, std::string_view name) {
    return write_png(dir, name, bitmap.width, bitmap.height, bitmap.pixels);
}

ImguiHarness::ImguiHarness(Options options, const std::function<void()>& install)
    : options_(options) {
    context_ = ImGui::CreateContext(options_.atlas);
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // The program's own configuration of the toolkit, so tests run what the window runs.
    gui::configure_context(context_);
    io.DisplaySize = ImVec2(options_.width, options_.height);
    io.DisplayFramebufferScale = ImVec2(options_.pixels_per_point, options_.pixels_per_point);
    io.DeltaTime = options_.delta_time;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // the rasteriser honours it
    // The toolkit finds an entry of KeysDown through KeyMap, so the identity lets key() index
    // KeysDown by the ImGuiKey itself.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    if (install) install();
    // Comes after `install`, so the default font is only a fallback. A shared atlas that already
    // has fonts and is built skips both steps.
    if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
    if (!io.Fonts->IsBuilt()) io.Fonts->Build();
    // The atlas as a texture of the rasteriser; any non-null id would satisfy the toolkit.
    unsigned char* rgba = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&rgba, &w, &h);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const unsigned char* p = rgba + i * 4;
        // The bytes are widened to unsigned 32 bits before the shift, so an alpha of 128 or more
        // stays clear of a sign bit. White at alpha 128 becomes 0x80FFFFFF.
        pixels[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
                    (std::uint32_t{p[1]} << 8) | p[2];
    }
    // The id points into this harness, so it is set anew even on a shared atlas that an earlier
    // harness has used.
    io.Fonts->SetTexID(add_texture(w, h, std::move(pixels)));
}

ImguiHarness::~ImguiHarness() {
    // Another harness's context stays current if it is the one in use.
    if (ImGui::GetCurrentContext() == context_) ImGui::SetCurrentContext(nullptr);
    ImGui::DestroyContext(context_);
}

ImDrawData* ImguiHarness::raw_pass(const std::function<void()>& frame) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    if (frame) frame();
    ImGui::Render();
    ImGuiIO& io = ImGui::GetIO();
    // The wheel is an amount for one pass, unlike buttons and keys, which are held states.
    io.MouseWheel = 0;
    return ImGui::GetDrawData();
}

void ImguiHarness::page(const std::function<void()>& frame) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("page", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has read both values by now; popping them here gives windows opened inside `frame` the
    // normal padding and border.
    ImGui::PopStyleVar(2);
    if (frame) frame();
    ImGui::End();
}

ImDrawData* ImguiHarness::pass(const std::function<void()>& frame) {
    return raw_pass([&] { page(frame); });
}

void ImguiHarness::set_delta_time(float seconds) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().DeltaTime = seconds;
}

void ImguiHarness::move(ImVec2 logical_point) {
    ImGui::SetCurrentContext(context_);
    // Logical points, like DisplaySize: at 2 pixels per point, (10, 10) is pixel (20, 20) of the
    // rendered bitmap.
    ImGui::GetIO().MousePos = logical_point;
}

void ImguiHarness::press(int button) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseDown[button] = true;
}

void ImguiHarness::release(int button) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseDown[button] = false;
}

void ImguiHarness::wheel(float lines) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseWheel = lines;
}

void ImguiHarness::key(ImGuiKey key, bool down) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().KeysDown[key] = down;
}

void ImguiHarness::modifiers(bool ctrl, bool shift, bool alt) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // These flags are separate from KeysDown, so key() does not change them. All three are
    // replaced at once, and a false releases that modifier.
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeyAlt = alt;
}

void ImguiHarness::text(std::string_view utf8) {
    ImGui::SetCurrentContext(context_);
    // The toolkit reads up to a NUL, which a string_view need not have; the copy supplies one.
    const std::string copy(utf8);
    ImGui::GetIO().AddInputCharactersUTF8(copy.c_str());
}

// The pass between press and release is needed because NewFrame sees just the button state at that
// moment: down and up before a single pass would cancel out. `frame` therefore runs twice, and a
// widget that acts on release answers in the second run.
void ImguiHarness::click(ImVec2 logical_point, const std::function<void()>& frame) {
    move(logical_point);
    press();
    pass(frame);
    release();
    pass(frame);
}

ImTextureID ImguiHarness::add_texture(int width, int height, std::vector<std::uint32_t> pixels) {
    // Each texture has its own allocation, so its address, which is the id, survives growth of the
    // vector. `pixels` must hold width × height values, since sample() indexes by the size alone.
    auto texture = std::make_unique<Texture>(Texture{width, height, std::move(pixels)});
    textures_.push_back(std::move(texture));
    return static_cast<ImTextureID>(textures_.back().get());
}

Bitmap ImguiHarness::render() const {
    ImGui::SetCurrentContext(context_);
    const ImDrawData* data = ImGui::GetDrawData();
    // Rounded rather than cut off: 333 points at 1.5 pixels per point are 499.5, so 500 pixels.
    const int w = static_cast<int>(std::lround(options_.width * options_.pixels_per_point));
    const int h = static_cast<int>(std::lround(options_.height * options_.pixels_per_point));
    // There is no draw data before the first pass, and the result is plain background.
    if (data == nullptr) return Bitmap{w, h, std::vector<std::uint32_t>(
                                                 static_cast<std::size_t>(w * h), options_.clear)};
    return rasterise(*data, w, h, options_.clear);
}

namespace {

struct Rgba {
    float r, g, b, a;  // 0..1, straight alpha
};

// Vertex colours are unpacked with the toolkit's own shifts because its channel order can be
// configured; texture pixels have the fixed order that sample() decodes.
Rgba unpack(ImU32 c) {
    return {static_cast<float>((c >> IM_COL32_R_SHIFT) & 0xFF) / 255.0f,
            static_cast<float>((c >> IM_COL32_G_SHIFT) & 0xFF) / 255.0f,
            static_cast<float>((c >> IM_COL32_B_SHIFT) & 0xFF) / 255.0f,
            static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f};
}

// Bilinear sample with clamped edges, as the renderer's linear sampler does.
Rgba sample(const ImguiHarness::Texture* t, float u, float v) {
    // Opaque white leaves the vertex colour unchanged when multiplied in.
    if (t == nullptr || t->width <= 0 || t->height <= 0) return {1, 1, 1, 1};
    // Texel centres lie at halves, hence the shift. In a texture 4 wide, u = 0.375 gives x = 1.0,
    // texel 1 alone; u = 0.5 gives 1.5, an even mix of texels 1 and 2.
    const float x = u * static_cast<float>(t->width) - 0.5f;
    const float y = v * static_cast<float>(t->height) - 0.5f;
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const float ax = x - fx;
    const float ay = y - fy;
    auto texel = [t](int tx, int ty) {
        tx = std::clamp(tx, 0, t->width - 1);
        ty = std::clamp(ty, 0, t->height - 1);
        const std::uint32_t p =
            t->pixels[static_cast<std::size_t>(ty) * static_cast<std::size_t>(t->width) +
                      static_cast<std::size_t>(tx)];
        return Rgba{static_cast<float>((p >> 16) & 0xFF) / 255.0f,
                    static_cast<float>((p >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(p & 0xFF) / 255.0f,
                    static_cast<float>((p >> 24) & 0xFF) / 255.0f};
    };
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const Rgba p00 = texel(ix, iy), p10 = texel(ix + 1, iy), p01 = texel(ix, iy + 1),
               p11 = texel(ix + 1, iy + 1);
    auto mix = [&](float a00, float a10, float a01, float a11) {
        return (a00 * (1 - ax) + a10 * ax) * (1 - ay) + (a01 * (1 - ax) + a11 * ax) * ay;
    };
    return {mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g),
            mix(p00.b, p10.b, p01.b, p11.b), mix(p00.a, p10.a, p01.a, p11.a)};
}

struct Vertex {
    float x, y, u, v;
    Rgba c;
};

// Twice the signed area of p, q and the point: zero on the line, and positive for (0, 4) against
// the edge (0, 0) to (4, 0).
float edge(const Vertex& p, const Vertex& q, float x, float y) {
    return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
}

// A pixel centre exactly on an edge shared by two triangles belongs to one of them only:
// to the one that runs the edge downward (or leftward when it is level).
bool owns(const Vertex& p, const Vertex& q) {
    return q.y > p.y || (q.y == p.y && q.x < p.x);
}

void triangle(Bitmap& out, std::vector<float>& rgb, Vertex a, Vertex b, Vertex c, int clip_x0,
              int clip_y0, int clip_x1, int clip_y1, const ImguiHarness::Texture* texture) {
    float area = edge(a, b, c.x, c.y);
    // Degenerate triangles would divide by zero below, and non-finite coordinates must not reach
    // the casts to int.
    if (area == 0 || !std::isfinite(area)) return;
    // Either winding is accepted; swapping two corners makes the inside the side where all three
    // edge values are positive.
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    const int x0 = std::max(clip_x0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    const int y0 = std::max(clip_y0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    const int x1 = std::min(clip_x1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y1 = std::min(clip_y1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    // Taken after the swap, since ownership depends on the direction of the edge. Two triangles of
    // a quad run their diagonal in opposite directions, so just one paints it; otherwise
    // translucent quads would blend twice there.
    const bool own0 = owns(b, c), own1 = owns(c, a), own2 = owns(a, b);
    for (int y = y0; y < y1; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        for (int x = x0; x < x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            const float e0 = edge(b, c, px, py);
            const float e1 = edge(c, a, px, py);
            const float e2 = edge(a, b, px, py);
            if (e0 < 0 || e1 < 0 || e2 < 0) continue;
            if ((e0 == 0 && !own0) || (e1 == 0 && !own1) || (e2 == 0 && !own2)) continue;
            // Each edge value is the weight of the opposite corner. For a (0, 0), b (4, 0), c (0,
            // 4) the area value is 16, and the centre (1.5, 0.5) gives 8, 6 and 2, so weights 0.5,
            // 0.375 and 0.125.
            const float w0 = e0 / area;
            const float w1 = e1 / area;
            const float w2 = e2 / area;
            const float u = w0 * a.u + w1 * b.u + w2 * c.u;
            const float v = w0 * a.v + w1 * b.v + w2 * c.v;
            const Rgba t = sample(texture, u, v);
            const float sa = (w0 * a.c.a + w1 * b.c.a + w2 * c.c.a) * t.a;
            if (sa <= 0) continue;
            const float sr = (w0 * a.c.r + w1 * b.c.r + w2 * c.c.r) * t.r;
            const float sg = (w0 * a.c.g + w1 * b.c.g + w2 * c.c.g) * t.g;
            const float sb = (w0 * a.c.b + w1 * b.c.b + w2 * c.c.b) * t.b;
            float* d = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                             static_cast<std::size_t>(x)) * 3];
            // Source-over on an opaque background, so no destination alpha is kept: 1.0 at alpha
            // 0.25 over 0.5 gives 0.625.
            d[0] = sr * sa + d[0] * (1 - sa);
            d[1] = sg * sa + d[1] * (1 - sa);
            d[2] = sb * sa + d[2] * (1 - sa);
        }
    }
}

}  // namespace

Bitmap rasterise(const ImDrawData& data, int width, int height, std::uint32_t clear) {
    Bitmap out{std::max(width, 0), std::max(height, 0), {}};
    const std::size_t n = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    const Rgba bg = unpack(IM_COL32((clear >> 16) & 0xFF, (clear >> 8) & 0xFF, clear & 0xFF, 255));
    // Blending stays in floats until the end, so stacked translucent layers do not add up rounding
    // errors.
    std::vector<float> rgb(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        rgb[i * 3] = bg.r;
        rgb[i * 3 + 1] = bg.g;
        rgb[i * 3 + 2] = bg.b;
    }
    const ImVec2 scale = data.FramebufferScale;
    const ImVec2 origin = data.DisplayPos;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            // Clip rectangles are in logical points. The low side is cut off and the high side
            // rounded up, so partly covered pixels stay in: 3 to 7 at scale 1.5 becomes 4 to 11,
            // with 11 excluded.
            const int cx0 = std::max(0, static_cast<int>((cmd.ClipRect.x - origin.x) * scale.x));
            const int cy0 = std::max(0, static_cast<int>((cmd.ClipRect.y - origin.y) * scale.y));
            const int cx1 = std::min(out.width,
                                     static_cast<int>(std::ceil((cmd.ClipRect.z - origin.x) * scale.x)));
            const int cy1 = std::min(out.height,
                                     static_cast<int>(std::ceil((cmd.ClipRect.w - origin.y) * scale.y)));
            if (cx0 >= cx1 || cy0 >= cy1) continue;
            const auto* texture = static_cast<const ImguiHarness::Texture*>(cmd.TextureId);
            // Written as a sum because ElemCount is unsigned: ElemCount - 2 would wrap round for
            // an empty command.
            for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
                Vertex v[3];
                for (int k = 0; k < 3; ++k) {
                    // Indices are relative to the command's VtxOffset, which lets one list hold
                    // more vertices than a 16-bit index can reach.
                    const ImDrawVert& s =
                        list->VtxBuffer[static_cast<int>(cmd.VtxOffset) +
                                        list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i) + k]];
                    v[k] = Vertex{(s.pos.x - origin.x) * scale.x, (s.pos.y - origin.y) * scale.y,
                                  s.uv.x, s.uv.y, unpack(s.col)};
                }
                triangle(out, rgb, v[0], v[1], v[2], cx0, cy0, cx1, cy1, texture);
            }
        }
    }
    out.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto byte = [&](int k) {
            return static_cast<std::uint32_t>(std::lround(std::clamp(rgb[i * 3 + k], 0.0f, 1.0f) * 255.0f));
        };
        out.pixels[i] = 0xFF000000u | (byte(0) << 16) | (byte(1) << 8) | byte(2);
    }
    return out;
}

}  // namespace testing_support
