// The About page: the version, the ways to reach support, the legal pages and the legal notice.
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "paths/paths.hpp"
#include "ui/app.hpp"
#include "ui/kit/look.hpp"
#include "ui/kit/rows.hpp"
#include "ui/kit/text.hpp"
#include "ui/pages/helpers.hpp"
#include "ui/site.hpp"

namespace ui {
namespace {

// Draws the About page from top to bottom and acts on clicks last. App::about gets the clicked
// rows from links as pairs of flags, sets these paragraphs in a framed card, and only then passes
// the folder or page to open_. While open_ is empty, the logs and legal rows still show but do
// nothing.
const std::array<std::string_view, 5> legal_notice{
    "Pixelshroud is proprietary software. It is licensed to you, not sold.",
    "The program, its censor styles, its texts and its artwork belong to their maker and are protected by "
    "copyright law and international treaties.",
    "You may not copy, sell, rent, lend or redistribute the program, in whole or in part, or take it apart to "
    "make another, except where the law allows it despite this notice.",
    "Use against these terms ends the licence, and the maker may enforce its rights to the fullest extent the law "
    "allows.",
    "Parts of the program are open-source software. Each of them stays under its own licence, which this notice "
    "does not change.",
};

// A section after 10 points of space with a card of two navigation rows; which was clicked.
std::pair<bool, bool> links(std::string_view section, std::string_view first, std::string_view second) {
    pages::space(10);
    kit::section(section);
    std::pair<bool, bool> clicked{false, false};
    // The callback fills `clicked` by reference, so group has to run it before returning for the
    // result to hold this pass's clicks.
    kit::group([&](kit::Rows& rows) {
        clicked.first = rows.nav(first, "");
        clicked.second = rows.nav(second, "");
    });
    return clicked;
}

}  // namespace

void App::about() {
    pages::note(fmt::format("{} {}", product, version_label(testers_)), kit::palette::text_secondary);

    const auto [support, logs] = links("Support", "Contact support", "Open the logs folder");
    pages::note(fmt::format("If support asks for your logs, open the folder and attach its files when you reply to "
                            "us. {} never sends them anywhere by itself.",
                            product),
                kit::palette::text_secondary);

    const auto [terms, privacy] = links("Legal", "Terms of service", "Privacy policy");

    pages::space(10);
    kit::section("Legal notice");
    {
        // The frame goes under the notes, which are laid out first.
        ImDrawList* draw = ImGui::GetWindowDrawList();
        ImDrawListSplitter splitter;
        // Merge puts channel 0 before channel 1, so the frame can be drawn once the height of the
        // notes is known and still lie beneath them.
        splitter.Split(draw, 2);
        splitter.SetCurrentChannel(draw, 1);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        // Measured before the inset narrows the region, so the card keeps the full width.
        const float width = ImGui::GetContentRegionAvail().x;
        pages::space(16);
        {
            pages::Inset inset(16, 16);
            // The group turns the paragraphs into one item, whose rectangle gives the bottom of
            // the last one below.
            ImGui::BeginGroup();
            for (std::string_view paragraph : legal_notice) pages::note(paragraph, kit::palette::text_secondary);
            ImGui::EndGroup();
        }
        // Adds bottom padding equal to the space above: notes ending at y 400 give a card ending
        // at 416.
        const ImVec2 max(min.x + width, ImGui::GetItemRectMax().y + 16);
        splitter.SetCurrentChannel(draw, 0);
        draw->AddRectFilled(min, max, kit::palette::surface, 14);
        draw->AddRect(min, max, kit::palette::hairline, 14, 0, 1);
        splitter.Merge(draw);
        // Goes back to the card's corner and reserves its whole size, so that what follows starts
        // below the bottom padding and not right under the notes.
        ImGui::SetCursorScreenPos(min);
        ImGui::ItemSize(ImVec2(width, max.y - min.y));
    }

    if (support) open_support(open_);
    if (logs && open_) {
        const std::filesystem::path folder = paths::env_dir("LOCALAPPDATA") / "Logs";
        std::error_code ignored;
        // The folder may not exist yet. A failure to create it is ignored, and the path is still
        // passed to open_.
        std::filesystem::create_directories(folder, ignored);
        const std::string text = core::path_text(folder);
        open_(text, explorer_message(text));
    }
    if (terms && open_) open_(terms_page(), browser_message(terms_page()));
    if (privacy && open_) open_(privacy_page(), browser_message(privacy_page()));
}

}  // namespace ui
