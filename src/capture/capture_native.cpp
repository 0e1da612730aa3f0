// Without Windows there is no desktop to list or duplicate; the portable engine code still
// links and learns so from an ordinary error.
#include "capture/duplicator.hpp"
#include "capture/monitors.hpp"

namespace capture {

core::Result<std::vector<MonitorInfo>> monitors() {
    return core::fail("listing displays needs Windows", core::ErrorKind::unsupported);
}

core::Result<Duplicator> Duplicator::create(const MonitorInfo&) {
    return core::fail("desktop duplication needs Windows", core::ErrorKind::unsupported);
}

}  // namespace capture
