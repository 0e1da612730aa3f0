// The native build has no Windows message table; codes keep their number.
#include "core/error.hpp"

namespace core {

std::string system_message(std::uint32_t code) { return fmt::format("system error {}", code); }

}  // namespace core
