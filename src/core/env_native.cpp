/*
 * Reads and changes the process environment through the C library, whose calls need terminated
 * strings, hence the std::string copies. The two readers differ only for bytes that are not UTF-8:
 * get_env passes them through lossy_utf8, get_env_unicode returns nothing.
 */
#include <cstdlib>
#include <string>

#include "core/env.hpp"
#include "core/strings.hpp"

namespace core {

std::optional<std::string> get_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return lossy_utf8(value);
}

std::optional<std::string> get_env_unicode(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0' || !valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

void set_env(std::string_view name, std::optional<std::string_view> value) {
    if (value) {
        // The 1 lets setenv replace an existing value.
        setenv(std::string(name).c_str(), std::string(*value).c_str(), 1);
    } else {
        unsetenv(std::string(name).c_str());
    }
}

}  // namespace core
