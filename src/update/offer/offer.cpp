// The offer's reading rules: keys by name or by position, strict types, and the checks that
// decide which parts of a readable offer are kept.
#include <optional>
#include <string>
#include <string_view>

#include "core/strings.hpp"
#include "update/offer/site.hpp"
#include "update/offer/found.hpp"
#include "update/offer/version.hpp"

namespace update {
namespace {

using Json = nlohmann::json;

// The members of a record, by key in an object or by position in an array of `min` to `max`
// values. Nothing when the value is neither or the array's length is wrong.
struct Members {
    const Json* json = nullptr;
    bool array = false;

    // The member, or null when it is missing.
    const Json* at(std::string_view key, std::size_t index) const {
        if (array) return index < json->size() ? &(*json)[index] : nullptr;
        const auto it = json->find(key);
        return it == json->end() ? nullptr : &*it;
    }
};

std::optional<Members> members(const Json& json, std::size_t min, std::size_t max) {
    if (json.is_object()) return Members{&json, false};
    if (json.is_array() && json.size() >= min && json.size() <= max) return Members{&json, true};
    return std::nullopt;
}

// A required or optional string member; false when present with another type (null too).
bool read_text(const Members& m, std::string_view key, std::size_t index, bool required, std::string& out) {
    const Json* value = m.at(key, index);
    if (!value) return !required;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

struct Offered {
    std::string version;
    std::string notes;
    std::string page;
    std::optional<Installer> installer;
};

bool read_installer(const Json& json, Installer& out) {
    const auto m = members(json, 3, 3);
    if (!m) return false;
    if (!read_text(*m, "url", 0, true, out.url) || !read_text(*m, "sha256", 1, true, out.sha256)) return false;
    const Json* bytes = m->at("bytes", 2);
    if (!bytes) return false;
    // Only whole numbers count; the parser keeps non-negative ones as unsigned.
    if (bytes->is_number_unsigned()) {
        out.bytes = bytes->get<std::uint64_t>();
        return true;
    }
    return false;
}

std::optional<Offered> read_offered(const Json& json) {
    const auto m = members(json, 1, 4);
    if (!m) return std::nullopt;
    Offered offered;
    if (!read_text(*m, "version", 0, true, offered.version) || !read_text(*m, "notes", 1, false, offered.notes) ||
        !read_text(*m, "page", 2, false, offered.page)) {
        return std::nullopt;
    }
    if (const Json* installer = m->at("installer", 3); installer && !installer->is_null()) {
        Installer read;
        if (!read_installer(*installer, read)) return std::nullopt;
        offered.installer = std::move(read);
    }
    return offered;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// True when every byte may stand in a URI and is safe to hand to the shell: letters, digits
// and -._~:/?#[]@!$&()*+,;=% only. No quotes, spaces, controls, backslashes, angle brackets or
// anything outside ASCII.
bool uri_text(std::string_view text) {
    static constexpr std::string_view marks = "-._~:/?#[]@!$&()*+,;=%";
    for (const char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && marks.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// The installer as kept: each rule on the text exactly as received.
std::optional<Installer> kept_installer(Installer installer) {
    const std::string_view url = installer.url;
    if (!starts_with(url, download_origin()) || !url.ends_with(".exe") || !uri_text(url)) return std::nullopt;
    for (char& c : installer.sha256) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (installer.sha256.size() != 64) return std::nullopt;
    for (const char c : installer.sha256) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    if (installer.bytes < 1 || installer.bytes > 1'000'000'000) return std::nullopt;
    return installer;
}

}  // namespace

Found found_in(const Json* update) {
    if (!update || update->is_null()) return Found::no_newer();
    std::optional<Offered> offered = read_offered(*update);
    if (!offered) return Found::unreadable();
    // The version becomes part of a file name.
    if (trim_white(offered->version).size() > longest_version || !parse_version(offered->version)) {
        return Found::unreadable();
    }
    if (!is_newer(offered->version)) return Found::no_newer();

    Available offer;
    offer.version = std::string(trim_white(offered->version));
    offer.notes = std::string(core::first_chars(trim_white(offered->notes), 300));
    const std::string_view page = trim_white(offered->page);
    const bool page_usable = starts_with(page, site_origin) && uri_text(page);
    offer.page = std::string(page_usable ? page : download_page);
    if (offered->installer) offer.installer = kept_installer(std::move(*offered->installer));
    return Found::available(std::move(offer));
}

}  // namespace update
