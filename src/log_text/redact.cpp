// Scrubbing of one text: paths, then ids, then the user's and the computer's names. Paths and
// ids are found by their ASCII marks; names and servers are written in any script, so those
// two look at whole UTF-8 characters. Text that is not valid UTF-8 passes through untouched.
#include <cstddef>
#include <optional>
#include <string>

#include "core/strings.hpp"
#include "log_text/text.hpp"
#include "log_text/unicode.hpp"

namespace logs {
namespace {

bool is_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_separator(char c) { return c == '\\' || c == '/'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters Windows refuses in file names, and the line breaks, tabs and backticks that
// surround a path in a message. Spaces and parentheses stay inside: folder names hold them.
bool ends_path(char c) {
    constexpr std::string_view ends = "\n\r\t\"<>|*?:`";
    return ends.find(c) != std::string_view::npos;
}

constexpr std::string_view verbatim_prefix = "\\\\?\\";

// A drive ("D:\" or "D:/") stands at `i`, not glued to a word before it.
bool starts_drive(std::string_view text, std::size_t i) {
    return i + 2 < text.size() && is_letter(text[i]) && text[i + 1] == ':' &&
           is_separator(text[i + 2]) && (i == 0 || !is_alnum(text[i - 1]));
}

// A server's name may be written in any script, so a share starts with a letter or number of
// any script, not just of ASCII.
bool starts_server(std::string_view text, std::size_t at) {
    if (at >= text.size()) return false;
    const core::Utf8Char c = core::decode_char(text.substr(at));
    return c.valid && unicode::is_letter_or_number(c.value);
}

// Where the body of a path starting at `i` begins, or npos when no path starts there. The
// body is where the search for the path's end begins, past a drive's colon.
std::size_t path_body(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    if (text.substr(i).starts_with(verbatim_prefix)) {
        const bool drive = is_letter(at(i + 4)) && at(i + 5) == ':' && is_separator(at(i + 6));
        return drive ? i + 6 : i + 4;
    }
    if (starts_drive(text, i)) return i + 2;
    if (at(i) == '\\' && at(i + 1) == '\\' && starts_server(text, i + 2) &&
        (i == 0 || text[i - 1] != '\\')) {
        return i + 2;
    }
    return std::string_view::npos;
}

std::string_view drop_verbatim(std::string_view path) {
    if (path.starts_with(verbatim_prefix)) path.remove_prefix(verbatim_prefix.size());
    return path;
}

// Whether `folder` is the program folder or lies inside it; on success, the rest after it.
std::optional<std::string_view> inside(std::string_view folder, std::string_view app) {
    folder = drop_verbatim(folder);
    app = drop_verbatim(app);
    while (!app.empty() && is_separator(app.back())) app.remove_suffix(1);
    if (app.empty() || folder.size() < app.size()) return std::nullopt;
    for (std::size_t k = 0; k < app.size(); ++k) {
        const char a = folder[k];
        const char b = app[k];
        const bool same = is_separator(a) ? is_separator(b) : lower(a) == lower(b);
        if (!same) return std::nullopt;
    }
    if (folder.size() > app.size() && !is_separator(folder[app.size()])) return std::nullopt;
    return folder.substr(app.size());
}

// The program's own files (its sources as failure locations name them, its libraries, the
// program itself, the models and the settings) are worth naming; any other name may be
// personal.
bool kept_name(std::string_view name) {
    std::string run;
    for (const char c : name) {
        if (!is_alnum(c) && c != '.' && c != '-' && c != '_') break;
        run += lower(c);
    }
    if (run.empty()) return false;
    if (run == "settings.json" || run == "settings.json.tmp") return true;
    const std::size_t dot = run.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view extension = std::string_view(run).substr(dot + 1);
    return extension == "cpp" || extension == "dll" || extension == "exe" || extension == "onnx";
}

std::string replace_path(std::string_view path, const std::optional<std::string>& app_dir) {
    std::size_t last = std::string_view::npos;
    for (std::size_t k = 0; k < path.size(); ++k) {
        if (is_separator(path[k])) last = k;
    }
    if (last == std::string_view::npos) return "<path>";
    const std::string_view folder = path.substr(0, last);
    const std::string_view name = path.substr(last + 1);

    std::string out = "<path>";
    if (app_dir) {
        if (const auto rest = inside(folder, *app_dir)) {
            out = "<app>";
            out += *rest;
        }
    }
    if (kept_name(name)) {
        out += '\\';
        out += name;
    }
    return out;
}

// Paths become "<app>..." or "<path>", keeping the name of the program's own kinds of file.
std::string scrub_paths(std::string_view text, const std::optional<std::string>& app_dir) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t body = path_body(text, i);
        if (body == std::string_view::npos) {
            out += text[i++];
            continue;
        }
        std::size_t end = body;
        while (end < text.size() && !ends_path(text[end])) ++end;
        // A colon that belongs to the next path's drive ("... and D:\c\secret.txt") ends this
        // path before the drive letter, so that the next path is found and scrubbed too.
        if (end < text.size() && starts_drive(text, end - 1) && end - 1 > body) --end;
        out += replace_path(text.substr(i, end - i), app_dir);
        i = end;
    }
    return out;
}

// 8-4-4-4-12 hexadecimal ids become "<id>".
std::string scrub_ids(std::string_view text) {
    constexpr std::size_t length = 36;
    const auto id_at = [&](std::size_t i) {
        if (i > 0 && is_alnum(text[i - 1])) return false;
        if (i + length < text.size() && is_alnum(text[i + length])) return false;
        for (std::size_t k = 0; k < length; ++k) {
            const char c = text[i + k];
            const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
            if (dash ? c != '-' : !is_hex(c)) return false;
        }
        return true;
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i + length <= text.size()) {
        if (id_at(i)) {
            out += "<id>";
            i += length;
        } else {
            out += text[i++];
        }
    }
    out += text.substr(i);
    return out;
}

// The length in bytes of the value's match at the start of the text, or 0. Characters are
// compared by their simple case folding, which maps one character to one, so the match has
// as many characters as the value but may differ from it in bytes (the Kelvin sign, three
// bytes, folds to the ASCII "k"). A sequence that is not valid UTF-8 matches only the same
// bytes.
std::size_t match_length(std::string_view text, std::string_view value) {
    std::size_t t = 0;
    std::size_t v = 0;
    while (v < value.size()) {
        if (t >= text.size()) return 0;
        const core::Utf8Char a = core::decode_char(text.substr(t));
        const core::Utf8Char b = core::decode_char(value.substr(v));
        const bool same = a.valid && b.valid
                              ? unicode::fold(a.value) == unicode::fold(b.value)
                              : text.substr(t, a.length) == value.substr(v, b.length);
        if (!same) return 0;
        t += a.length;
        v += b.length;
    }
    return t;
}

// Whole-word occurrences of the value, case ignored, become the replacement. The text is
// walked a character at a time, so a match starts only where a character does. Only ASCII
// letters and digits bind a match to a word: a name in a script written without spaces
// between words must still be found.
std::string scrub_word(std::string_view text, std::string_view value,
                       std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (i == 0 || !is_alnum(text[i - 1])) {
            const std::size_t length = match_length(text.substr(i), value);
            const std::size_t after = i + length;
            if (length > 0 && (after == text.size() || !is_alnum(text[after]))) {
                out += replacement;
                i = after;
                continue;
            }
        }
        const std::size_t step = core::decode_char(text.substr(i)).length;
        out += text.substr(i, step);
        i += step;
    }
    return out;
}

}  // namespace

std::string redact_with(const Scrub& scrub, std::string_view text) {
    if (text.empty()) return {};
    std::string out = scrub_ids(scrub_paths(text, scrub.app_dir));
    for (const auto& [value, replacement] : scrub.pairs) {
        // A one-letter name would blot out every lone letter of the text, in any script.
        if (value.size() > core::decode_char(value).length) out = scrub_word(out, value, replacement);
    }
    return out;
}

}  // namespace logs
