// The kit's text layout and its text helpers.
#include "ui/kit/text.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include <imgui_internal.h>

#include "ui/kit/access.hpp"

#include "core/strings.hpp"
#include "ui/kit/upper_tables.hpp"

namespace ui::kit {
namespace {

constexpr char32_t ellipsis = U'\u2026';

// Decodes into `out`.
void decode(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    while (!text.empty()) {
        const core::Utf8Char c = core::decode_char(text);
        out.push_back(c.value);
        text.remove_prefix(c.length);
    }
}

struct Row {
    std::size_t begin, end;  // characters of the text
    bool ellipsis = false;
};

class Measure {
public:
    Measure(const ScaledFont& font, float spacing) : font_(font), spacing_(spacing) {}

    float advance(char32_t c) const { return font_.font->GetCharAdvance(static_cast<ImWchar>(c)) * font_.scale; }
    // Width of characters [begin, end) laid side by side, with `extra` characters after them.
    float width(const std::vector<char32_t>& text, std::size_t begin, std::size_t end) const {
        float w = 0;
        for (std::size_t i = begin; i < end; ++i) w += advance(text[i]) + (i > begin ? spacing_ : 0);
        return w;
    }

private:
    ScaledFont font_;
    float spacing_;
};

bool is_space(char32_t c) { return c == U' ' || c == U'\t'; }

// The inputs of one layout, made sane.
struct Shape {
    ScaledFont font;
    float size, spacing, line_h;
    bool wrap;
    float wrap_width;
    int max_rows;
};

Galley lay_out(std::string_view text, const Shape& shape, ImU32 colour) {
    Galley g;
    g.colour = colour;
    const ScaledFont font = shape.font;
    const float size = shape.size;
    g.texture = font.font->ContainerAtlas->TexID;
    const float spacing = shape.spacing;
    const float line_h = shape.line_h;
    const bool wrap = shape.wrap;
    const float wrap_width = shape.wrap_width;
    const int max_rows = shape.max_rows;
    const Measure m(font, spacing);
    // Laying out happens only when the cache below misses, so its working space is its own.
    std::vector<char32_t> cps;
    std::vector<Row> rows;
    decode(text, cps);

    // Rows: greedy, breaking after the last space that fits, or anywhere inside a word that
    // is longer than a row.
    std::size_t start = 0;
    std::size_t last_break = 0;  // index after the row's last space, or 0 for none
    float x = 0;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == U'\n') {
            rows.push_back({start, i});
            start = i + 1;
            last_break = 0;
            x = 0;
            continue;
        }
        const float next = (i > start ? x + spacing : 0.0f) + m.advance(c);
        if (wrap && next > wrap_width && i > start && !is_space(c)) {
            std::size_t end = i;
            if (last_break > start) end = last_break;
            std::size_t trimmed = end;
            while (trimmed > start && is_space(cps[trimmed - 1])) --trimmed;
            rows.push_back({start, trimmed});
            start = end;
            last_break = 0;
            x = m.width(cps, start, i + 1);
        } else {
            x = next;
        }
        if (is_space(c)) last_break = i + 1;
    }
    rows.push_back({start, cps.size()});

    if (max_rows > 0 && rows.size() > static_cast<std::size_t>(max_rows)) {
        rows.resize(static_cast<std::size_t>(max_rows));
        Row& last = rows.back();
        // The last row takes as many of the remaining characters as fit before the "…";
        // without a wrap width it keeps its own characters.
        std::size_t end = last.begin;
        const float ell = m.advance(ellipsis);
        if (wrap) {
            float w = 0;
            while (end < cps.size() && cps[end] != U'\n') {
                const float next = w + (end > last.begin ? spacing : 0.0f) + m.advance(cps[end]);
                if (next + spacing + ell > wrap_width) break;
                w = next;
                ++end;
            }
        } else {
            end = last.end;
        }
        last.end = end;
        last.ellipsis = true;
        g.cut = true;
    }

    // A single row that is wider than the wrap width cannot happen except when one character
    // alone is wider; with a row limit of one, such a text is still cut to fit.
    if (wrap && max_rows > 0 && !g.cut) {
        Row& last = rows.back();
        if (m.width(cps, last.begin, last.end) > wrap_width && last.end > last.begin) {
            const float ell = m.advance(ellipsis);
            std::size_t end = last.begin;
            float w = 0;
            while (end < last.end) {
                const float next = w + (end > last.begin ? spacing : 0.0f) + m.advance(cps[end]);
                if (next + spacing + ell > wrap_width) break;
                w = next;
                ++end;
            }
            last.end = end;
            last.ellipsis = true;
            g.cut = true;
        }
    }

