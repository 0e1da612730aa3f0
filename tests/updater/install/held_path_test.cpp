/*
 * Feeds literal paths to checked_final_path and checks the plain path it returns or the exact text
 * of its error, so no file has to exist. One test pins the accepted result in full. The other runs
 * a table of accepted and refused paths, where accepted rows check only that a value came back.
 */
#include "updater/install/held_path.hpp"

#include <gtest/gtest.h>

namespace {

TEST(HeldPath, KeepsAPlainLocalPathWithoutItsPrefix) {
    const auto path = updater::checked_final_path(u"\\\\?\\C:\\Users\\Ann\\AppData\\Local\\Pixelshroud\\updates\\Setup.exe");
    ASSERT_TRUE(path.has_value()) << path.error().text();
    EXPECT_EQ(*path, u"C:\\Users\\Ann\\AppData\\Local\\Pixelshroud\\updates\\Setup.exe");
}

TEST(HeldPath, RefusesPathsThatWouldNotOpenTheHeldFile) {
    const std::u16string long_name(259 - 3, u'a');  // "C:\" and the name: 259 bytes in all
    // With "C:\" this makes 261 UTF-8 bytes but only 132 UTF-16 units, so a limit that counted
    // units would wrongly accept it.
    const std::u16string wide_name(129, u'\u00e9');  // 258 bytes of two-byte characters
    struct Case {
        const char* name;
        std::u16string path;
        const char* error;  // none: accepted
    };
    const Case cases[] = {
        {"unpaired high surrogate", u"\\\\?\\C:\\a\xD800.exe", "the installer's path is not plain text"},
        {"unpaired low surrogate", u"\\\\?\\C:\\a\xDC00.exe", "the installer's path is not plain text"},
        {"paired surrogates", u"\\\\?\\C:\\a\xD83D\xDE00.exe", nullptr},
        {"network share", u"\\\\?\\UNC\\server\\share\\Setup.exe", "the installer is on a network share"},
        {"folder ending with a dot", u"\\\\?\\C:\\updates.\\Setup.exe", "the installer's path would not open the held file"},
        {"folder ending with a space", u"\\\\?\\C:\\updates \\Setup.exe", "the installer's path would not open the held file"},
        {"file ending with a dot", u"\\\\?\\C:\\updates\\Setup.exe.", "the installer's path would not open the held file"},
        {"dot inside a name", u"\\\\?\\C:\\up.dates\\Set up.exe", nullptr},
        {"259 bytes", u"C:\\" + long_name, nullptr},
        {"260 bytes", u"C:\\" + long_name + u"b", "the installer's path would not open the held file"},
        {"UTF-8 bytes, not units, count", u"C:\\" + wide_name, "the installer's path would not open the held file"},
    };
    for (const auto& c : cases) {
        const auto path = updater::checked_final_path(c.path);
        if (c.error == nullptr) {
            EXPECT_TRUE(path.has_value()) << c.name << ": " << path.error().text();
        } else {
            // Stops the whole test, since error() below may only be read when there is no value.
            ASSERT_FALSE(path.has_value()) << c.name;
            EXPECT_EQ(path.error().text(), c.error) << c.name;
        }
    }
}

}  // namespace
