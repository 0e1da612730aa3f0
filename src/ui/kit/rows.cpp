// Cards and their rows. Rows touch (no spacing between them) and each row lays itself out by
// hand inside the card's width, so every row is exactly the height its kind asks for.
#include "ui/kit/rows.hpp"

#include "ui/kit/access.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/widgets_base.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace ui::kit {
namespace {

using namespace base;

constexpr float card_rounding = 14.0f;
constexpr float inset = 16.0f;

ImU32 faded(ImU32 c, float a) { return at_alpha(c, a); }

// Reserves a full row at the cursor: the row's rectangle, laid out as one item.
ImRect reserve_row(float left, float width, float height, ImGuiID id, Sense sense) {
    const ImVec2 min(left, cursor().y);
    const ImRect rect(min, ImVec2(left + width, min.y + height));
    ImGui::ItemSize(rect.GetSize());
    add_item(rect.Min, rect.Max, id, sense);
    return rect;
}

}  // namespace

namespace detail {

Card::Card() : min_(cursor()), width_(available_width()) {
    // The card's fill goes under its rows, which are drawn first: two channels.
    splitter_.Split(ImGui::GetWindowDrawList(), 2);
    splitter_.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::BeginGroup();
}

Card::~Card() {
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 max(min_.x + width_, ImMax(ImGui::GetItemRectMax().y, min_.y));
    splitter_.SetCurrentChannel(draw, 0);
    fill_rounded(*draw, min_, max, palette::surface, card_rounding);
    draw->AddRect(min_, max, palette::hairline, card_rounding, 0, 1.0f);
    splitter_.Merge(draw);
}

}  // namespace detail

Rows::Rows() : left_(cursor().x), width_(available_width()) {}

void Rows::row_rule() {
    if (row_count_ > 0) {
        const float y = cursor().y;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(left_, y), ImVec2(left_ + width_, y), palette::hairline, 1.0f);
    }
    ++row_count_;
}

Rows::TitleBlock Rows::text_block(std::string_view title, std::optional<std::string_view> description,
                                  float reserved_width) {
    const float wrap = std::max(available_width() - 32.0f - reserved_width, 1.0f);
    TitleBlock block;
    block.title = layout(title, TextFormat{FontId{15, Family::semibold}, palette::text}, wrap);
    block.height = block.title.size.y;
    if (description) {
        block.description = layout(*description, TextFormat{FontId{13, Family::proportional}, palette::text_secondary}, wrap);
        block.height += 2.0f + block.description->size.y;
    }
    return block;
}

void Rows::paint_text_block(ImVec2 row_min, ImVec2 row_max, const TitleBlock& block, float alpha) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float y0 = (row_min.y + row_max.y) * 0.5f - block.height * 0.5f;
    paint(draw, ImVec2(row_min.x + inset, y0), block.title, faded(palette::text, alpha));
    if (block.description)
        paint(draw, ImVec2(row_min.x + inset, y0 + block.title.size.y + 2.0f), *block.description,
              faded(palette::text_secondary, alpha));
}

