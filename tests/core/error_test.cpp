/*
 * Errors are built from plain text, Windows error codes and HRESULTs, then checked for how their
 * context chain is rendered and whether kind and code can be read back. The last test carries such
 * an error through core::Result.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Error, ContextChainReadsOutermostFirst) {
    // Each context goes in front of what is already there, so message() gives the latest one and
    // root() the text the error began with.
    core::Error error = core::Error("access denied").context("writing {}", "a.tmp");
    error.context("saving");
    EXPECT_EQ(error.message(), "saving");
    EXPECT_EQ(error.root(), "access denied");
    EXPECT_EQ(error.text(), "saving: writing a.tmp: access denied");
    EXPECT_EQ(error.debug(), "saving\n\nCaused by:\n    writing a.tmp\n    access denied");
}

TEST(Error, PlainErrorHasNoCauses) {
    const core::Error error("no swap chain");
    EXPECT_EQ(error.text(), "no swap chain");
    EXPECT_EQ(error.debug(), "no swap chain");
    EXPECT_EQ(error.kind(), core::ErrorKind::other);
    EXPECT_FALSE(error.os_code().has_value());
}

TEST(Error, WindowsErrorCarriesOsErrorCodeAndCallName) {
    const core::Error error = core::Error::windows("CreateFileW", 5);
    EXPECT_EQ(error.message(), "CreateFileW");
    EXPECT_NE(error.text().find("(os error 5)"), std::string::npos) << error.text();
    // rfind with position 0 can match only at the start, making this a prefix test; the wording
    // between prefix and code is left unchecked.
    EXPECT_EQ(error.text().rfind("CreateFileW: ", 0), 0u) << error.text();
    EXPECT_EQ(error.kind(), core::ErrorKind::permission_denied);
    EXPECT_EQ(error.os_code(), 5u);
    EXPECT_EQ(core::Error::windows("CreateFileW", 2).kind(), core::ErrorKind::not_found);
}

TEST(Error, HresultCarriesEightUpperCaseHexDigits) {
    const core::Error error =
        core::Error::hresult("D3D11CreateDevice", static_cast<std::int32_t>(0x887A0004u));
    EXPECT_NE(error.text().find("(0x887A0004)"), std::string::npos) << error.text();
    EXPECT_EQ(error.message(), "D3D11CreateDevice");
    EXPECT_EQ(error.hresult(), 0x887A0004u);
    // Works on a copy, and shows that two layers of context do not hide the HRESULT beneath them.
    EXPECT_EQ(core::Error(error).context("capturing").context("display 1").hresult(), 0x887A0004u);
    EXPECT_FALSE(core::Error::windows("CreateFileW", 5).hresult().has_value());
}

TEST(Error, ResultCarriesErrorOrValue) {
    auto half = [](int v) -> core::Result<int> {
        if (v % 2 != 0) return core::fail("odd", core::ErrorKind::invalid_data);
        return v / 2;
    };
    ASSERT_TRUE(half(4).has_value());
    EXPECT_EQ(*half(4), 2);
    ASSERT_FALSE(half(3).has_value());
    // 3 % 2 is 1, so half fails with the given kind, while 4 yields 2.
    EXPECT_EQ(half(3).error().kind(), core::ErrorKind::invalid_data);
}

}  // namespace
