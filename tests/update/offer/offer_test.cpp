// The "update" value of an answer: which outcome each shape gives, and what a readable offer
// keeps of its notes, page and installer.
#include <gtest/gtest.h>

#include <string>

#include "update/offer/site.hpp"
#include "update/offer/found.hpp"

namespace update {
namespace {

using Json = nlohmann::json;
using Kind = Found::Kind;

// Parsing throws on text that is not JSON, so the argument must at least parse. json is gone on
// return, so the Found must not refer into it.
Found read(const std::string& text) {
    const Json json = Json::parse(text);
    return found_in(&json);
}

// Already lower case, so it also serves as the expected digest for upper-case input.
const std::string sha = std::string(64, 'a');
const std::string url = download_origin() + "Pixelshroud-Setup-1.0.13.exe";

std::string with_installer(const std::string& installer) {
    // The text is pasted in as it is, so the caller picks the JSON type: null, a list, an object,
    // or a string that brings its own quotes.
    return R"({"version":"1.0.13","installer":)" + installer + "}";
}

struct KindCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string update;
    Kind kind;
};

class FoundKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(FoundKind, MapsEveryShapeToItsOutcome) { EXPECT_EQ(read(GetParam().update).kind, GetParam().kind); }

// The rows assume that the running version is 1.0.12. Parts compare as numbers: 1.0.9 is older
// because 9 < 12, though as text it would sort later, and an absent fourth part equals 0.
// 4294967296 is 2^32, one more than 32 bits hold. 59 zeros plus the five characters of 2.0.0 make
// 64. An installer whose field is absent or of the wrong type makes the whole offer Unreadable;
// fields of the right type with unacceptable values cost only the installer, as the
// DropsAnInstaller test below shows.
INSTANTIATE_TEST_SUITE_P(
    Table, FoundKind,
    ::testing::Values(
        KindCase{"null", "null", Kind::NoNewer}, KindCase{"no_version", R"({"notes":"x"})", Kind::Unreadable},
        KindCase{"string", R"("1.0.13")", Kind::Unreadable}, KindCase{"number", "13", Kind::Unreadable},
        KindCase{"empty_array", "[]", Kind::Unreadable},
        KindCase{"five_element_array", R"(["1.0.13","","",null,1])", Kind::Unreadable},
        KindCase{"equal", R"({"version":"1.0.12"})", Kind::NoNewer},
        KindCase{"equal_four_parts", R"({"version":"1.0.12.0"})", Kind::NoNewer},
        KindCase{"older", R"({"version":"1.0.9"})", Kind::NoNewer},
        KindCase{"newer", R"({"version":"1.0.13"})", Kind::Available},
        KindCase{"positional", R"(["1.0.13","notes"])", Kind::Available},
        KindCase{"version_null", R"({"version":null})", Kind::Unreadable},
        KindCase{"version_number", R"({"version":1.013})", Kind::Unreadable},
        KindCase{"notes_null", R"({"version":"1.0.13","notes":null})", Kind::Unreadable},
        KindCase{"page_null", R"({"version":"1.0.13","page":null})", Kind::Unreadable},
        KindCase{"suffix", R"({"version":"1.0.13-beta"})", Kind::Unreadable},
        KindCase{"path_in_version", R"({"version":"../../1.0.13"})", Kind::Unreadable},
        KindCase{"quote_in_version", R"({"version":"1.0.13\""})", Kind::Unreadable},
        KindCase{"five_parts", R"({"version":"1.0.13.0.0"})", Kind::Unreadable},
        KindCase{"part_too_large", R"({"version":"4294967296"})", Kind::Unreadable},
        // Leading zeros make a valid version of any length; past 64 characters it is refused.
        KindCase{"version_of_64", R"({"version":")" + std::string(59, '0') + R"(2.0.0"})", Kind::Available},
        KindCase{"version_of_65", R"({"version":")" + std::string(60, '0') + R"(2.0.0"})", Kind::Unreadable},
        KindCase{"bytes_negative", with_installer(R"({"url":"u","sha256":"s","bytes":-1})"), Kind::Unreadable},
        KindCase{"bytes_fraction", with_installer(R"({"url":"u","sha256":"s","bytes":1.5})"), Kind::Unreadable},
        KindCase{"bytes_string", with_installer(R"({"url":"u","sha256":"s","bytes":"5"})"), Kind::Unreadable},
        KindCase{"bytes_missing", with_installer(R"({"url":"u","sha256":"s"})"), Kind::Unreadable},
        KindCase{"url_null", with_installer(R"({"url":null,"sha256":"s","bytes":5})"), Kind::Unreadable},
        KindCase{"installer_two_elements", with_installer(R"(["u","s"])"), Kind::Unreadable},
        KindCase{"installer_string", with_installer(R"("u")"), Kind::Unreadable}),
    [](const auto& info) { return std::string(info.param.name); });

