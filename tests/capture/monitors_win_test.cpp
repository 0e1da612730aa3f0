// The display listing against what user32 reports about the same desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/duplicator.hpp"
#include "capture/monitors.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"

namespace {

struct Seen {
    std::string device;
    capture::Rect rect;
};

// EnumDisplayMonitors hands its last argument back as the LPARAM, here the address of the vector
// to fill. A monitor whose information cannot be read is left out, which shows up later as a
// difference in list size.
BOOL CALLBACK collect(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFOEXW info{};
    // The size must be set before the call: it tells GetMonitorInfoW that the larger structure,
    // with room for the device name, was passed.
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<Seen>*>(data)->push_back(
            {core::narrow(info.szDevice), capture::Rect{r.left, r.top, r.right, r.bottom}});
    }
    // Returning FALSE would end the enumeration at this monitor.
    return TRUE;
}

// The monitor's device interface path as the display-device listing gives it.
std::string interface_path(const std::string& device) {
    DISPLAY_DEVICEW monitor{};
    monitor.cb = sizeof(monitor);
    // The flag makes DeviceID the interface path instead of the hardware ID, and index 0 picks the
    // first monitor on this adapter output.
    if (!EnumDisplayDevicesW(core::widen(device).c_str(), 0, &monitor,
                             EDD_GET_DEVICE_INTERFACE_NAME)) {
        return {};
    }
    return core::narrow(monitor.DeviceID);
}

TEST(MonitorsWindows, ListsEveryDesktopDisplayWithItsKeyNameAndRectangle) {
    std::vector<Seen> seen;
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&seen)));
    auto list = capture::monitors();
    ASSERT_TRUE(list.has_value()) << list.error().text();
    ASSERT_EQ(list->size(), seen.size());

    for (const auto& info : *list) {
        SCOPED_TRACE(info.device);
        const auto match = std::find_if(seen.begin(), seen.end(),
                                        [&](const Seen& s) { return s.device == info.device; });
        // Entries are paired by device name, so the two listings may differ in order; stopping
        // here keeps the end iterator from being dereferenced below.
        ASSERT_NE(match, seen.end());
        EXPECT_EQ(info.rect, match->rect);
        const std::string path = interface_path(info.device);
        // A display without an interface path is keyed by its device name.
        EXPECT_EQ(info.key, path.empty() ? info.device : path);
        EXPECT_FALSE(info.name.empty());
        if (info.key == info.device) {
            EXPECT_EQ(info.name, capture::fallback_name(info.device));
        }
        // The adapter and output positions lead back to the same output.
        auto duplicator = capture::Duplicator::create(info);
        EXPECT_TRUE(duplicator.has_value()) << duplicator.error().text();
    }

    auto again = capture::monitors();
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(*again, *list);
}

}  // namespace
