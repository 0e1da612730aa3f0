// Label boxes kept clear of the other labels, and the choice of one, two or three lines and
// the font height that fits them, remembering each label's line count for one frame so that
// a moving region does not make its label jump between layouts.
#include "canvas/label_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "canvas/canvas.hpp"
#include "canvas/shaped.hpp"

namespace canvas {

namespace {

constexpr std::int32_t reference_height = 64;
constexpr std::size_t max_break_words = 12;
constexpr float inscribed = 0.70710677f;

// A box in 64-bit edges, so that the arithmetic on a region's edges cannot overflow.
struct Box {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int64_t area() const { return std::max<std::int64_t>(x1 - x0, 0) * std::max<std::int64_t>(y1 - y0, 0); }
};

Box box_of(const Region& r) { return {r.x0, r.y0, r.x1, r.y1}; }

std::int64_t edge(float v) {
    if (std::isnan(v)) return 0;
    constexpr float lim = 4.0e9f;
    return static_cast<std::int64_t>(std::clamp(v, -lim, lim));
}

// The centred candidate along one axis: a range around A's middle that stops short of B.
std::optional<std::pair<std::int64_t, std::int64_t>> centred(std::int64_t a0, std::int64_t a1,
                                                             std::int64_t b0, std::int64_t b1) {
    if (2 * b0 >= a0 + a1) return std::pair{a0 + a1 - b0, b0};
    if (a0 + a1 >= 2 * b1) return std::pair{b1, a0 + a1 - b1};
    return std::nullopt;
}

Box avoid(const Box& a, const Box& b) {
    std::optional<Box> middle;
    const auto h = centred(a.x0, a.x1, b.x0, b.x1);
    const auto v = centred(a.y0, a.y1, b.y0, b.y1);
    if (h) middle = Box{h->first, a.y0, h->second, a.y1};
    if (v) {
        const Box vertical{a.x0, v->first, a.x1, v->second};
        if (!middle || vertical.area() >= middle->area()) middle = vertical;
    }
    const Box sides[4] = {
        {a.x0, a.y0, b.x0, a.y1},  // left
        {b.x1, a.y0, a.x1, a.y1},  // right
        {a.x0, a.y0, a.x1, b.y0},  // top
        {a.x0, b.y1, a.x1, a.y1},  // bottom
    };
    const Box* side = &sides[0];
    for (const Box& s : sides) {
        if (s.area() >= side->area()) side = &s;
    }
    if (middle && 2 * middle->area() >= side->area()) return *middle;
    return *side;
}

std::int32_t to_int32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

float clamp_scale(float text_scale) {
    return std::isnan(text_scale) ? 1.0f : std::clamp(text_scale, 0.0f, 1.0f);
}

}  // namespace

Region label_box(std::span<const Pair> pairs, std::size_t index) {
    if (index >= pairs.size()) return {};
    const Pair& own = pairs[index];
    Box a = box_of(own.region);
    if (own.shape != nullptr) {
        const shape::Shaped& s = *own.shape;
        a.x0 = std::max(a.x0, edge(std::ceil(s.cx - s.rx * inscribed)));
        a.y0 = std::max(a.y0, edge(std::ceil(s.cy - s.ry * inscribed)));
        a.x1 = std::min(a.x1, edge(std::trunc(s.cx + s.rx * inscribed)));
        a.y1 = std::min(a.y1, edge(std::trunc(s.cy + s.ry * inscribed)));
    }
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (k == index || !pairs[k].region.labelled) continue;
        const Box b = box_of(pairs[k].region);
        if (b.x0 < a.x1 && a.x0 < b.x1 && b.y0 < a.y1 && a.y0 < b.y1) a = avoid(a, b);
    }
    // An inverted remainder is no room at all; callers get an empty box, never an inverted one.
    a.x1 = std::max(a.x1, a.x0);
    a.y1 = std::max(a.y1, a.y0);
    return {to_int32(a.x0), to_int32(a.y0), to_int32(a.x1), to_int32(a.y1), own.region.labelled};
}

namespace balanced {

void each(std::size_t depth, std::size_t first, std::size_t word_count, std::size_t line_count,
          std::span<std::size_t> breaks, Context& context) {
    if (depth >= line_count) {
        float widest = 0.0f;
        for (std::size_t line = 0; line < line_count; ++line) {
            const std::size_t from = breaks[line];
            const std::size_t to = line + 1 < line_count ? breaks[line + 1] : word_count;
            float w = 0.0f;
            for (std::size_t i = from; i < to; ++i) w += context.widths[i];
            w += static_cast<float>(to - from - 1) * context.space;
            widest = std::max(widest, w);
        }
        if (!context.found || widest < context.best) {
            context.found = true;
            context.best = widest;
            context.best_breaks.assign(breaks.begin(), breaks.begin() + static_cast<std::ptrdiff_t>(line_count));
        }
        return;
    }
    // Leave one word for this line's successors.
    const std::size_t last = word_count - (line_count - depth);
    for (std::size_t b = first; b <= last; ++b) {
        breaks[depth] = b;
        each(depth + 1, b + 1, word_count, line_count, breaks, context);
    }
}

}  // namespace balanced

