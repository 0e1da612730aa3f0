// The terminate handler built on the log's failure report.
#include "main/crash.hpp"

#include <cstdlib>
#include <exception>

namespace entry {

namespace {

[[noreturn]] void on_terminate() noexcept {
    // A failure inside the report itself must not report again.
    static thread_local bool reporting = false;
    if (!reporting) {
        reporting = true;
        logs::report_panic(std::current_exception());
    }
    std::abort();
}

}  // namespace

void install_crash_reporter() { std::set_terminate(on_terminate); }

}  // namespace entry
