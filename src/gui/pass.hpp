// One pass of the toolkit around the caller's frame function (NewFrame .. frame .. Render),
// with what the shell keeps from pass to pass: the repaint schedule, the hit areas of the
// borderless window and the accessibility record. The platform's own new-frame calls (input,
// display size, time) come before a pass; rendering the draw data comes after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "gui/access.hpp"
#include "gui/hit.hpp"
#include "gui/schedule.hpp"

struct ImDrawData;

namespace gui {

class Shell {
  public:
    // `wake` as for Schedule: called by `schedule().request()` from any thread.
    explicit Shell(std::function<void()> wake = {});
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    Schedule& schedule() { return schedule_; }
    const HitMap& hits() const { return hits_; }
    const access::Record& record() const { return record_; }
    // Passes run so far.
    std::uint64_t passes() const { return passes_.load(); }

    // The function that installs the toolkit's fonts into the current context's atlas,
    // rasterised for a density in physical pixels per point.
    void set_fonts(std::function<void(float pixels_per_point)> install);
    // Before a pass: when the current context's density (io.DisplayFramebufferScale.x) is not
    // the one the fonts were last installed at, installs them again for it. True when it did:
    // the atlas is new and the renderer must make its texture again.
    bool fit_fonts();

    // Runs one pass of the current toolkit context at `now`: the hit areas and the record
    // start afresh, `frame` runs between NewFrame and Render, and the record is published at
    // the end. Returns the pass's draw data, valid until the next pass. The context must be
    // ready for NewFrame (display size, time step, a built font atlas).
    ImDrawData* pass(Clock::time_point now, const std::function<void()>& frame);

  private:
    friend struct PassScope;
    Schedule schedule_;
    std::function<void(float)> install_fonts_;
    float fonts_density_ = 0;  // none installed yet
    HitMap hits_;
    access::Record record_;
    Clock::time_point now_{};
    std::atomic<std::uint64_t> passes_{0};  // read by tests from other threads
};

// The toolkit works in points; the window's renderer draws pixels. Turns a pass's draw data
// (positions, clip rectangles, display rectangle) from points into pixels by its
// FramebufferScale, which then becomes 1. A scale that is not positive and finite is left.
void scale_to_pixels(ImDrawData& draw);

// Calls for the frame function; outside a pass they do nothing.
// A pass no later than `delay` from now (the periodic repaint, a notice's expiry).
void repaint_after(Clock::duration delay);
// An animation is in progress: another pass follows this one a frame interval after it began.
void animating();
// Marks an area of the window for the system: the title bar, a button inside it, a handle.
void hit_area(Area area, Hit hit);

namespace access {
// Describes the item just submitted to the toolkit (its identity is the item's id); `parent`
// is the id of the control it belongs to, or 0.
void note(Role role, std::string label, State state, std::uint32_t parent = 0);
}  // namespace access

}  // namespace gui
