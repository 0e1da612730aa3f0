// The update button's thread runs the updater itself, with the window's way of opening pages.
#include "ui/program_updater.hpp"

#include <utility>

#include "updater/install/install.hpp"

namespace ui {

UpdaterBody program_updater(Open open) {
    return [open = std::move(open)](updater::Ready ready, std::shared_ptr<engine::Shared> shared,
                                    std::function<std::string()> download_page) {
        updater::Hooks hooks;
        hooks.open_page = [open](std::string_view address, std::string_view fallback) {
            if (open) open(std::string(address), std::string(fallback));
        };
        updater::start(std::move(ready), *shared, std::move(download_page), hooks);
    };
}

}  // namespace ui