// A null pointer stands for an answer without the update value; a JSON null gives the same outcome
// in the table above.
TEST(FoundIn, AbsentUpdateIsNoNewer) { EXPECT_EQ(found_in(nullptr).kind, Kind::NoNewer); }

TEST(FoundIn, VersionAloneGivesTheBuiltInPageAndNoInstaller) {
    // The \n is a JSON escape inside a raw string, so the parsed version really ends in a line
    // break, which must be trimmed. The unknown key future must not spoil the offer.
    const Found found = read(R"({"version":"  1.0.13 \n","future":true})");
    ASSERT_EQ(found.kind, Kind::Available);
    EXPECT_EQ(found.offer->version, "1.0.13");
    EXPECT_EQ(found.offer->notes, "");
    EXPECT_EQ(found.offer->page, download_page);
    EXPECT_FALSE(found.offer->installer);
}

TEST(FoundIn, NotesAreTrimmedThenCutToThreeHundredCharacters) {
    std::string notes;
    for (int i = 0; i < 500; ++i) notes += "\u00e9";  // two bytes each, so a byte cut would split one
    const Found found = read(Json{{"version", "1.0.13"}, {"notes", "\n\n" + notes + "\n"}}.dump());
    ASSERT_EQ(found.kind, Kind::Available);
    // 300 characters of two bytes each are 600 bytes. The leading line breaks must go before the
    // cut, or they would use up two of the 300.
    EXPECT_EQ(found.offer->notes, notes.substr(0, 600));
}

TEST(FoundIn, KeepsOnlyPagesOnTheWebSite) {
    const std::string good = std::string(site_origin) + "notes/1.0.13";
    // A page that is text but not acceptable falls back to download_page, whereas a null page
    // makes the offer Unreadable. Outer blanks are trimmed and inner ones refused, as are quotes,
    // backslashes, angle brackets and the control character 0x7f, while ? & = and % pass. The last
    // row lacks the origin's final character, so a match on part of the origin is not enough.
    struct Case {
        std::string page;
        std::string expected;
    } cases[] = {
        {" " + good + "\t", good},
        {"https://elsewhere.example/notes", std::string(download_page)},
        {"http" + good.substr(5), std::string(download_page)},
        {good + " x", std::string(download_page)},
        {good + "?a=1&b=%20", good + "?a=1&b=%20"},
        {good + "\"&calc", std::string(download_page)},
        {good + "'", std::string(download_page)},
        {good + "\\x", std::string(download_page)},
        {good + "<x>", std::string(download_page)},
        {good + "\x7f", std::string(download_page)},
        {"", std::string(download_page)},
        {std::string(site_origin).substr(0, site_origin.size() - 1), std::string(download_page)},
    };
    for (const Case& c : cases) {
        const Found found = read(Json{{"version", "1.0.13"}, {"page", c.page}}.dump());
        ASSERT_EQ(found.kind, Kind::Available);
        EXPECT_EQ(found.offer->page, c.expected) << c.page;
    }
}

