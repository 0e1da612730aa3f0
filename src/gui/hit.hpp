// What the borderless window does where the pointer is: the caller marks areas in the
// toolkit's coordinates (points of the client area) on each pass (its title bar, its buttons, its resize handles), and the window answers the
// system's hit test from the last pass's areas, so the system moves, resizes and snaps the
// window as it would a framed one.
#pragma once

#include <array>
#include <vector>

namespace gui {

// Points of the window's client area, as the toolkit places things; x grows right, y down. A rectangle whose width or
// height is not positive covers nothing.
struct Area {
    float left = 0, top = 0, right = 0, bottom = 0;
};

enum class Hit {
    client,  // the toolkit handles the pointer (buttons inside a title bar are client)
    caption, // the system moves the window; a double click maximises it
    resize_nw,
    resize_ne,
    resize_sw,
    resize_se,
    resize_n,
    resize_s,
    resize_w,
    resize_e,
};

bool is_resize(Hit hit);

// The eight resize handles of a window `width` by `height` in the order the title bar draws
// them: the corners (`corner` square) then the edges (`edge` thick, between the corners), cut
// to the window.
struct Handle {
    Area area;
    Hit hit;
};
std::array<Handle, 8> resize_handles(float width, float height, float corner, float edge);

class HitMap {
  public:
    // Starts a new pass: the areas of the previous one are dropped.
    void clear();
    // An area added later lies above those added before it.
    void add(Area area, Hit hit);
    // What lies at (x, y) in points of the client area: the topmost area containing the
    // point, else client. Resize areas are passed over while the window is maximised, as the system's own
    // frame does.
    Hit test(float x, float y, bool maximised) const;

  private:
    struct Entry {
        Area area;
        Hit hit;
    };
    std::vector<Entry> entries_;
};

// The window's pixels per point from its monitor's scale: values outside 0.5 .. 4 are
// clamped to that range, and one that is not a number becomes 1.
float clamp_pixels_per_point(float pixels_per_point);

}  // namespace gui
