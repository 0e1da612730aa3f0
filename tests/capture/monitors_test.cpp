// The display listing's rules over a scripted walk of adapters and outputs: keys and names from
// the display configuration, numbered repeats, skipped outputs and which failures matter.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/monitors.hpp"

namespace {

using capture::MonitorInfo;
using capture::NameTable;
using capture::OutputDesc;
using capture::Rect;

// An output whose description cannot be read has none.
struct Output {
    std::optional<OutputDesc> desc;
};

struct Adapter {
    std::vector<Output> outputs;
    // Reaching the end of the outputs then gives an error instead of a plain false; the listed
    // outputs can still be opened.
    bool outputs_fail = false;  // enumerating past the listed outputs fails
};

struct Walk {
    std::vector<Adapter> adapters;
    bool adapters_fail = false;  // enumerating past the listed adapters fails
};

// Keeps the position of the last adapter and output opened, so calls must come in the order
// open_adapter, open_output, describe. Opening an output or describing one at a position outside
// the walk throws from at() rather than returning an error.
class FakeOutputs final : public capture::Outputs {
  public:
    explicit FakeOutputs(Walk walk) : walk_(std::move(walk)) {}

    core::Result<bool> open_adapter(std::uint32_t adapter) override {
        adapter_ = adapter;
        // Three answers are possible: true for a listed adapter, an error when the walk is set to
        // fail past its end, and false for an ordinary end. open_output follows the same pattern.
        if (adapter < walk_.adapters.size()) return true;
        if (walk_.adapters_fail) return core::fail(fmt::format("adapter {} failed", adapter));
        return false;
    }
    core::Result<bool> open_output(std::uint32_t output) override {
        output_ = output;
        const auto& adapter = walk_.adapters.at(adapter_);
        if (output < adapter.outputs.size()) return true;
        if (adapter.outputs_fail) {
            return core::fail(fmt::format("output {}/{} failed", adapter_, output));
        }
        return false;
    }
    core::Result<OutputDesc> describe() override {
        const auto& output = walk_.adapters.at(adapter_).outputs.at(output_);
        if (!output.desc)
            return core::fail(fmt::format("description {}/{} failed", adapter_, output_));
        return *output.desc;
    }

  private:
    Walk walk_;
    std::uint32_t adapter_ = 0;
    std::uint32_t output_ = 0;
};

std::string display(int n) { return fmt::format(R"(\\.\DISPLAY{})", n); }

// Displays stand side by side, each 1920 wide: attached(2) covers 1920 to 3840, so every number
// gives a different rectangle.
Output attached(int n) {
    return Output{OutputDesc{display(n), Rect{1920 * (n - 1), 0, 1920 * n, 1080}, true}};
}
Output detached(int n) { return Output{OutputDesc{display(n), Rect{}, false}}; }
Output unreadable() { return Output{}; }

// Friendly names for DISPLAY1, DISPLAY2, ... with device paths "path1", "path2", ...
NameTable friendly(std::vector<std::string> names) {
    NameTable table;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The table is keyed by device name, so the first name goes to DISPLAY1 whichever adapter
        // the walk puts that display on.
        table[display(static_cast<int>(i) + 1)] = {names[i], fmt::format("path{}", i + 1)};
    }
    return table;
}

struct Listed {
    std::string key;
    std::string name;
};

struct Case {
    // Also becomes part of the test's name, so it must be unique and made of letters and digits,
    // without spaces.
    const char* label;
    Walk walk;
    NameTable names;
    std::vector<Listed> listed;  // empty: the listing fails with `error`
    std::string error;
};

// Found by GoogleTest through the namespace of Case, so it must stay beside it; without it, a
// failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class Listing : public testing::TestWithParam<Case> {};

TEST_P(Listing, KeysNamesAndFailures) {
    const Case& c = GetParam();
    FakeOutputs outputs(c.walk);
    auto list = capture::list_monitors(outputs, c.names);
    // An empty expectation selects the failure branch, so a case cannot ask for a successful
    // listing with no monitors in it.
    if (c.listed.empty()) {
        ASSERT_FALSE(list.has_value());
        EXPECT_EQ(list.error().text(), c.error);
        return;
    }
    ASSERT_TRUE(list.has_value()) << list.error().text();
    // Has to stop the test on a mismatch, as the loop below indexes both lists by the expected
    // length.
    ASSERT_EQ(list->size(), c.listed.size());
    for (std::size_t i = 0; i < c.listed.size(); ++i) {
        EXPECT_EQ((*list)[i].key, c.listed[i].key) << i;
        EXPECT_EQ((*list)[i].name, c.listed[i].name) << i;
    }
}

const std::string d1 = display(1);
const std::string d2 = display(2);
const std::string d3 = display(3);

