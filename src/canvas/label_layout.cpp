// Label boxes kept clear of the other labels, and the choice of one, two or three lines and
// the font height that fits them, remembering each label's line count for one frame so that
// a moving region does not make its label jump between layouts.
#include "canvas/label_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/shaped.hpp"

namespace canvas {

namespace {

constexpr std::int32_t reference_height = 64;
constexpr std::size_t max_break_words = 12;
constexpr float inscribed = 0.70710677f;

// A box in 64-bit edges, so that the arithmetic on a region's edges cannot overflow.
using Box = core::Rect<std::int64_t>;

Box box_of(const Region& r) { return {r.left, r.top, r.right, r.bottom}; }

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
    const auto h = centred(a.left, a.right, b.left, b.right);
    const auto v = centred(a.top, a.bottom, b.top, b.bottom);
    if (h) middle = Box{h->first, a.top, h->second, a.bottom};
    if (v) {
        const Box vertical{a.left, v->first, a.right, v->second};
        if (!middle || core::area(vertical) >= core::area(*middle)) middle = vertical;
    }
    const Box sides[4] = {
        {a.left, a.top, b.left, a.bottom},  // left
        {b.right, a.top, a.right, a.bottom},  // right
        {a.left, a.top, a.right, b.top},  // top
        {a.left, b.bottom, a.right, a.bottom},  // bottom
    };
    const Box* side = &sides[0];
    for (const Box& s : sides) {
        if (core::area(s) >= core::area(*side)) side = &s;
    }
    if (middle && 2 * core::area(*middle) >= core::area(*side)) return *middle;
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
        a.left = std::max(a.left, edge(std::ceil(s.cx - s.rx * inscribed)));
        a.top = std::max(a.top, edge(std::ceil(s.cy - s.ry * inscribed)));
        a.right = std::min(a.right, edge(std::trunc(s.cx + s.rx * inscribed)));
        a.bottom = std::min(a.bottom, edge(std::trunc(s.cy + s.ry * inscribed)));
    }
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (k == index || !pairs[k].region.labelled) continue;
        const Box b = box_of(pairs[k].region);
        if (b.left < a.right && a.left < b.right && b.top < a.bottom && a.top < b.bottom) a = avoid(a, b);
    }
    // An inverted remainder is no room at all; callers get an empty box, never an inverted one.
    a.right = std::max(a.right, a.left);
    a.bottom = std::max(a.bottom, a.top);
    return {to_int32(a.left), to_int32(a.top), to_int32(a.right), to_int32(a.bottom), own.region.labelled};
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

namespace {

// The text's ink at the reference height, widened by the Decode characters when they may stand
// in for the text's, and the pitch of its lines.
struct TextExtent {
    float advance = 0.0f;  // the whole text on one line
    float top = 0.0f;
    float bottom = 0.0f;
    float ink = 0.0f;    // bottom less top, never negative
    float pitch = 0.0f;  // from one line's centre line to the next
    bool scrambled = false;
    float half_max = 0.0f;  // half the widest Decode character's advance
};

// The room a label has: its box and the profile's text scale.
struct Room {
    float width = 0.0f;
    float height = 0.0f;
    float text_scale = 1.0f;
};

// One way to set the text: its lines and the font height they fit at.
struct Candidate {
    std::vector<std::string> lines;
    float w64 = 0.0f;  // widest line at the reference height, without the Decode allowance
    std::int32_t size = 0;
};

// The line count of the nearest label of the frame before within `tolerance` of (cx, cy).
std::optional<std::uint32_t> kept_line_count(std::span<const KeptLayout> previous, float cx,
                                             float cy, float tolerance) {
    std::optional<std::uint32_t> kept;
    float nearest = 0.0f;
    for (const KeptLayout& k : previous) {
        const float d = std::hypot(k.cx - cx, k.cy - cy);
        if (!(d <= tolerance)) continue;
        if (!kept || d < nearest) {
            kept = k.lines;
            nearest = d;
        }
    }
    return kept;
}

TextExtent text_extent(Canvas& canvas, std::string_view text, std::string_view scramble) {
    const Measured whole = canvas.measure(text);
    TextExtent e;
    e.advance = whole.advance;
    e.top = whole.top;
    e.bottom = whole.bottom;
    e.scrambled = !scramble.empty();
    if (e.scrambled) {
        const Measured alt = canvas.measure(scramble);
        e.top = std::min(e.top, alt.top);
        e.bottom = std::max(e.bottom, alt.bottom);
        for (const std::uint32_t ch : code_points(scramble)) {
            const auto g = canvas.glyph(ch, reference_height);
            if (g) e.half_max = std::max(e.half_max, static_cast<float>(g->advance) / 2.0f);
        }
    }
    e.ink = std::max(e.bottom - e.top, 0.0f);
    e.pitch = 1.25f * e.ink;
    return e;
}

// The words of `text` between its spaces; a run of spaces gives no empty word.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = std::min(text.find(' ', i), text.size());
        if (end > i) words.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return words;
}

