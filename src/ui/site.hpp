// The product's name and its web pages as the settings window shows and opens them: the version
// label, the support, terms, privacy and download pages, and the sentences shown when a browser
// or File Explorer cannot be opened.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ui {

inline constexpr std::string_view product = "Pixelshroud";

// Opens a web address or a folder for the desktop user, with the sentence to show when that
// fails (the shell's open-as-user in the program).
using Open = std::function<void(std::string address, std::string message)>;

// The product web site's pages.
std::string support_page();  // with "?version=" and the running version
std::string terms_page();
std::string privacy_page();
std::string builtin_download_page();

// "Pixelshroud couldn't open your browser. Open this address in it yourself:\n\n<address>"
std::string browser_message(std::string_view address);
// "Pixelshroud couldn't open File Explorer. Open this folder in it yourself:\n\n<folder>"
std::string explorer_message(std::string_view folder);

// Opens the support page, naming the running version.
void open_support(const Open& open);

}  // namespace ui
