// The list of displays that belong to the Windows desktop, joined from DXGI's outputs and the
// display configuration's names. The listing walks its outputs through `Outputs`, so the
// rules that turn outputs and names into records hold without Windows too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "capture/monitor.hpp"
#include "core/error.hpp"

namespace capture {

// The listing found no output attached to the desktop at all. The layout watcher passes over
// this one silently, so it has to be told apart from every other failure of the listing.
struct NoMonitors {
    static constexpr std::string_view message = "no desktop-attached monitors found";

    static core::Error error();
    // True only for the error `error()` makes: its kind and its single message, never a
    // failure that merely mentions the same words under a context.
    static bool is(const core::Error& error);
};

// What the display configuration tells about one GDI device name.
struct DisplayNames {
    std::string friendly;  // the monitor's friendly name, possibly empty
    std::string path;      // the monitor's device path, possibly empty
};

// GDI device name -> its names. Empty when the display configuration cannot be queried.
using NameTable = std::map<std::string, DisplayNames, std::less<>>;

// One output as its description gives it.
struct OutputDesc {
    std::string device;  // GDI device name
    Rect rect;
    bool attached = false;  // part of the desktop
};

// A walk over the graphics adapters and their outputs, in enumeration order. Each call opens
// the item at the given position; `false` means there is none there (the end of the list).
class Outputs {
  public:
    virtual ~Outputs() = default;
    virtual core::Result<bool> open_adapter(std::uint32_t adapter) = 0;
    // An output of the adapter opened last.
    virtual core::Result<bool> open_output(std::uint32_t output) = 0;
    // The description of the output opened last.
    virtual core::Result<OutputDesc> describe() = 0;
};

// Every display of the desktop, in the walk's order, keyed and named from the table. A failing
// adapter or output enumeration ends that part of the walk, and an output whose description
// cannot be read is left out, so one unreadable output never hides the displays that can be
// listed; such failures matter only when nothing at all was listed.
core::Result<std::vector<MonitorInfo>> list_monitors(Outputs& outputs, const NameTable& names);

// "Display " and the device name without its \\.\DISPLAY prefix ("Display 2").
std::string fallback_name(std::string_view device);

// Gives every name that occurs more than once a running number: "Panel (1)", "Panel (2)".
// Counting uses the names as they were before any numbering.
void number_repeated_names(std::vector<MonitorInfo>& monitors);

// The displays of the Windows desktop now, from a fresh DXGI factory and display query.
core::Result<std::vector<MonitorInfo>> monitors();

}  // namespace capture