bool Rows::toggle_if(bool enabled, std::string_view title, std::optional<std::string_view> description, bool& value) {
    row_rule();
    const TitleBlock block = text_block(title, description, 56.0f);
    const float height = std::max(block.height + 16.0f, description ? 64.0f : 52.0f);
    const ImGuiID id = next_auto_id();
    const Sense sense = enabled ? Sense::click : Sense::hover;
    const ImRect row = reserve_row(left_, width_, height, id, sense);
    const Response r = interact(row.Min, row.Max, id, sense);
    const bool was = value;
    bool changed = false;
    if (enabled && r.clicked) {
        value = !value;
        changed = true;
    }
    const float a = enabled ? 1.0f : 0.4f;
    paint_text_block(row.Min, row.Max, block, a);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float mid = (row.Min.y + row.Max.y) * 0.5f;
    const ImVec2 track_min(row.Max.x - 60.0f, mid - 13.0f);
    const ImVec2 track_max(row.Max.x - 16.0f, mid + 13.0f);
    fill_rounded(*draw, track_min, track_max, faded(palette::hairline, a), 13.0f);
    const float t = slide(id, value);
    if (t > 0) accent_fill(*draw, track_min, track_max, 13.0f, a * t);
    const float knob_x = (track_min.x + 13.0f) * (1.0f - t) + (track_max.x - 13.0f) * t;
    draw->AddCircleFilled(ImVec2(knob_x, mid), 10.0f, faded(palette::white, std::max(a, 0.6f)));
    if (r.has_focus) focus_outline(*draw, row.Min, row.Max, card_rounding);
    if (enabled && r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    access::State state = access::State::check(was, enabled);
    if (description) state.help = std::string(*description);
    access::describe(id, access::Role::checkbox, std::string(title), std::move(state), r);
    return changed;
}

bool Rows::nav(std::string_view title, std::string_view value_text) {
    row_rule();
    const float a_width = available_width();
    const ImGuiID id = next_auto_id();
    const ImRect row = reserve_row(left_, a_width, 52.0f, id, Sense::click);
    const Response r = interact(row.Min, row.Max, id, Sense::click);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    std::string label(title);
    label += ", ";
    label += value_text;
    access::describe(id, access::Role::button, std::move(label), access::State::plain(), r);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float mid = (row.Min.y + row.Max.y) * 0.5f;
    const ImVec2 c(row.Max.x - 25.0f, mid);
    icon(*draw, 1, ImVec2(c.x - 9, c.y - 9), ImVec2(c.x + 9, c.y + 9), r.hovered ? palette::quiet : palette::chevron, 2.2f);
    float value_width = 0;
    if (!value_text.empty()) {
        const Galley value = line(value_text, FontId{14, Family::proportional}, palette::text_secondary, 0.45f * a_width);
        value_width = value.size.x;
        paint(draw, ImVec2(row.Max.x - 37.0f - value.size.x, mid - value.size.y * 0.5f), value);
    }
    const Galley name = line(title, FontId{15, Family::semibold}, palette::text, row.GetWidth() - 65.0f - value_width);
    paint(draw, ImVec2(row.Min.x + inset, mid - name.size.y * 0.5f), name);
    if (r.has_focus) focus_outline(*draw, row.Min, row.Max, card_rounding);
    return r.clicked;
}

Rows::SliderRowTop Rows::begin_slider_row(std::string_view title, std::optional<std::string_view> description,
                                          std::string_view value_text) {
    row_rule();
    const SliderRowTop top{ImVec2(left_, cursor().y), width_};
    const float content_left = left_ + inset;
    const float content_width = width_ - 2 * inset;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The title line: the title at the left, the value text against the right edge, both
    // centred on a line at least the interactive height.
    const Galley name = layout(title, TextFormat{FontId{15, Family::semibold}, palette::text});
    const Galley value = layout(value_text, TextFormat{FontId{15, Family::proportional}, palette::text_secondary});
    const float line_top = top.min.y + 12.0f;
    const float line_height = std::max({theme::interact_height, name.size.y, value.size.y});
    const float line_mid = line_top + line_height * 0.5f;
    paint(draw, ImVec2(content_left, line_mid - name.size.y * 0.5f), name);
    paint(draw, ImVec2(content_left + content_width - value.size.x, line_mid - value.size.y * 0.5f), value);
    float y = line_top + line_height + 8.0f;
    if (description) {
        // 2 below the title line rather than the usual 8.
        y -= 6.0f;
        const Galley text = layout(*description, TextFormat{FontId{13, Family::proportional}, palette::text_secondary},
                                   content_width);
        paint(draw, ImVec2(content_left, y), text);
        y += text.size.y + 8.0f;
    }
    ImGui::SetCursorScreenPos(ImVec2(content_left, y));
    ImGui::SetNextItemWidth(content_width);
    return top;
}

void Rows::end_slider_row(const SliderRowTop& top, const Response& slider, std::string_view title,
                          std::optional<std::string_view> description, std::string_view value_text) {
    access::name(slider.id, std::string(title),
                 value_text.empty() ? std::nullopt : std::optional<std::string>(std::string(value_text)),
                 std::string(description.value_or("")));
    const float bottom = ImGui::GetItemRectMax().y + 12.0f;
    ImGui::SetCursorScreenPos(top.min);
    ImGui::ItemSize(ImVec2(top.width, bottom - top.min.y));
}

namespace {

struct EntryLimit {
    std::string* text;
    std::size_t max_chars;
};

// The bytes of `text` that hold its first `max_chars` characters (UTF-8).
std::size_t prefix_bytes(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == max_chars) return i;
        ++chars;
    }
    return text.size();
}

// Keeps the caller's string as the entry's buffer and refuses characters beyond the limit,
// typed or pasted, by cutting the edit back to it.
int entry_callback(ImGuiInputTextCallbackData* data) {
    auto* limit = static_cast<EntryLimit*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        limit->text->resize(std::size_t(data->BufTextLen));
        data->Buf = limit->text->data();
        return 0;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        const auto length = std::size_t(data->BufTextLen);
        const std::size_t keep = prefix_bytes(std::string_view(data->Buf, length), limit->max_chars);
        if (keep < length) data->DeleteChars(int(keep), int(length - keep));
    }
    return 0;
}

