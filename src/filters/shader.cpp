// The filter shader's source, compiled at run time under the name "filters.hlsl".
#include "filters/shader.hpp"

namespace filters {
namespace {

constexpr std::string_view source = R"hlsl(// The screen filters: a rainbow and a swirl above it. All patterns are in desktop pixels,
// so bands and rings run on across the edges between displays. Only arithmetic, so that
// even the plainest shader compilers take it.

cbuffer Params : register(b0) {
    float4 mon;   // the display: left, top, width, height
    float4 desk;  // around all displays
    float3 c1;    // swirl arms
    float swirlTime;
    float3 c2;    // between the arms
    float arms;
    float twist;  // radians per half-diagonal
    float swirlA;
    float span;
    float rbA;
    float rbTime;
    float rbMode;  // 0 whole, 1 wave, 2 rings
    float rbBands;
    float pixel;  // desktop pixels per buffer pixel
    float rbSpan;
    float3 rbPad;
};

// One triangle over the viewport.
float4 vs(uint id : SV_VertexID) : SV_Position {
    float2 uv = float2((id << 1) & 2, id & 2);
    return float4(uv.x * 2 - 1, -uv.y * 2 + 1, 0, 1);
}

// The fully saturated hue wheel, once round per whole h: 0 red, 1/3 green, 2/3 blue.
#define hue(h) saturate(abs(6 * (h) + float3(0, 4, 2) - 6 * floor((h) + float3(0, 4, 2) / 6) - 3) - 1)

float4 ps(float4 pos : SV_Position) : SV_Target {
    float2 d = mon.xy + pos.xy * pixel;
    float4 acc = 0;  // premultiplied colour, alpha
    if (rbA > 0) {
        float h = rbTime;
        if (rbMode > 0.5 && rbMode < 1.5) {
            h += (d.x + d.y) / (rbBands * 900);
        } else if (rbMode > 1.5) {
            float4 area = mon;
            if (rbSpan > 0.5) area = desk;
            h -= length(d - area.xy - area.zw * 0.5) / (rbBands * 450);
        }
        acc = float4(hue(h) * rbA, rbA);
    }
    if (swirlA > 0) {
        float4 area = mon;
        if (span > 0.5) area = desk;
        float2 p = d - area.xy - area.zw * 0.5;
        float r = length(p) / (length(area.zw) * 0.5);
        float v = 1;  // the centre has no angle and takes the arm colour
        if (r > 0) {
            // atan2: the smaller side over the larger, its angle halved twice by
            // tan(a/2) = t / (1 + sqrt(1 + t^2)), then a short series.
            float2 q = abs(p);
            float t = min(q.x, q.y) / max(q.x, q.y);
            t = t / (1 + length(float2(1, t)));
            t = t / (1 + length(float2(1, t)));
            float s = t * t;
            float a = 4 * t * (1 - s * (1.0 / 3 - s * (1.0 / 5 - s * (1.0 / 7 - s / 9))));
            if (q.y > q.x) a = 1.5707964 - a;
            if (p.x < 0) a = 3.1415927 - a;
            if (p.y < 0) a = -a;
            // sin, its argument brought into -pi/2..pi/2 first.
            float x = arms * a + twist * r - swirlTime;
            x -= 6.2831853 * floor(x / 6.2831853 + 0.5);
            if (x > 1.5707964) x = 3.1415927 - x;
            if (x < -1.5707964) x = -3.1415927 - x;
            s = x * x;
            v = x * (1 - s / 6 * (1 - s / 20 * (1 - s / 42 * (1 - s / 72 * (1 - s / 110)))));
        }
        // Smooth steps: across -0.25..0.25 of v, and over the centre's 0.05 of r.
        float k = saturate(2 * v + 0.5);
        float3 col = lerp(c2, c1, k * k * (3 - 2 * k));
        k = saturate(20 * r);
        col = lerp(col, c1, 1 - k * k * (3 - 2 * k));
        acc = float4(col * swirlA, swirlA) + acc * (1 - swirlA);
    }
    // The window alpha is the stack's.
    return float4(acc.rgb / max(acc.a, 0.0001), 1);
}
)hlsl";

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run and nobody has to free
// it. Renderer creation compiles this one text twice, looking up the entry points vs and ps by
// name, so renaming either function means changing that call as well. A mistake in the text shows
// up only when a renderer is made, not when the program is built.
std::string_view shader_source() { return source; }

}  // namespace filters
