// The address parser on WinHTTP's own parser: length limits, https only, host, path and port.
#include <gtest/gtest.h>

#include <string>

#include "net/net.hpp"

namespace {

// Each row gives net::crack one address and either the parts it should yield or the message it
// should be refused with. The test picks the branch by the host pointer alone, so a refusal row
// leaves path null and port 0, and neither is looked at. Rows hold bare pointers to wide text,
// which must therefore outlive the test run.
struct CrackCase {
    const char* name;
    std::string address;
    const wchar_t* host;  // nullptr: the address is refused with `refusal`
    const wchar_t* path;
    std::uint16_t port;
    const char* refusal;
};

class Crack : public testing::TestWithParam<CrackCase> {};

TEST_P(Crack, SplitsHttpsAddressesAndRefusesTheRest) {
    const CrackCase& c = GetParam();
    auto target = net::crack(c.address);
    if (c.host == nullptr) {
        ASSERT_FALSE(target) << c.address;
        EXPECT_EQ(target.error().message(), c.refusal);
        return;
    }
    ASSERT_TRUE(target) << target.error().text();
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->path, c.path);
    EXPECT_EQ(target->port, c.port);
    // Both end in a zero where WinHTTP reads them.
    EXPECT_EQ(target->host.c_str()[target->host.size()], L'\0');
}

// An https address of exactly `size` bytes.
std::string address_of(std::size_t size) {
    std::string address = "https://example.test/";
    // The prefix is 21 bytes, so a size of 2048 appends 2027 letters. A size below 21 would wrap
    // the unsigned subtraction.
    address.append(size - address.size(), 'a');
    return address;
}

// The path expected for the 2048-byte address: a slash and 2027 letters. It stands at namespace
// scope because its row keeps only the c_str() pointer.
const std::wstring long_path = L"/" + std::wstring(2048 - std::string("https://example.test/").size(), L'a');

// An address without a path yields "/", a missing port 443, and query and fragment both stay in
// the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, Crack,
    testing::Values(
        CrackCase{"bare_host", "https://example.test", L"example.test", L"/", 443, nullptr},
        CrackCase{"path_and_query", "https://example.test/a?b=c", L"example.test", L"/a?b=c", 443, nullptr},
        CrackCase{"port", "https://example.test:8443/x", L"example.test", L"/x", 8443, nullptr},
        CrackCase{"fragment", "https://example.test/a#top", L"example.test", L"/a#top", 443, nullptr},
        CrackCase{"exactly_2048", address_of(2048), L"example.test", long_path.c_str(), 443, nullptr},
        CrackCase{"over_2048", address_of(2049), nullptr, nullptr, 0, "the address is not a usable URL"},
        CrackCase{"empty", "", nullptr, nullptr, 0, "the address is not a usable URL"},
        CrackCase{"http", "http://example.test/a", nullptr, nullptr, 0, "only https addresses are allowed"},
        CrackCase{"not_a_url", "example.test/a", nullptr, nullptr, 0, "the address could not be parsed"},
        CrackCase{"no_host", "https:///a", nullptr, nullptr, 0, "the address has no host"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
