// Desktop duplication of one display. Each pass waits for a new desktop image and leaves its
// quarter-size copy (always), its half-size copy and the full frame (when asked) upright in
// the frame loop's buffers. The pass's decisions are portable; the Direct3D 11 work sits
// behind `Graphics`, so that every outcome can be driven without a desktop to duplicate.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/monitor.hpp"
#include "core/error.hpp"

namespace capture {

// The frame loop's images of the last captured frame: 4 bytes a pixel in blue, green, red,
// alpha order, rows top to bottom without padding, upright. Their storage is kept from pass
// to pass.
struct Buffers {
    std::vector<std::uint8_t> full;
    std::vector<std::uint8_t> half;     // (W / 2) x (H / 2)
    std::vector<std::uint8_t> quarter;  // (W / 4) x (H / 4)
};

// The outcome of one capture pass that did not fail.
enum class Grab : std::uint8_t {
    Changed = 0,      // a new frame unlike the last changed one; no half-size copy was asked for
    ChangedHalf = 1,  // the same, with the half-size copy made
    Unchanged = 2,    // a new frame within 1 in every byte of the last changed one
    NoFrame = 3,      // nothing new within the timeout, or only the mouse pointer moved
    Blocked = 4,      // Windows refused the duplication (secure desktop, disconnected session)
    Interrupted = 5,  // the duplication was lost or is being remade
};

// The size and kind of the texture a frame arrived in.
struct FrameTexture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = 0;  // DXGI format number
};

// The graphics side of one duplicator: the output duplication with its frames, and the
// textures that reduce a frame and read it back. Direct3D 11 on Windows. Calls whose result
// the pass decides by hand back the raw result code.
class Graphics {
  public:
    virtual ~Graphics() = default;

    struct Duplicated {
        std::int32_t code = 0;
        bool made = false;           // a duplication came back and is kept from now on
        std::uint32_t rotation = 0;  // DXGI_MODE_ROTATION of its description
    };
    // DuplicateOutput for the device, and the new duplication's description.
    virtual Duplicated duplicate() = 0;
    virtual bool duplicating() const = 0;
    // Drops the duplication (and any frame still open).
    virtual void drop_duplication() = 0;

    struct Acquired {
        std::int32_t code = 0;
        std::int64_t last_present = 0;  // 0 when only the pointer may have changed
        bool resource = false;          // the frame came with a desktop resource
    };
    // AcquireNextFrame; a frame that came is held until `release_frame`.
    virtual Acquired acquire(std::uint32_t timeout_ms) = 0;
    // The held frame's resource as a 2D texture, and that texture's description.
    virtual core::Result<FrameTexture> open_frame() = 0;
    // Lets go of the frame's texture and resource, then ReleaseFrame; its result code.
    virtual std::int32_t release_frame() = 0;

    virtual bool has_staging() const = 0;
    virtual bool has_reduction() const = 0;
    // Drops every texture and makes the full-size staging texture for the open frame. A call
    // that succeeds without a texture leaves `has_staging` false.
    virtual core::Status make_staging() = 0;
    // The mip texture, its view and the half- and quarter-size staging textures for the open
    // frame; when one of them cannot be made, none is kept.
    virtual core::Status make_reduction() = 0;
    // Copies the open frame through the full-size staging texture into `buffers.full`.
    virtual core::Status read_full(std::uint32_t width, std::uint32_t height, Buffers& buffers) = 0;
    // Copies the open frame into the mip texture and generates its smaller levels.
    virtual void reduce() = 0;
    // Copies mip level 1 (half size) or 2 (quarter size) into its staging texture and reads
    // width x height pixels of it into `out`.
    virtual core::Status read_level(std::uint32_t level, std::uint32_t width, std::uint32_t height,
                                    std::vector<std::uint8_t>& out) = 0;
};

class Duplicator {
  public:
    // Opens the display's output and makes a Direct3D 11 device on its adapter. Fails when
    // that output is no longer the display `info` describes.
    static core::Result<Duplicator> create(const MonitorInfo& info);
    // A duplicator driving the given graphics side, for a display of this size.
    Duplicator(std::unique_ptr<Graphics> graphics, std::size_t width, std::size_t height);

    // One pass: waits at most `timeout` (in whole milliseconds) for a new desktop image.
    core::Result<Grab> capture(std::chrono::nanoseconds timeout, bool want_half, bool want_full,
                               Buffers& buffers);
    // The half-size copy of the last frame read in full, between new frames. False when there
    // is none to make.
    core::Result<bool> read_half(Buffers& buffers);

    // Turns an image of width x height pixels upright for the display's rotation, through
    // `scratch`, whose storage it exchanges with the image's. An image of another size is left
    // alone.
    void upright(std::vector<std::uint8_t>& image, std::size_t width, std::size_t height);
    void upright_full(Buffers& buffers, std::size_t width, std::size_t height);

    // The upright size of the last captured frame (the display's size before the first).
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    // Milliseconds the last captured frame's copies took.
    float capture_ms() const { return capture_ms_; }

  private:
    core::Result<Grab> take_frame(bool resource, bool want_half, bool want_full, Buffers& buffers);

    std::unique_ptr<Graphics> graphics_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> previous_;  // quarter-size copy of the last changed frame
    std::uint32_t texture_width_ = 0;
    std::uint32_t texture_height_ = 0;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::int32_t rotation_ = 0;  // quarter turns to undo
    float capture_ms_ = 0.0f;
    bool recreate_ = false;    // drop the duplication at the next pass
    bool frame_held_ = false;  // a frame was read completely since the duplication was lost
    // `full` holds the last changed frame (or one within 1 of it), upright. With the reduction
    // on the graphics adapter a changed frame may leave `full` behind, and an unchanged frame
    // that follows must then not hand out the older picture.
    bool full_current_ = false;
};

// Quarter turns 0 to 3 that undo a DXGI_MODE_ROTATION value.
std::int32_t quarter_turns(std::uint32_t rotation);

// `image` (width x height pixels, 4 bytes each) turned by 0 to 3 quarter turns clockwise into
// `out`, which is resized to fit.
void turn(std::span<const std::uint8_t> image, std::size_t width, std::size_t height,
          std::int32_t turns, std::vector<std::uint8_t>& out);

// The change test: the images are the same when their lengths agree and no byte of one is
// more than 1 from the byte at the same place in the other.
bool same_frame(std::span<const std::uint8_t> current, std::span<const std::uint8_t> previous);

// A capture timeout as Windows takes it: whole milliseconds, truncated.
std::uint32_t wait_ms(std::chrono::nanoseconds timeout);

// Why a duplicator could not be made for a listed display whose output has changed.
std::string layout_changed(std::uint32_t adapter, std::uint32_t output, std::string_view device,
                           const Rect& rect);

}  // namespace capture
