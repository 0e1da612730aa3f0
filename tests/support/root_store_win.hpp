// Puts a test root certificate into the machine's trusted root store of the test's Windows
// (the private Wine prefix), so Windows' own chain checks accept what the test PKI signed.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Adds the DER certificate to the local machine's Root store, first removing every root there
// with the same subject (an earlier build's, with another key); an empty text on success,
// otherwise what failed.
std::string trust_root(const std::filesystem::path& der);

}  // namespace testing_support