// The entry's outline in the theme's hovered and pressed looks (the toolkit draws only the
// idle one), and its text cursor 2.0 wide in the accent, drawn over the toolkit's 1.0 line
// in the text colour at the same place. Called right after the entry, with its padding.
void entry_looks(ImDrawList& draw, ImVec2 padding) {
    const ImGuiContext& g = *GImGui;
    const ImGuiID id = ImGui::GetItemID();
    const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const bool editing = ImGui::IsItemActive();
    state_outline(draw);
    const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    if (!editing || state == nullptr) return;
    const bool shown = !g.IO.ConfigInputTextCursorBlink || state->CursorAnim <= 0.0f ||
                       ImFmod(state->CursorAnim, 1.20f) <= 0.80f;
    if (!shown) return;
    // The toolkit measures the text up to the cursor glyph by glyph, at the current size.
    const float scale = g.FontSize / g.Font->FontSize;
    const int end = ImClamp(state->Stb.cursor, 0, state->CurLenW);
    float x = 0;
    for (int i = 0; i < end; ++i) x += g.Font->GetCharAdvance(state->TextW[i]) * scale;
    const ImVec2 at = ImFloor(ImVec2(frame.Min.x + padding.x + x - state->ScrollX, frame.Min.y + padding.y + g.FontSize));
    draw.PushClipRect(frame.Min, frame.Max, true);
    draw.AddLine(ImVec2(at.x, at.y - g.FontSize + 0.5f), ImVec2(at.x, at.y - 1.5f), palette::accent,
                 theme::text_cursor_width);
    draw.PopClipRect();
}

}  // namespace

bool Rows::text_input(std::string_view title, std::string& text, std::string_view hint, std::size_t max_chars) {
    row_rule();
    const ImVec2 min(left_, cursor().y);
    const float height = 60.0f;
    const float mid = min.y + height * 0.5f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const Galley name = layout(title, TextFormat{FontId{15, Family::semibold}, palette::text});
    paint(draw, ImVec2(min.x + inset, mid - name.size.y * 0.5f), name);
    const float entry_left = min.x + inset + name.size.x + 4.0f;
    const float entry_width = std::max(left_ + width_ - entry_left - 16.0f, 1.0f);

    const ImVec2 entry_padding(12, 9);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, entry_padding);
    for (const ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive})
        ImGui::PushStyleColor(c, palette::entry);
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, palette::caption);
    const float entry_height = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(ImVec2(entry_left, mid - entry_height * 0.5f));
    ImGui::SetNextItemWidth(entry_width);
    EntryLimit limit{&text, max_chars};
    const std::string hint_text(hint);
    const ImGuiID entry_id = next_auto_id();
    ImGui::PushID(int(entry_id));
    const ImGuiID input_id = ImGui::GetID("##entry");
    // A reader's new text replaces the text as typing it all would, cut to the limit; an entry
    // being edited lets go of its own copy first so that it shows the new text.
    bool set = false;
    const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    access::take_commands(input_id, enabled);  // a reader's SetFocus; an entry has nothing to invoke
    if (auto asked = access::take_request(input_id); asked && asked->text && enabled) {
        if (ImGui::GetActiveID() == input_id) ImGui::ClearActiveID();
        std::string next = std::move(*asked->text);
        next.resize(prefix_bytes(next, max_chars));
        set = next != text;
        text = std::move(next);
    }
    if (text.capacity() < text.size() + 1) text.reserve(text.size() + 1);
    const bool typed = ImGui::InputTextWithHint("##entry", hint_text.c_str(), text.data(), text.capacity() + 1,
                                                ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit,
                                                entry_callback, &limit);
    entry_looks(*draw, entry_padding);
    const bool changed = typed || set;
    const ImVec2 entry_min = ImGui::GetItemRectMin(), entry_max = ImGui::GetItemRectMax();
    // The hint an empty entry shows is its help for a reader, as a row's description is.
    access::State state = access::State::entry(text, enabled);
    if (text.empty()) state.help = hint_text;
    access::describe(input_id, entry_min, entry_max, access::Role::edit, std::string(title), std::move(state),
                     {false, false, changed});
    ImGui::PopID();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    ImGui::SetCursorScreenPos(min);
    ImGui::ItemSize(ImVec2(width_, height));
    return changed;
}

}  // namespace ui::kit
