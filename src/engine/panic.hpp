// Unexpected internal failures caught at the top of an engine thread or around a model load:
// logged as "panic" with the failure's message, then turned into what the caller does next.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace engine {

// The text a failure carries (an error's messages, a standard exception's what(), a thrown
// string); nothing for anything else.
std::optional<std::string> failure_message(std::exception_ptr failure);

// Logs the failure under "panic" ("a panic with no message" when it carries no text) and
// describes it on standard error.
void report_panic(std::exception_ptr failure = std::current_exception());

}  // namespace engine
