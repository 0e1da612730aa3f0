// A JSON parse for the texts the update code trusts least (service answers, note files): the
// whole text must be one value with nothing but white space after it, and a key given twice
// in one object is refused rather than silently replaced.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace update {

// The value, or an error of kind invalid_data saying what is wrong.
core::Result<nlohmann::json> parse_strict(std::string_view text);

}  // namespace update
