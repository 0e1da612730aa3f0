// What the stand-ins of the per-screen page contents were handed in the last pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.hpp"
#include "ui/app.hpp"

namespace standins {

struct Calls {
    int screen_tabs = 0;
    std::optional<ui::Page> page;
    const settings::Profile* profile = nullptr;
    bool locked = false;
    std::uint8_t common_speed = 0;
    std::optional<std::uint32_t> largest_hold;
    std::vector<std::string> right_now;
};
extern Calls calls;

}  // namespace standins
