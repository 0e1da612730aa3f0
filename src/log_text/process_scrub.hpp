// The process's own scrub data, shared by the texts that scrub without being handed any.
#pragma once

#include "log_text/text.hpp"

namespace logs::detail {

// Built from the environment by the first call on any thread, then never changed.
const Scrub& process_scrub();

}  // namespace logs::detail
