// The site's addresses hang off the one origin the update code checks offered pages against.
#include "ui/site.hpp"

#include <fmt/format.h>

#include "ui/app.hpp"
#include "update/offer/site.hpp"
#include "update/offer/version.hpp"

namespace ui {

// Builds the web addresses and the sentences for the user by plain joining, with no separator
// added, so the origin has to end in a slash. Opening the support page prepares both the address
// and a fallback sentence containing it, then hands them to the opener it was given.
std::string support_page() {
    return fmt::format("{}support?version={}", update::site_origin, update::running_version);
}
std::string terms_page() { return fmt::format("{}terms", update::site_origin); }
std::string privacy_page() { return fmt::format("{}privacy", update::site_origin); }
std::string builtin_download_page() { return std::string(update::download_page); }

std::string browser_message(std::string_view address) {
    return fmt::format("{} couldn't open your browser. Open this address in it yourself:\n\n{}", product, address);
}

std::string explorer_message(std::string_view folder) {
    return fmt::format("{} couldn't open File Explorer. Open this folder in it yourself:\n\n{}", product, folder);
}

void open_support(const Open& open) {
    // An empty std::function throws when called, so without an opener nothing happens.
    if (!open) return;
    std::string address = support_page();
    // The sentence must be built before the address is moved away below.
    std::string message = browser_message(address);
    open(std::move(address), std::move(message));
}

std::string version_label(bool testers) {
    return fmt::format("v{}{}", update::running_version, testers ? " · testers" : "");
}

}  // namespace ui
