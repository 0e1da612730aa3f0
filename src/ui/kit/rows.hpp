// Cards and their rows: ui::kit::group draws one rounded card and hands its content to a
// build function with a ui::kit::Rows, whose methods each add one full-width row (a switch,
// a navigation row, a slider row, a text entry, a colour) separated from the previous row by
// a hairline, and report what the page needs to know. Rows edit the values the page lends
// them; they never read or write settings.
#pragma once

#include "ui/kit/response.hpp"
#include "ui/kit/text.hpp"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ui::kit {

class Rows {
public:
    // A row builder over the current layout region, with no rows yet.
    Rows();

    // Title, optional description and an animated switch; the whole row is the click target.
    // True exactly in the pass in which a click flipped the value. A disabled row ignores
    // clicks and is drawn at alpha 0.4.
    bool toggle_if(bool enabled, std::string_view title, std::optional<std::string_view> description, bool& value);

    // Title, value text and a right chevron, 52 high; true when clicked.
    bool nav(std::string_view title, std::string_view value_text);

    // Title with the value text at the right, optional description, then the caller's slider
    // across the row; returns the slider's result unchanged. `slider` draws the kit slider
    // into the region it is given (the item width is set to the row's width) and returns its
    // result; readers hear the slider by the row's title, with the value text and description.
    template <class Slider>
    Response slider_with(std::string_view title, std::optional<std::string_view> description,
                         std::string_view value_text, Slider&& slider) {
        const SliderRowTop top = begin_slider_row(title, description, value_text);
        const Response r = std::forward<Slider>(slider)();
        end_slider_row(top, r, title, description, value_text);
        return r;
    }

    // Title and a single-line text entry of at most max_chars characters (longer input is
    // refused); the hint shows while the text is empty. True when the entry changed the text.
    bool text_input(std::string_view title, std::string& text, std::string_view hint, std::size_t max_chars);

    // Title and a colour swatch that opens the toolkit's colour editor; the edited colour is
    // written into the caller's three 8-bit components in every pass.
    void color(std::string_view title, std::array<std::uint8_t, 3>& colour);

    // The title-and-description block of a switch row, laid out for the region's available
    // width minus 32 minus the reserved width.
    struct TitleBlock {
        Galley title;
        std::optional<Galley> description;
        float height = 0;
    };
    static TitleBlock text_block(std::string_view title, std::optional<std::string_view> description,
                                 float reserved_width);
    // Paints a block into a row, vertically centred, 16 from the row's left, at alpha a.
    static void paint_text_block(ImVec2 row_min, ImVec2 row_max, const TitleBlock& block, float alpha);

    std::size_t row_count() const { return row_count_; }

private:
    struct SliderRowTop {
        ImVec2 min;
        float width;
    };
    SliderRowTop begin_slider_row(std::string_view title, std::optional<std::string_view> description,
                                  std::string_view value_text);
    void end_slider_row(const SliderRowTop& top, const Response& slider, std::string_view title,
                        std::optional<std::string_view> description, std::string_view value_text);
    // The hairline above every row but the first, and the count.
    void row_rule();

    float left_;
    float width_;
    std::size_t row_count_ = 0;
};

namespace detail {
struct Card {
    Card();
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

private:
    ImVec2 min_;
    float width_;
    ImDrawListSplitter splitter_;
};
}  // namespace detail

// A card as wide as the region allows, its content built by build(Rows&); returns what build
// returns.
template <class Build>
auto group(Build&& build) -> std::invoke_result_t<Build, Rows&> {
    detail::Card card;
    Rows rows;
    return std::forward<Build>(build)(rows);
}

}  // namespace ui::kit
