// The painting helpers.
#include "ui/kit/paint.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include <imgui_internal.h>

#include "gui/pass.hpp"
#include "ui/kit/look.hpp"

namespace ui::kit {
namespace {

// Turns outlines and icons into draw-list geometry and moves two-state controls between their
// ends. A closed outline, such as rounded builds, goes to gradient, which colours each point by
// its place along an angle and adds a soft rim; icons are strokes on a 24-unit grid. slide judges
// from the last pass and time whether a control glides or jumps, and animate_bool then computes
// the position. Both keep their records in the current window's state storage, so a control needs
// the same id and the same window in each pass.
constexpr float deg = std::numbers::pi_v<float> / 180.0f;

bool finite(ImVec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Ids of the values kept under one control's id: each value gets its own storage slot.
// A cheap mix rather than the toolkit's hash: this runs for every two-state control per pass.
ImGuiID slot(ImGuiID id, std::uint32_t salt) {
    // Each step is reversible, so two salts under one id never share a slot, and neither do two
    // ids under one salt.
    std::uint32_t h = (id ^ salt) * 0x9E3779B1u;
    h ^= h >> 15;
    return h * 0x85EBCA77u;
}

// 64-bit values in the storage's 32-bit slots.
void store_u64(ImGuiStorage& s, ImGuiID id, std::uint32_t salt, std::uint64_t v) {
    s.SetInt(slot(id, salt), static_cast<int>(static_cast<std::uint32_t>(v)));
    // The high half takes the next salt, so a 64-bit record needs two consecutive salts free in
    // the enum below.
    s.SetInt(slot(id, salt + 1), static_cast<int>(static_cast<std::uint32_t>(v >> 32)));
}
std::uint64_t load_u64(const ImGuiStorage& s, ImGuiID id, std::uint32_t salt) {
    // A slot never written reads as 0, so an absent record loads as 0; callers check a separate
    // "present" slot to tell the two apart.
    const auto lo = static_cast<std::uint32_t>(s.GetInt(slot(id, salt)));
    const auto hi = static_cast<std::uint32_t>(s.GetInt(slot(id, salt + 1)));
    return (std::uint64_t{hi} << 32) | lo;
}
// Times keep all 64 bits because a float is too coarse for them: after a day (86,400 s) its steps
// are about 0.008 s, half a frame at 60 Hz.
void store_f64(ImGuiStorage& s, ImGuiID id, std::uint32_t salt, double v) {
    store_u64(s, id, salt, std::bit_cast<std::uint64_t>(v));
}
double load_f64(const ImGuiStorage& s, ImGuiID id, std::uint32_t salt) {
    return std::bit_cast<double>(load_u64(s, id, salt));
}

// Salts of the records kept under a control's id.
enum : std::uint32_t {
    slide_present = 0x51DE0000,
    slide_pass = 0x51DE0001,   // two slots
    slide_time = 0x51DE0003,   // two slots
    anim_present = 0xA41B0000,
    anim_on = 0xA41B0001,
    anim_progress = 0xA41B0002,
    anim_time = 0xA41B0003,    // two slots
};

ImU32 accent_at(float t, float alpha) {
    auto mix = [t](int shift) {
        const float a = static_cast<float>((palette::accent_start >> shift) & 0xFF);
        const float b = static_cast<float>((palette::accent_end >> shift) & 0xFF);
        return static_cast<unsigned>(std::clamp(a * (1 - t) + b * t + 0.5f, 0.0f, 255.0f));
    };
    return at_alpha(IM_COL32(mix(IM_COL32_R_SHIFT), mix(IM_COL32_G_SHIFT), mix(IM_COL32_B_SHIFT), 255), alpha);
}

// Anything but linear is cubic-out, fast at first and slow at the end: x = 0.5 gives 1 − 0.125 =
// 0.875.
float ease(Easing e, float x) {
    if (e == Easing::linear) return x;
    const float r = 1 - x;
    return 1 - r * r * r;
}

}  // namespace

// Walks the corners clockwise on screen from the top right, nine points each. The result has 36
// points even at radius 0, where each corner's nine coincide.
std::vector<ImVec2> rounded(ImVec2 min, ImVec2 max, float radius) {
    // The radius is limited to half the shorter side so that corners cannot overlap: 16 on a 100 ×
    // 20 box becomes 10, a pill. The test below also turns a NaN or negative radius into 0.
    float r = std::min({radius, (max.x - min.x) / 2, (max.y - min.y) / 2});
    if (!(r > 0)) r = 0;
    const ImVec2 centres[4] = {{max.x - r, min.y + r}, {max.x - r, max.y - r}, {min.x + r, max.y - r},
                               {min.x + r, min.y + r}};
    // The corners' angles are −90°, 0°, 90° and 180° plus 11.25° × i: one table of the nine
    // angles' cosines and sines, turned by a quarter for each next corner.
    static const auto unit = [] {
        std::array<ImVec2, 9> u{};
        for (int i = 0; i <= 8; ++i) {
            const float a = (-90.0f + 11.25f * static_cast<float>(i)) * deg;
            u[static_cast<std::size_t>(i)] = ImVec2(std::cos(a), std::sin(a));
        }
        return u;
    }();
    std::vector<ImVec2> points;
    points.reserve(36);
    for (int c = 0; c < 4; ++c) {
        for (const ImVec2& u : unit) {
            // Turning (x, y) by 90° with y down gives (−y, x).
            ImVec2 d = u;
            for (int k = 0; k < c; ++k) d = ImVec2(-d.y, d.x);
            points.emplace_back(centres[c].x + r * d.x, centres[c].y + r * d.y);
        }
    }
    return points;
}

// Draws a fan around the points' average, so the outline must be closed and convex, or at least
// visible from that centre throughout. The angle is in degrees: at 0 the accent runs from bottom
// to top, at 90 from left to right.
void gradient(ImDrawList* painter, const std::vector<ImVec2>& points, float angle, float alpha) {
    const std::size_t n = points.size();
    if (painter == nullptr || n < 3 || !std::isfinite(angle)) return;
    // 16-bit indices reach 65,535 vertices per mesh.
    if (2 * n + 1 > 65535) return;
    // One non-finite point would spoil the centre and the colour range of the whole mesh, so
    // nothing is drawn then.
    if (!std::all_of(points.begin(), points.end(), finite)) return;
    const float a = angle * deg;
    const float sn = std::sin(a);
    const float cs = std::cos(a);
    auto project = [&](ImVec2 p) { return p.x * sn - p.y * cs; };
    float lo = project(points[0]);
    float hi = lo;
    ImVec2 c(0, 0);
    for (const ImVec2& p : points) {
        lo = std::min(lo, project(p));
        hi = std::max(hi, project(p));
        c.x += p.x;
        c.y += p.y;
    }
    c.x /= static_cast<float>(n);
    c.y /= static_cast<float>(n);
    // The floor of one point avoids dividing by zero when all points project to the same value.
    const float span = std::max(hi - lo, 1.0f);
    auto colour = [&](ImVec2 q) { return accent_at(std::clamp((project(q) - lo) / span, 0.0f, 1.0f), alpha); };
    // The rim is one physical pixel wide, which is 0.5 points at a density of 2.
    const float pixel = 1.0f / pixels_per_point();
    const ImVec2 uv = painter->_Data->TexUvWhitePixel;
    const int vn = static_cast<int>(n);
    // Three triangles per edge, and one centre plus two rings of vertices; the writes below must
    // fill exactly this. 36 points take 324 indices and 73 vertices.
    painter->PrimReserve(vn * 9, 2 * vn + 1);
    // Read after the reservation, which may start a new vertex offset and reset this counter, and
    // before the first vertex write advances it.
    const auto base = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
    painter->PrimWriteVtx(c, uv, colour(c));
    // Marks the start of the inner ring, so that the rim can read its colours back.
    ImDrawVert* const inner = painter->_VtxWritePtr;
    for (const ImVec2& p : points) painter->PrimWriteVtx(p, uv, colour(p));
    for (std::size_t i = 0; i < n; ++i) {
        const ImVec2 p = points[i];
        const float dx = p.x - c.x;
        const float dy = p.y - c.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        // A point lying on the centre has no outward direction and stays where it is.
        const ImVec2 out = len > 0 ? ImVec2(p.x + dx / len * pixel, p.y + dy / len * pixel) : p;
        // Same colour with zero alpha, so the edge fades out without shifting towards black.
        painter->PrimWriteVtx(out, uv, inner[i].col & ~IM_COL32_A_MASK);
    }
    // Index 0 is the centre, 1..n the inner ring and n + 1..2n the rim. Each edge gives one fan
    // triangle and two for its rim strip. The last edge wraps round: with n = 36, i = 35 gives (0,
    // 36, 1), (36, 1, 37) and (36, 37, 72).
    for (int i = 0; i < vn; ++i) {
        const int j = (i + 1) % vn;
        const auto idx = [base](int k) { return static_cast<ImDrawIdx>(base + k); };
        painter->PrimWriteIdx(idx(0));
        painter->PrimWriteIdx(idx(i + 1));
        painter->PrimWriteIdx(idx(j + 1));
        painter->PrimWriteIdx(idx(i + 1));
        painter->PrimWriteIdx(idx(j + 1));
        painter->PrimWriteIdx(idx(vn + j + 1));
        painter->PrimWriteIdx(idx(i + 1));
        painter->PrimWriteIdx(idx(vn + j + 1));
        painter->PrimWriteIdx(idx(vn + i + 1));
    }
}

float animate_bool(ImGuiID id, bool on, float duration, Easing easing) {
    ImGuiStorage& s = *ImGui::GetStateStorage();
    const double now = ImGui::GetTime();
    const float target = on ? 1.0f : 0.0f;
    float progress = target;  // linear position, 0..1
    // Without a usable duration or an earlier record the control starts at its target, and that
    // position is stored for the next call to move from.
    if (std::isfinite(duration) && duration > 0 && s.GetInt(slot(id, anim_present)) != 0) {
        const float last = s.GetFloat(slot(id, anim_progress));
        const double elapsed = std::max(0.0, now - load_f64(s, id, anim_time));
        // A step is the share of the duration since the last call: 0.05 s of 0.2 s moves the
        // position by 0.25. The limits below stop it at the target after a long gap.
        const float step = static_cast<float>(elapsed / duration);
        progress = on ? std::min(1.0f, last + step) : std::max(0.0f, last - step);
    }
    s.SetInt(slot(id, anim_present), 1);
    s.SetInt(slot(id, anim_on), on ? 1 : 0);
    s.SetFloat(slot(id, anim_progress), progress);
    store_f64(s, id, anim_time, now);
    // Between its ends the control moves on its own: the window passes again a frame later.
    if (progress != target) gui::animating();
    // Storage holds the linear position and easing touches only the result. Switching off mirrors
    // the curve, so it too starts fast: position 0.5 returns 0.875 when on and 0.125 when off.
    return on ? ease(easing, progress) : 1 - ease(easing, 1 - progress);
}

// Call it once per pass for an id: a second call finds the current pass already recorded and jumps
// to the target.
float slide(ImGuiID id, bool on) {
    ImGuiStorage& s = *ImGui::GetStateStorage();
    const auto pass = static_cast<std::uint64_t>(ImGui::GetFrameCount());
    const double now = ImGui::GetTime();
    // The old record is read before it is overwritten. The presence flag matters because an absent
    // pass number reads as 0, which would pass for the predecessor of pass 1.
    const bool had = s.GetInt(slot(id, slide_present)) != 0;
    const std::uint64_t last_pass = load_u64(s, id, slide_pass);
    const double last_time = load_f64(s, id, slide_time);
    s.SetInt(slot(id, slide_present), 1);
    store_u64(s, id, slide_pass, pass);
    store_f64(s, id, slide_time, now);
    // Glides only if the control was also shown in the previous pass, less than a second ago. One
    // that appears or returns takes its state at once, through the zero duration below.
    if (had && pass == last_pass + 1 && now - last_time < 1.0)
        return animate_bool(id, on, theme::animation_time, Easing::cubic_out);
    return animate_bool(id, on, 0, Easing::linear);
}

void icon(ImDrawList* painter, Icon kind, ImVec2 min, ImVec2 max, ImU32 colour, float stroke) {
    if (painter == nullptr || !finite(min) || !finite(max) || !std::isfinite(stroke)) return;
    // The width alone sets the scale, so a box that is not square gets an icon as tall as it is
    // wide, placed from the top. The stroke is in grid units too: 2 in an 18-point box is 1.5
    // points wide.
    const float u = (max.x - min.x) / 24;
    auto at = [&](float gx, float gy) { return ImVec2(min.x + gx * u, min.y + gy * u); };
    const float width = stroke * u;
    const bool lines = width > 0 && (colour & IM_COL32_A_MASK) != 0;
    auto poly = [&](std::initializer_list<ImVec2> grid) {
        if (!lines) return;
        // Room for eight points; a longer list would write past the end.
        ImVec2 pts[8];
        int n = 0;
        for (const ImVec2& g : grid) pts[n++] = at(g.x, g.y);
        painter->AddPolyline(pts, n, colour, ImDrawFlags_None, width);
    };
    switch (kind) {
        case Icon::chevron_left: poly({{15, 18}, {9, 12}, {15, 6}}); break;
        case Icon::chevron_right: poly({{9, 6}, {15, 12}, {9, 18}}); break;
        case Icon::check: poly({{5, 12}, {10, 17}, {19, 7}}); break;
        case Icon::alert:
            poly({{12, 6}, {12, 13.5f}});
            // The dot is filled, so it depends on the box and the colour but not on the stroke
            // width.
            if (u > 0 && (colour & IM_COL32_A_MASK) != 0) painter->AddCircleFilled(at(12, 18), 1.4f * u, colour);
            break;
        case Icon::power: {
            poly({{12, 3}, {12, 11}});
            if (!lines) break;
            ImVec2 arc[41];
            for (int i = 0; i <= 40; ++i) {
                // 40 steps of 6.75° sweep 270°, from the upper left through the bottom to the
                // upper right, leaving a 90° gap at the top for the stem.
                const float a = (225.0f - 6.75f * static_cast<float>(i)) * deg;
                arc[i] = at(12 + 8 * std::cos(a), 12 + 8 * std::sin(a));
            }
            painter->AddPolyline(arc, 41, colour, ImDrawFlags_None, width);
            break;
        }
        case Icon::download:
            poly({{12, 4}, {12, 15}});
            poly({{7, 10}, {12, 15}, {17, 10}});
            poly({{5, 19}, {19, 19}});
            break;
        case Icon::minus: poly({{6, 12}, {18, 12}}); break;
        case Icon::close:
            poly({{7, 7}, {17, 17}});
            poly({{17, 7}, {7, 17}});
            break;
    }
}

}  // namespace ui::kit
