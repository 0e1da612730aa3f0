// Environment variables. A variable that is set but empty counts as unset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// The variable's value as UTF-8 (invalid UTF-16 replaced), or nothing when it is unset or
// empty.
std::optional<std::string> get_env(std::string_view name);
// The same, but nothing also when the value is not valid Unicode (names that must match
// exactly, such as the user's name, are never guessed from a repaired text).
std::optional<std::string> get_env_unicode(std::string_view name);
// Sets the variable for this process, or removes it when `value` is nothing.
void set_env(std::string_view name, std::optional<std::string_view> value);

}  // namespace core