// What a line may grow by at the reference height when its end characters show as Decode
// characters; nothing without the scramble.
float decode_allowance(Canvas& canvas, const TextExtent& e, std::string_view line) {
    if (!e.scrambled) return 0.0f;
    const std::vector<std::uint32_t> chars = code_points(line);
    if (chars.empty()) return 0.0f;
    auto half_advance = [&](std::uint32_t ch) {
        const auto g = canvas.glyph(ch, reference_height);
        return g ? static_cast<float>(g->advance) / 2.0f : 0.0f;
    };
    return std::max(e.half_max - half_advance(chars.front()), 0.0f) +
           std::max(e.half_max - half_advance(chars.back()), 0.0f);
}

// The font height at which `k` lines, the widest `w64` wide at the reference height, fit the
// room: even, at most 160, scaled by the text scale; 0 when they do not fit at height 10.
std::int32_t fitting_size(const Room& room, const TextExtent& e, float w64, std::size_t k) {
    if (std::isnan(room.width) || std::isnan(room.height)) return 0;
    const float h64 = e.ink + static_cast<float>(k - 1) * e.pitch;
    const float inf = std::numeric_limits<float>::infinity();
    const float sx = w64 <= 0.0f ? inf : room.width * 0.92f / w64 * 64.0f;
    const float sy = h64 <= 0.0f ? inf : room.height * 0.86f / h64 * 64.0f;
    float s = std::min({sx, sy, 160.0f});
    if (!(s >= 10.0f)) return 0;
    s = std::max(s * clamp_scale(room.text_scale), 10.0f);
    const auto whole_size = static_cast<std::int32_t>(s);
    return whole_size - whole_size % 2;
}

// The narrowest break of `words` into `k` lines, at its fitting size; none when there is none.
std::optional<Candidate> broken_into(Canvas& canvas, const Room& room, const TextExtent& e,
                                     std::span<const std::string_view> words,
                                     std::span<const float> widths, float space, std::size_t k) {
    balanced::Context context;
    context.widths = widths;
    context.space = space;
    std::vector<std::size_t> breaks(k, 0);
    balanced::each(1, 1, words.size(), k, breaks, context);
    if (!context.found) return std::nullopt;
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
        extra = std::max(extra, decode_allowance(canvas, e, joined));
        c.lines.push_back(std::move(joined));
    }
    c.w64 = context.best;
    c.size = fitting_size(room, e, context.best + extra, k);
    return c;
}

// The text on one line, then for a text of few words its best two- and three-line breaks.
std::vector<Candidate> candidates(Canvas& canvas, const Room& room, const TextExtent& e,
                                  std::string_view text) {
    const std::vector<std::string_view> words = words_of(text);
    std::vector<float> widths;
    widths.reserve(words.size());
    for (std::string_view w : words) widths.push_back(canvas.measure(w).advance);
    const auto space_glyph = canvas.glyph(' ', reference_height);
    const float space = space_glyph ? static_cast<float>(space_glyph->advance) : 0.0f;

    std::vector<Candidate> out;
    Candidate one;
    one.lines.emplace_back(text);
    one.w64 = e.advance;
    one.size = fitting_size(room, e, e.advance + decode_allowance(canvas, e, text), 1);
    out.push_back(std::move(one));
    if (words.size() <= max_break_words) {
        for (std::size_t k = 2; k <= 3 && k <= words.size(); ++k) {
            if (auto c = broken_into(canvas, room, e, words, widths, space, k)) {
                out.push_back(std::move(*c));
            }
        }
    }
    return out;
}

// The largest size, fewest lines on a tie, unless the line count kept from the frame before
// is nearly as good.
const Candidate& choose(const std::vector<Candidate>& candidates,
                        std::optional<std::uint32_t> kept) {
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
    return *chosen;
}

// The chosen lines placed about the label's centre at their size.
Layout placed(const Candidate& chosen, const TextExtent& e) {
    Layout layout;
    layout.size = chosen.size;
    const float f = static_cast<float>(chosen.size) / 64.0f;
    const std::size_t k = chosen.lines.size();
    for (std::size_t i = 0; i < k; ++i) {
        const float y = ((static_cast<float>(i) - static_cast<float>(k - 1) / 2.0f) * e.pitch -
                         (e.top + e.bottom) / 2.0f) *
                        f;
        layout.lines.push_back({chosen.lines[i], y});
    }
    layout.width = chosen.w64 * f;
    layout.height = (e.pitch * static_cast<float>(k - 1) + e.ink) * f;
    return layout;
}

}  // namespace

std::optional<Layout> Canvas::layout_kept(float cx, float cy, float tolerance,
                                          std::string_view text, float width, float height,
                                          float text_scale, std::string_view scramble) {
    const std::optional<std::uint32_t> kept = kept_line_count(prev_layouts, cx, cy, tolerance);
    const TextExtent extent = text_extent(*this, text, scramble);
    const std::vector<Candidate> options =
        candidates(*this, Room{width, height, text_scale}, extent, text);
    const Candidate& chosen = choose(options, kept);
    if (chosen.size == 0) return std::nullopt;
    Layout layout = placed(chosen, extent);
    kept_layouts.push_back({cx, cy, static_cast<std::uint32_t>(chosen.lines.size())});
    return layout;
}

}  // namespace canvas
