// The native build has no registry: the channel is always the default one.
#include "update/offer/channel.hpp"

namespace update {

std::optional<std::u16string> read_channel_value() { return std::nullopt; }

}  // namespace update
