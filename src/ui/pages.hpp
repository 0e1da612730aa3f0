// The contents of the pages that edit one censor profile, and what the page dispatch hands
// them. Each draws into the current layout region and edits the profile in place; the
// settings exchange finds the change on the same pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/monitor_stats.hpp"
#include "settings/settings.hpp"
#include "ui/kit/rows.hpp"
#include "ui/previews.hpp"

namespace ui::pages {

// The Sound page: the tones played while blocking is on.
void sound(settings::Sound& sound);

// "What to censor" and "How it looks". `locked`: detection runs on the processor.
void censor(settings::Profile& profile, bool locked);
void look(settings::Profile& profile, previews::Previews& previews);

// "Border and text" and "Reverse mode"; `confirmation_open` is set while the reverse mode
// dialog shows, so that Escape and the back button keep to the page.
void border(settings::Profile& profile);
void reverse(settings::Profile& profile, bool& confirmation_open);
// Closes the reverse mode dialog unanswered, for a caller that stops showing it.
void close_reverse_confirmation();
// One text row per label text, the first with `first_hint`.
void text_rows(kit::Rows& rows, std::vector<std::string>& texts, std::string_view label, std::string_view first_hint,
               std::size_t char_limit);

// "Screen filters" and "Performance". `common_speed`: 0 .. 2, or 255 for none.
void filters(settings::Profile& profile);
void performance(settings::Profile& profile, bool locked, std::uint8_t common_speed,
                 std::optional<std::uint32_t> largest_hold, const std::vector<std::string>& right_now);

// Display names as a sentence: "no screen", "A", "A and B", "A, B and C".
std::string screens_sentence(const std::vector<std::string>& names);

// The "Right now" line of one display using the edited profile.
std::string right_now_line(const engine::MonitorStats& stats,
                           const std::map<std::string, settings::MonitorSettings>& monitors);

}  // namespace ui::pages
