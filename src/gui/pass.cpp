// Pass driving. The calls for the frame function reach the shell whose pass is running on
// this thread; there is at most one, since a pass never starts another.
#include "gui/pass.hpp"

#include <cmath>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

namespace gui {

namespace {
// Null whenever this thread is outside a pass; the calls for the frame function test it before
// they touch a shell.
thread_local Shell* running = nullptr;
}

// Marks a shell as running for its lifetime and, as a friend of Shell, gives the free functions
// below its private hit areas and pass time. The destructor puts the previous pointer back even
// when the frame function throws. The static members dereference `running` unchecked, so test it
// first.
struct PassScope {
    explicit PassScope(Shell& shell) : previous(std::exchange(running, &shell)) {}
    ~PassScope() { running = previous; }
    static void add_hit(Area area, Hit hit) { running->hits_.add(area, hit); }
    static Clock::time_point now() { return running->now_; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;
    Shell* previous;
};

Shell::Shell(std::function<void()> wake) : schedule_(std::move(wake)) {
    // A reader's request is taken in a pass, so it asks for one.
    record_.on_request([this] { schedule_.request(); });
}

void Shell::set_fonts(std::function<void(float)> install) {
    install_fonts_ = std::move(install);
    // No usable density equals 0, so the next fit_fonts installs with the new function even when
    // the density has not changed.
    fonts_density_ = 0;
}

bool Shell::fit_fonts() {
    if (!install_fonts_ || ImGui::GetCurrentContext() == nullptr) return false;
    float density = ImGui::GetIO().DisplayFramebufferScale.x;
    // Replaced before the comparison: a NaN never equals the stored density, so the fonts would be
    // installed again before every pass.
    if (!std::isfinite(density) || density <= 0) density = 1;  // as the fonts count it
    if (density == fonts_density_) return false;
    fonts_density_ = density;
    install_fonts_(density);
    return true;
}

ImDrawData* Shell::pass(Clock::time_point now, const std::function<void()>& frame) {
    PassScope scope(*this);
    now_ = now;
    ++passes_;
    // Must precede the frame function: it clears the animation flag and any pending request, and
    // would wipe out those the frame makes for the next pass.
    schedule_.begin_pass(now);
    hits_.clear();
    record_.begin_pass();
    access::Recording recording(record_);
    ImGui::NewFrame();
    if (frame) frame();
    ImGui::Render();
    record_.end_pass();
    return ImGui::GetDrawData();
}

void scale_to_pixels(ImDrawData& draw) {
    const ImVec2 scale = draw.FramebufferScale;
    const bool usable = std::isfinite(scale.x) && std::isfinite(scale.y) && scale.x > 0 && scale.y > 0;
    // With a scale of 1.5 a vertex at (100, 40) moves to (150, 60). The scale ends as 1, so a
    // second call on the same draw data returns here.
    if (!usable || (scale.x == 1 && scale.y == 1)) return;
    for (int i = 0; i < draw.CmdListsCount; ++i) {
        for (ImDrawVert& v : draw.CmdLists[i]->VtxBuffer) {
            v.pos.x *= scale.x;
            v.pos.y *= scale.y;
        }
    }
    draw.ScaleClipRects(scale);
    draw.DisplayPos = ImVec2(draw.DisplayPos.x * scale.x, draw.DisplayPos.y * scale.y);
    draw.DisplaySize = ImVec2(draw.DisplaySize.x * scale.x, draw.DisplaySize.y * scale.y);
    draw.FramebufferScale = ImVec2(1, 1);
}

void repaint_after(Clock::duration delay) {
    // The delay counts from the time given to the pass, not from the moment of this call.
    if (running != nullptr) running->schedule().request_after(PassScope::now(), delay);
}

void animating() {
    if (running != nullptr) running->schedule().animating();
}

void hit_area(Area area, Hit hit) {
    if (running != nullptr) PassScope::add_hit(area, hit);
}

namespace access {
// Reads the toolkit's last item, so call it right after submitting the control and before any
// other item.
void note(Role role, std::string label, State state, std::uint32_t parent) {
    if (!recording()) return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    note(ImGui::GetItemID(), role, std::move(label), state, {min.x, min.y, max.x, max.y}, parent);
}
}  // namespace access

}  // namespace gui
