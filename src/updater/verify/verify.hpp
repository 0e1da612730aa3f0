// Whether an installer file on disk may be run: exactly the offered file (size, SHA-256),
// validly signed by the publisher, and declaring the offered version. Changes nothing on disk.
#pragma once

#include "authenticode/signer.hpp"
#include "core/error.hpp"
#include "updater/records/ready.hpp"

namespace updater {

// Success, or the first failed check's error ("the installer changed size", "the installer
// does not match its SHA-256", "not validly signed (0x........)", "the installer is signed,
// but not by us", "the installer is version 1.0.13.1, not the one offered", ...). Reads the
// record's path, bytes, sha256 and version, never its url. May take as long as the
// revocation checks need, so it never runs on the settings window's thread.
// `calls` puts other Windows calls in front of the signature check's own (tests only).
core::Status verify(const Ready& ready, const authenticode::Calls& calls = {});

}  // namespace updater