TEST(FoundIn, DropsAnInstallerThatBreaksARuleButKeepsTheOffer) {
    // Zero bytes and anything above 1'000'000'000 are refused. The digest needs exactly 64 hex
    // digits in either case, and the url must begin with download_origin() and end in lower-case
    // .exe. Unlike the version and the page, url and digest are not trimmed: a trailing blank
    // drops the installer.
    struct Case {
        const char* name;
        std::string url;
        std::string sha256;
        std::uint64_t bytes;
        bool kept;
    } cases[] = {
        {"valid", url, sha, 5, true},
        {"largest_size", url, sha, 1'000'000'000, true},
        {"upper_case_digest", url, std::string(64, 'A'), 5, true},
        {"size_zero", url, sha, 0, false},
        {"size_too_large", url, sha, 1'000'000'001, false},
        {"digest_63", url, std::string(63, 'a'), 5, false},
        {"digest_65", url, std::string(65, 'a'), 5, false},
        {"digest_letter", url, std::string(63, 'a') + "g", 5, false},
        {"digest_trailing_blank", url, sha + " ", 5, false},
        {"upper_case_ending", url.substr(0, url.size() - 4) + ".EXE", sha, 5, false},
        {"plain_http", "http" + url.substr(5), sha, 5, false},
        {"other_host", "https://elsewhere.example/Pixelshroud-Setup-1.0.13.exe", sha, 5, false},
        {"trailing_blank", url + " ", sha, 5, false},
        {"blank_inside", download_origin() + "a b.exe", sha, 5, false},
        {"query_and_escape", download_origin() + "a%20b(1)&x=1;y=2.exe", sha, 5, true},
        {"double_quote", download_origin() + "a\".exe", sha, 5, false},
        {"single_quote", download_origin() + "a'.exe", sha, 5, false},
        {"backslash", download_origin() + "a\\b.exe", sha, 5, false},
        {"angle_bracket", download_origin() + "a<b.exe", sha, 5, false},
        {"control", download_origin() + "a\x01.exe", sha, 5, false},
        {"non_ascii", download_origin() + "\xC3\xA9.exe", sha, 5, false},
        {"backquote", download_origin() + "a`b.exe", sha, 5, false},
    };
    for (const Case& c : cases) {
        const Json installer{{"url", c.url}, {"sha256", c.sha256}, {"bytes", c.bytes}};
        // Dumping escapes quotes, backslashes and control characters and parsing restores them, so
        // found_in sees the raw character.
        const Found found = read(Json{{"version", "1.0.13"}, {"installer", installer}}.dump());
        ASSERT_EQ(found.kind, Kind::Available) << c.name;
        ASSERT_EQ(found.offer->installer.has_value(), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(found.offer->installer->url, c.url);
            // In the upper_case_digest row, 64 times A must come back as 64 times a.
            EXPECT_EQ(found.offer->installer->sha256, sha) << "stored in lower case";
            EXPECT_EQ(found.offer->installer->bytes, c.bytes);
        }
    }
}

TEST(FoundIn, ReadsTheInstallerInPositionalFormAndNullAsNone) {
    // The outer list is version, notes, page, installer and the inner one url, sha256, bytes, so
    // position alone gives the meaning. The empty page is still text, so it does not make the
    // offer Unreadable as null would.
    const Found positional = read(R"(["1.0.13","n","",[")" + url + R"(",")" + sha + R"(",7]])");
    ASSERT_EQ(positional.kind, Kind::Available);
    ASSERT_TRUE(positional.offer->installer);
    EXPECT_EQ(positional.offer->installer->bytes, 7u);
    EXPECT_EQ(positional.offer->notes, "n");

    // null is allowed for the installer but not for notes or page, where the table expects
    // Unreadable.
    const Found none = read(with_installer("null"));
    ASSERT_EQ(none.kind, Kind::Available);
    EXPECT_FALSE(none.offer->installer);
}

}  // namespace
}  // namespace update
