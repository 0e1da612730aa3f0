// Unexpected internal failures (an exception that reaches a thread's top, or one nobody catches)
// logged as the error "panic" and described on standard error.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "log/log.hpp"

namespace logs {

// The text a failure carries: a standard exception's what(), an error's messages, a thrown
// string; nothing for anything else.
std::optional<std::string> failure_message(std::exception_ptr failure);

// Reports a failure caught at a thread's top: `catch (...) { logs::report_panic(); }`.
// What the thread does next is up to its caller.
void report_panic(std::exception_ptr failure = std::current_exception());
// The same into the given log and stream.
void report_panic_to(Log& log, std::ostream& out, std::exception_ptr failure);

// Runs `body`, turning an unexpected failure that leaves it into the "panic" report; the
// thread that runs it then ends, never the process.
std::function<void()> guarded(std::function<void()> body);

// Starts `body`, guarded, on a thread that is let go at once: no handle of it is ever left
// joinable to be dropped. A thread that cannot be made throws, as std::thread does.
void start_detached(std::function<void()> body);

}  // namespace logs