// Repeats are counted over the names as first given: "X", "X (1)", "X" holds two of "X", which
// become "X (1)" and "X (2)", while the middle name is unique and stays, so two entries end up
// alike and only the key tells them apart. Failures matter only when nothing could be listed, and
// then the earliest is reported: in FirstFailureReported the description of 0/0 fails before
// output 0/1, output 1/0 and adapter 2 do.
INSTANTIATE_TEST_SUITE_P(
    Monitors, Listing,
    testing::Values(
        Case{"NoDisplayConfiguration",
             {{{{attached(1), attached(2)}}}},
             {},
             {{d1, "Display 1"}, {d2, "Display 2"}},
             {}},
        Case{"PathWithoutFriendlyName",
             {{{{attached(1)}}}},
             {{d1, {"", "path1"}}},
             {{"path1", "Display 1"}},
             {}},
        Case{"FriendlyNameWithoutPath",
             {{{{attached(1)}}}},
             {{d1, {"Panel", ""}}},
             {{d1, "Panel"}},
             {}},
        Case{"RepeatsNumbered",
             {{{{attached(1), attached(2), attached(3)}}}},
             friendly({"Panel", "Panel", "Other"}),
             {{"path1", "Panel (1)"}, {"path2", "Panel (2)"}, {"path3", "Other"}},
             {}},
        Case{"NumberingHasNoSecondPass",
             {{{{attached(1), attached(2), attached(3)}}}},
             friendly({"X", "X (1)", "X"}),
             {{"path1", "X (1)"}, {"path2", "X (1)"}, {"path3", "X (2)"}},
             {}},
        Case{"NamesCompareWithLetterCase",
             {{{{attached(1), attached(2)}}}},
             friendly({"panel", "Panel"}),
             {{"path1", "panel"}, {"path2", "Panel"}},
             {}},
        Case{"RepeatsAcrossAdapters",
             {{{{attached(1)}}, {{attached(2)}}}},
             friendly({"Panel", "Panel"}),
             {{"path1", "Panel (1)"}, {"path2", "Panel (2)"}},
             {}},
        Case{
            "DetachedOutputSkipped", {{{{detached(1), attached(2)}}}}, {}, {{d2, "Display 2"}}, {}},
        Case{"NothingAttached", {{{{detached(1)}}}}, {}, {}, "no desktop-attached monitors found"},
        Case{"NoAdapters", {}, {}, {}, "no desktop-attached monitors found"},
        Case{"UnreadableDescriptionSkipped",
             {{{{unreadable(), attached(2)}}}},
             {},
             {{d2, "Display 2"}},
             {}},
        Case{"OnlyUnreadableDescription",
             {{{{unreadable()}}}},
             {},
             {},
             "enumerating monitors: description 0/0 failed"},
        Case{"SecondAdapterOutputsFail",
             {{{{attached(1)}}, {{}, true}}},
             {},
             {{d1, "Display 1"}},
             {}},
        Case{"AdapterEnumerationFailsAfterListing",
             {{{{attached(1)}}}, true},
             {},
             {{d1, "Display 1"}},
             {}},
        Case{"FirstFailureReported",
             {{{{unreadable()}, true}, {{}, true}}, true},
             {},
             {},
             "enumerating monitors: description 0/0 failed"},
        Case{"AdapterFailureAlone", {{}, true}, {}, {}, "enumerating monitors: adapter 0 failed"},
        Case{"DeviceWithoutDisplayPrefix",
             {{{{Output{OutputDesc{"PANEL", Rect{0, 0, 10, 10}, true}}}}}},
             {},
             {{"PANEL", "Display PANEL"}},
             {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// A skipped output still takes up its index: DISPLAY2 is recorded at adapter 0, output 1, although
// it comes first in the list. With an empty name table the device name serves as the key too.
TEST(Monitors, RecordsCarryRectanglesAndPositions) {
    FakeOutputs outputs(Walk{{{{detached(1), attached(2)}}, {{attached(3)}}}});
    auto list = capture::list_monitors(outputs, {});
    ASSERT_TRUE(list.has_value()) << list.error().text();
    const std::vector<MonitorInfo> expected{
        {d2, d2, "Display 2", Rect{1920, 0, 3840, 1080}, 0, 1},
        {d3, d3, "Display 3", Rect{3840, 0, 5760, 1080}, 1, 0},
    };
    EXPECT_EQ(*list, expected);
}

TEST(Monitors, NoMonitorsIsToldApartFromOtherFailures) {
    FakeOutputs none(Walk{});
    auto empty = capture::list_monitors(none, {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_TRUE(capture::NoMonitors::is(empty.error()));

    // Nothing is listed here either, but because the enumeration failed, the error must not pass
    // for an absence of monitors.
    FakeOutputs failing(Walk{{}, true});
    auto failed = capture::list_monitors(failing, {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(capture::NoMonitors::is(failed.error()));

    // Adding context makes the error unrecognisable to NoMonitors::is, so a caller has to test for
    // it before wrapping. The message text alone is not enough either, as the last check shows.
    auto wrapped = capture::NoMonitors::error();
    wrapped.context("enumerating monitors");
    EXPECT_FALSE(capture::NoMonitors::is(wrapped));
    EXPECT_FALSE(capture::NoMonitors::is(core::Error(std::string(capture::NoMonitors::message))));
}

TEST(Monitors, LayoutsAreEqualOnlyInTheSameOrderWithEveryFieldAlike) {
    // The two share a friendly name on purpose, so they are told apart by their other fields.
    const MonitorInfo a{d1, "path1", "Panel", Rect{0, 0, 1920, 1080}, 0, 0};
    const MonitorInfo b{d2, "path2", "Panel", Rect{1920, 0, 3840, 1080}, 0, 1};
    EXPECT_EQ((std::vector{a, b}), (std::vector{a, b}));
    EXPECT_NE((std::vector{a, b}), (std::vector{b, a}));
    EXPECT_NE((std::vector{a, b}), (std::vector{a}));

    // Each row differs from the first record in one field, in order: device, key, name, rectangle,
    // adapter and output. A field added to MonitorInfo needs a row here, or a comparison that
    // ignores it would go unnoticed.
    const std::vector<MonitorInfo> one_field_off{
        {d2, "path1", "Panel", a.rect, 0, 0}, {d1, "path2", "Panel", a.rect, 0, 0},
        {d1, "path1", "Other", a.rect, 0, 0}, {d1, "path1", "Panel", Rect{0, 0, 1920, 1200}, 0, 0},
        {d1, "path1", "Panel", a.rect, 1, 0}, {d1, "path1", "Panel", a.rect, 0, 1},
    };
    for (const auto& other : one_field_off) EXPECT_NE(a, other) << other.key << " " << other.name;
}

}  // namespace
