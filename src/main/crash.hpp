// The crash reporter: every failure that nobody catches, on any thread, is logged as the error
// "panic" and described on standard error (logs::report_panic) before the process aborts.
#pragma once

#include "log/panic.hpp"

namespace entry {

// Makes every failure that nobody catches, on any thread, a reported one, then aborts.
void install_crash_reporter();

}  // namespace entry