std::optional<Layout> Canvas::layout_kept(float cx, float cy, float tolerance,
                                          std::string_view text, float width, float height,
                                          float text_scale, std::string_view scramble) {
    // 1. The line count of the nearest label of the frame before within reach.
    std::optional<std::uint32_t> kept;
    float nearest = 0.0f;
    for (const KeptLayout& k : prev_layouts) {
        const float d = std::hypot(k.cx - cx, k.cy - cy);
        if (!(d <= tolerance)) continue;
        if (!kept || d < nearest) {
            kept = k.lines;
            nearest = d;
        }
    }

    // 2. The text's extent at the reference height, widened for the Decode characters.
    const Measured whole = measure(text);
    float top = whole.top;
    float bottom = whole.bottom;
    const bool scrambled = !scramble.empty();
    float half_max = 0.0f;
    if (scrambled) {
        const Measured alt = measure(scramble);
        top = std::min(top, alt.top);
        bottom = std::max(bottom, alt.bottom);
        for (const std::uint32_t ch : code_points(scramble)) {
            const auto g = glyph(ch, reference_height);
            if (g) half_max = std::max(half_max, static_cast<float>(g->advance) / 2.0f);
        }
    }
    const float ink = std::max(bottom - top, 0.0f);
    const float pitch = 1.25f * ink;

    // 3. Words and the space between them.
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = std::min(text.find(' ', i), text.size());
        if (end > i) words.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    std::vector<float> widths;
    widths.reserve(words.size());
    for (std::string_view w : words) widths.push_back(measure(w).advance);
    const auto space_glyph = glyph(' ', reference_height);
    const float space = space_glyph ? static_cast<float>(space_glyph->advance) : 0.0f;

    // 4. What a line may grow by when its end characters show as Decode characters.
    auto half_advance = [&](std::uint32_t ch) {
        const auto g = glyph(ch, reference_height);
        return g ? static_cast<float>(g->advance) / 2.0f : 0.0f;
    };
    auto allowance = [&](std::string_view line) {
        if (!scrambled) return 0.0f;
        const std::vector<std::uint32_t> chars = code_points(line);
        if (chars.empty()) return 0.0f;
        return std::max(half_max - half_advance(chars.front()), 0.0f) +
               std::max(half_max - half_advance(chars.back()), 0.0f);
    };

    // 5. The font height of a candidate.
    const bool box_valid = !std::isnan(width) && !std::isnan(height);
    auto size_of = [&](float w64, std::size_t k) -> std::int32_t {
        if (!box_valid) return 0;
        const float h64 = ink + static_cast<float>(k - 1) * pitch;
        const float inf = std::numeric_limits<float>::infinity();
        const float sx = w64 <= 0.0f ? inf : width * 0.92f / w64 * 64.0f;
        const float sy = h64 <= 0.0f ? inf : height * 0.86f / h64 * 64.0f;
        float s = std::min({sx, sy, 160.0f});
        if (!(s >= 10.0f)) return 0;
        s = std::max(s * clamp_scale(text_scale), 10.0f);
        const auto whole_size = static_cast<std::int32_t>(s);
        return whole_size - whole_size % 2;
    };

    // 6, 7. One line, then the best two- and three-line breaks of a short text.
    struct Candidate {
        std::vector<std::string> lines;
        float w64 = 0.0f;  // widest line without the Decode allowance
        std::int32_t size = 0;
    };
    std::vector<Candidate> candidates;
    {
        Candidate one;
        one.lines.emplace_back(text);
        one.w64 = whole.advance;
        one.size = size_of(whole.advance + allowance(text), 1);
        candidates.push_back(std::move(one));
    }
    if (words.size() <= max_break_words) {
        for (std::size_t k = 2; k <= 3 && k <= words.size(); ++k) {
            balanced::Context context;
            context.widths = widths;
            context.space = space;
            std::vector<std::size_t> breaks(k, 0);
            balanced::each(1, 1, words.size(), k, breaks, context);
            if (!context.found) continue;
            Candidate c;
            float extra = 0.0f;
            for (std::size_t line = 0; line < k; ++line) {
                const std::size_t from = context.best_breaks[line];
                const std::size_t to = line + 1 < k ? context.best_breaks[line + 1] : words.size();
                std::string joined;
                for (std::size_t i = from; i < to; ++i) {
                    if (i > from) joined += ' ';
                    joined += words[i];
                }
                extra = std::max(extra, allowance(joined));
                c.lines.push_back(std::move(joined));
            }
            c.w64 = context.best;
            c.size = size_of(context.best + extra, k);
            candidates.push_back(std::move(c));
        }
    }

    // 8. The largest size, fewest lines on a tie, unless the line count kept from the frame
    // before is nearly as good.
    const Candidate* chosen = &candidates.front();
    for (const Candidate& c : candidates) {
        if (c.size > chosen->size) chosen = &c;
    }
    if (kept) {
        for (const Candidate& c : candidates) {
            if (c.lines.size() != *kept || c.size < 1) continue;
            const std::int64_t best = chosen->size;
            if (!(std::int64_t{c.size} * 10 < best * 9 && c.size + 2 < best)) chosen = &c;
            break;
        }
    }
    if (chosen->size == 0) return std::nullopt;

    // 9. Place the lines about the label's centre.
    Layout layout;
    layout.size = chosen->size;
    const float f = static_cast<float>(chosen->size) / 64.0f;
    const std::size_t k = chosen->lines.size();
    for (std::size_t i = 0; i < k; ++i) {
        const float y = ((static_cast<float>(i) - static_cast<float>(k - 1) / 2.0f) * pitch -
                         (top + bottom) / 2.0f) *
                        f;
        layout.lines.push_back({chosen->lines[i], y});
    }
    layout.width = chosen->w64 * f;
    layout.height = (pitch * static_cast<float>(k - 1) + ink) * f;
    kept_layouts.push_back({cx, cy, static_cast<std::uint32_t>(k)});
    return layout;
}

}  // namespace canvas