    const float baseline_offset = (line_h - size) / 2;
    g.rows = static_cast<int>(rows.size());
    g.quads.reserve(cps.size() + 1);
    g.text.reserve(text.size() + rows.size() + 3);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) g.text += '\n';
        float cursor = 0;
        const float top = static_cast<float>(r) * line_h + baseline_offset;
        const std::size_t count = rows[r].end - rows[r].begin + (rows[r].ellipsis ? 1 : 0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = rows[r].begin + i;
            const char32_t c = at < rows[r].end ? cps[at] : ellipsis;
            core::append_utf8(g.text, c);
            if (i > 0) cursor += spacing;
            const ImFontGlyph* glyph = font.font->FindGlyph(static_cast<ImWchar>(c));
            if (glyph == nullptr) continue;
            if (glyph->Visible)
                g.quads.push_back({ImVec2(cursor + glyph->X0 * font.scale, top + glyph->Y0 * font.scale),
                                   ImVec2(cursor + glyph->X1 * font.scale, top + glyph->Y1 * font.scale),
                                   ImVec2(glyph->U0, glyph->V0), ImVec2(glyph->U1, glyph->V1)});
            cursor += glyph->AdvanceX * font.scale;
        }
        g.size.x = std::max(g.size.x, cursor);
    }
    g.size.y = static_cast<float>(rows.size()) * line_h;
    return g;
}

// The galleys of recent passes: the same texts are laid out in the same way pass after pass,
// and a copy of the galley is much cheaper than its layout. An entry is found again only for
// the same characters, font (with its glyphs and atlas texture as they are now) and shape.
struct Cached {
    std::uint64_t generation = 0;
    std::string text;
    const ImFont* font = nullptr;
    const ImFontGlyph* glyphs = nullptr;
    ImTextureID texture = nullptr;
    float font_size = 0, font_scale = 0;
    float scale = 0, size = 0, spacing = 0, line_h = 0, wrap_width = 0;
    bool wrap = false;
    int max_rows = 0;
    Galley galley;

    bool same(std::string_view t, const Shape& s) const {
        return generation == fonts_generation() && font == s.font.font && glyphs == s.font.font->Glyphs.Data &&
               texture == s.font.font->ContainerAtlas->TexID && font_size == s.font.font->FontSize &&
               font_scale == s.font.font->Scale && scale == s.font.scale && size == s.size &&
               spacing == s.spacing && line_h == s.line_h && wrap == s.wrap &&
               (!wrap || wrap_width == s.wrap_width) && max_rows == s.max_rows && text == t;
    }
};

std::uint64_t mix(std::uint64_t h, float v) { return (h ^ std::bit_cast<std::uint32_t>(v)) * 0x100000001B3ull; }

// More texts than a page holds; when full, it starts afresh.
constexpr std::size_t cache_limit = 512;

// One cache for every thread that runs a window. It is not thread-local: in the Windows
// build a thread-local object's storage is freed before its destructor runs when its
// thread ends, so the destructor of a thread-local map frees whatever that storage holds
// by then and corrupts the heap. Made once and never destroyed, so a window's thread still
// running at exit finds it.
struct GalleyCache {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, Cached> entries;
};

GalleyCache& galley_cache() {
    static auto* const cache = new GalleyCache;
    return *cache;
}

}  // namespace

