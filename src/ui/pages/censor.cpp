// "What to censor" and "How it looks": the parts a profile censors, and its style, size or
// colour and shape.
#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "ui/kit/slider.hpp"
#include "ui/kit/text.hpp"
#include "ui/pages.hpp"
#include "ui/pages/helpers.hpp"

namespace ui::pages {
namespace {

using vision::parts::Part;

// Draws two groups of a profile's settings, with each widget writing straight into the Profile it
// is given. censor turns membership of profile.parts into switches by walking a fixed table of
// sections, then adds the options and a warning when the list is empty. look draws the style grid
// first, because the style held after it decides whether a colour row, a slider or nothing
// follows. Nothing here saves the profile; that is left to the caller.
struct PartSwitch {
    Part part;
    std::string_view label;
    std::optional<std::string_view> description;
};

struct Section {
    std::string_view title;
    std::array<PartSwitch, 5> switches;
    // How many leading slots of switches are filled. "Anyone" fills 2 of 5 and the rest are
    // value-initialised, so looping over the whole array would draw rows with empty labels. Keep
    // it in step with the table by hand, at most 5.
    std::size_t count;
};

const std::array<Section, 4>& sections() {
    static const std::array<Section, 4> table{{
        {"Female",
         {{{Part::Chest, "Breasts", "Female breasts and nipples"},
           {Part::Groin, "Female genitals", "Vulva"},
           {Part::FaceFemale, "Female face", "Faces the model reads as female. That is a guess from the face alone, and the one it gets "
            "wrong most often."}}},
         3},
        {"Male",
         {{{Part::MaleGenitals, "Male genitals", "Penis and testicles"},
           {Part::MaleChest, "Male chest", "Bare male chests"},
           {Part::FaceMale, "Male face", "Faces the model reads as male. That is a guess from the face alone, and the one it gets "
            "wrong most often."}}},
         3},
        {"Anyone", {{{Part::Buttocks, "Buttocks", "Bare buttocks"}, {Part::Anus, "Anus", std::nullopt}}}, 2},
        {"More",
         {{{Part::Eyes, "Eyes", "A bar over the eyes of every detected face"},
           {Part::Mouth, "Mouth", "The mouth of every detected face"},
           {Part::Belly, "Belly", "Bare stomachs"},
           {Part::Feet, "Feet", "Bare feet"},
           {Part::Armpits, "Armpits", "Bare armpits"}}},
         5},
    }};
    return table;
}

// In the order of shape::Shape's values, since segmented casts between index and enum.
constexpr std::array<std::string_view, 2> shape_options{"Box", "Circle"};

// The size card's row for a style: none, the colour row, or the slider with its label.
std::optional<std::string_view> size_label(canvas::Style style) {
    switch (style) {
        case canvas::Style::Black:
        case canvas::Style::Static:
        case canvas::Style::Hazard:
        case canvas::Style::BrandBlock: return std::nullopt;
        case canvas::Style::Ascii: return "Letter size";
        case canvas::Style::Frosted: return "Blur radius";
        // A style not named above lands here and gets a slider, so a new style without a size
        // needs its own case.
        default: return "Block size";
    }
}

}  // namespace

void censor(settings::Profile& profile, bool locked) {
    for (const Section& section : sections()) {
        kit::section(section.title);
        kit::group([&](kit::Rows& rows) {
            for (std::size_t i = 0; i < section.count; ++i) {
                const PartSwitch& s = section.switches[i];
                // Worked out afresh on each draw; profile.parts is the only record of what is on.
                bool on = std::ranges::find(profile.parts, s.part) != profile.parts.end();
                if (!rows.toggle_if(true, s.label, s.description, on)) continue;
                // The switch has just flipped, so turning on means the part was absent and
                // push_back adds no duplicate.
                if (on)
                    profile.parts.push_back(s.part);
                else
                    std::erase(profile.parts, s.part);
            }
        });
    }
    kit::section("Options");
    kit::group([&](kit::Rows& rows) {
        rows.toggle_if(true, "Also when covered", "Underwear, bikinis", profile.include_covered);
        if (locked) {
            // A throwaway value shows the row as off while profile.rotations keeps the user's
            // choice for when the lock lifts.
            bool off = false;
            rows.toggle_if(false, "Sideways and upside-down bodies", "Off without GPU acceleration", off);
        } else {
            rows.toggle_if(true, "Sideways and upside-down bodies", "One extra detection pass per scan",
                           profile.rotations);
        }
    });
    // Tested after the switches, so clearing the last part brings the warning up in the same pass.
    if (profile.parts.empty())
        note("Nothing is selected, so nothing will be censored.", kit::palette::warning);
}

void look(settings::Profile& profile, previews::Previews& previews) {
    kit::section("Style");
    previews::refresh(previews, profile.brand_color);
    previews::style_grid(previews, profile.style);
    if (profile.style == canvas::Style::BrandBlock) {
        kit::group([&](kit::Rows& rows) { colour_row(rows, "Block colour", profile.brand_color); });
    } else if (const auto label = size_label(profile.style)) {
        // Formatted before the slider runs, so a drag reaches the figure on the next draw.
        const std::string value = fmt::format("{} px", profile.pixel_size);
        kit::group([&](kit::Rows& rows) {
            rows.slider_with(*label, std::nullopt, value,
                             [&] { return kit::slider_with(profile.pixel_size, 6u, 160u, true); });
        });
    }
    kit::section("Shape");
    if (const auto picked = segmented<shape::Shape>("Shape", shape_options, profile.shape))
        profile.shape = *picked;
    if (profile.shape == shape::Shape::Circle)
        note("An ellipse around each detection, sized to cover the whole padded box.",
             kit::palette::text_secondary);
}

}  // namespace ui::pages
