// Lenient reading of event fields and the printing of their numbers, shared by the event
// renderers: a missing member or one of another JSON type reads as empty text or 0.
#pragma once

#include <string>
#include <string_view>

#include "log_text/text.hpp"

namespace logs::text::detail {

// The member when `fields` is an object holding it, else nullptr.
const Json* member(const Json& fields, const char* name);
// The member's text when it is a JSON string, else "".
std::string_view text_field(const Json& fields, const char* name);
// The member's value when it is a JSON number, else 0.
double number_field(const Json& fields, const char* name);

// The shortest decimal form that reads back as the value, never with an exponent, and
// without a decimal point for whole numbers (2 -> "2", 2.5 -> "2.5").
std::string number_text(double value);

// What detection runs on, from a provider text ("GPU (DirectML)", "CPU").
std::string_view hardware(std::string_view provider);

}  // namespace logs::text::detail