Galley layout(std::string_view text, const TextFormat& format, float wrap_width, int max_rows) {
    const ScaledFont font = scaled_font(format.font);
    const float size = std::isfinite(format.font.size) && format.font.size > 0 ? format.font.size : 0;
    if (font.font == nullptr || size == 0 || text.empty()) {
        Galley g;
        g.colour = format.colour;
        return g;
    }
    const bool wrap = std::isfinite(wrap_width) && wrap_width > 0;
    const Shape shape{font,
                      size,
                      std::isfinite(format.letter_spacing) ? format.letter_spacing : 0.0f,
                      std::isfinite(format.line_height) && format.line_height > 0 ? format.line_height : size,
                      wrap,
                      wrap ? wrap_width : 0.0f,
                      max_rows > 0 ? max_rows : 0};
    std::uint64_t key = std::hash<std::string_view>{}(text);
    key = mix(mix(mix(mix(mix(key, shape.size), shape.spacing), shape.line_h), shape.wrap_width), font.scale);
    key = (key ^ static_cast<std::uint64_t>(shape.max_rows)) * 0x100000001B3ull;
    key ^= reinterpret_cast<std::uintptr_t>(font.font);
    GalleyCache& cache = galley_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (const auto it = cache.entries.find(key); it != cache.entries.end() && it->second.same(text, shape)) {
            Galley g = it->second.galley;
            g.colour = format.colour;
            return g;
        }
    }
    Galley g = lay_out(text, shape, format.colour);
    std::lock_guard lock(cache.mutex);
    if (cache.entries.size() >= cache_limit) cache.entries.clear();
    cache.entries.insert_or_assign(key, Cached{fonts_generation(), std::string(text), font.font, font.font->Glyphs.Data,
                                               font.font->ContainerAtlas->TexID, font.font->FontSize, font.font->Scale,
                                               font.scale, shape.size, shape.spacing, shape.line_h, shape.wrap_width,
                                               shape.wrap, shape.max_rows, g});
    return g;
}


void paint(ImDrawList* painter, ImVec2 pos, const Galley& galley) { paint(painter, pos, galley, galley.colour); }

void paint(ImDrawList* painter, ImVec2 pos, const Galley& galley, ImU32 colour) {
    if (painter == nullptr || galley.quads.empty() || (colour & IM_COL32_A_MASK) == 0) return;
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y)) return;
    const float ppp = pixels_per_point();
    pos = ImVec2(std::round(pos.x * ppp) / ppp, std::round(pos.y * ppp) / ppp);
    const bool other_texture = painter->_CmdHeader.TextureId != galley.texture;
    if (other_texture) painter->PushTextureID(galley.texture);
    const int n = static_cast<int>(galley.quads.size());
    painter->PrimReserve(n * 6, n * 4);
    for (const Galley::Quad& q : galley.quads)
        painter->PrimRectUV(ImVec2(pos.x + q.p0.x, pos.y + q.p0.y), ImVec2(pos.x + q.p1.x, pos.y + q.p1.y),
                            q.uv0, q.uv1, colour);
    if (other_texture) painter->PopTextureID();
}

Galley label(const StyledText& styled, float wrap_width, std::string_view spoken, gui::access::Role role) {
    Galley g = layout(styled.text, styled.format, wrap_width);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, ImVec2(at.x + g.size.x, at.y + g.size.y));
    ImGui::ItemSize(g.size);
    if (ImGui::ItemAdd(bb, 0)) paint(window->DrawList, at, g);
    access::text(spoken.empty() ? std::string_view(styled.text) : spoken, bb.Min, bb.Max, role);
    return g;
}

StyledText headline(std::string_view text, float size) {
    return {std::string(text), TextFormat{{size, Family::display}, palette::text, -0.02f * size, 0}};
}

Galley headline_galley(std::string_view text, float size) {
    const StyledText s = headline(text, size);
    return layout(s.text, s.format);
}

Galley section(std::string_view text) {
    // Readers are told the caption as written: shown in capitals, a word could be spelled out.
    return label({upper(text), TextFormat{{12, Family::bold}, palette::caption, 1.7f, 0}}, unwrapped, text);
}

Galley line(std::string_view text, FontId font, ImU32 colour, float max_width) {
    // A width that is zero, negative or not a number leaves room for nothing but the "…".
    const float width = std::isnan(max_width) || max_width <= 0 ? 1e-6f : max_width;
    return layout(text, TextFormat{font, colour, 0, 0}, width, 1);
}

Galley note_colored(std::string_view text, ImU32 colour, gui::access::Role role) {
    // A region with no width left still wraps (at every character) rather than running on.
    return label({std::string(text), TextFormat{{13, Family::proportional}, colour, 0, 20}},
                 std::max(ImGui::GetContentRegionAvail().x, 1.0f), {}, role);
}

std::string upper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const tables::UpperEntry* begin = tables::upper_entries;
    const tables::UpperEntry* end = tables::upper_entries + tables::upper_count;
    std::vector<char32_t> cps;
    decode(text, cps);
    for (const char32_t c : cps) {
        const auto* it = std::lower_bound(begin, end, c, [](const tables::UpperEntry& e, char32_t v) {
            return e.code < v;
        });
        if (it != end && it->code == c) {
            for (const char32_t u : it->upper)
                if (u != 0) core::append_utf8(out, u);
        } else {
            core::append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace ui::kit
