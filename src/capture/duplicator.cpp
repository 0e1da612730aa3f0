// The capture pass itself: when to make or drop the duplication, which outcome each result
// code is, which copies a frame needs, the change test and the turning upright.
#include "capture/duplicator.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "capture/codes.hpp"
#include "log/log.hpp"
#include "vision/resample/resample.hpp"

namespace capture {

// Runs one capture pass at a time: it makes a duplication if there is none, waits for a frame,
// reads a quarter-size copy, turns it upright and compares it with the last changed one. Larger
// copies are read only when wanted and needed, or as the source of the reduction when the adapter
// can't reduce. full_current_ tells whether the caller's full image matches the held frame, so the
// same Buffers should be passed from call to call. Lost access ends a pass with an outcome, other
// failures with an error, and a later pass starts again with a new duplication.
std::int32_t quarter_turns(std::uint32_t rotation) {
    switch (rotation) {
        case 2: return 1;   // DXGI_MODE_ROTATION_ROTATE90
        case 3: return 2;   // DXGI_MODE_ROTATION_ROTATE180
        case 4: return 3;   // DXGI_MODE_ROTATION_ROTATE270
        default: return 0;  // identity or unspecified
    }
}

// Turns a four-byte-per-pixel image clockwise by quarter turns, finding the source pixel for each
// output pixel. The width and height are those before turning, and image must not be a view of
// out, which is resized and overwritten.
void turn(std::span<const std::uint8_t> image, std::size_t width, std::size_t height,
          std::int32_t turns, std::vector<std::uint8_t>& out) {
    out.resize(width * height * 4);
    if (turns == 0) {
        std::copy_n(image.begin(), out.size(), out.begin());
        return;
    }
    const bool sideways = turns % 2 != 0;
    const std::size_t out_width = sideways ? height : width;
    const std::size_t out_height = sideways ? width : height;
    for (std::size_t j = 0; j < out_height; ++j) {
        for (std::size_t k = 0; k < out_width; ++k) {
            std::size_t column = 0;
            std::size_t row = 0;
            switch (turns) {
                case 1:
                    column = j;
                    // For an image 3 wide and 2 high, output pixel (0, 0) comes from column 0 of
                    // row 1: the bottom left corner becomes the top left one.
                    row = height - 1 - k;
                    break;
                case 2:
                    column = width - 1 - k;
                    row = height - 1 - j;
                    break;
                default:
                    // Three turns: the top right corner becomes the top left one.
                    column = width - 1 - j;
                    row = k;
                    break;
            }
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>((row * width + column) * 4), 4,
                        out.begin() + static_cast<std::ptrdiff_t>((j * out_width + k) * 4));
        }
    }
}

bool same_frame(std::span<const std::uint8_t> current, std::span<const std::uint8_t> previous) {
    // Also makes the first frame count as changed, as there is no earlier picture to match.
    if (current.size() != previous.size()) return false;
    for (std::size_t i = 0; i < current.size(); ++i) {
        // A difference of one step per byte is ignored: 100 against 101 is the same, 100 against
        // 102 is a change.
        if (std::abs(int{current[i]} - int{previous[i]}) > 1) return false;
    }
    return true;
}

std::uint32_t wait_ms(std::chrono::nanoseconds timeout) {
    // Rounds toward zero, so 16.9 ms waits 16 and anything under a millisecond only polls; a
    // negative timeout becomes 0 below.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    // 0xFFFFFFFF would be an endless wait.
    constexpr auto longest = std::numeric_limits<std::uint32_t>::max() - 1;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, longest));
}

std::string layout_changed(std::uint32_t adapter, std::uint32_t output, std::string_view device,
                           const Rect& rect) {
    return fmt::format(
        "monitor layout changed: output {}/{} is now {} at RECT {{ left: {}, top: {}, right: {}, "
        "bottom: {} }}",
        adapter, output, device, rect.left, rect.top, rect.right, rect.bottom);
}

Duplicator::Duplicator(std::unique_ptr<Graphics> graphics, std::size_t width, std::size_t height)
    : graphics_(std::move(graphics)), width_(width), height_(height) {}

void Duplicator::upright(std::vector<std::uint8_t>& image, std::size_t width, std::size_t height) {
    // A buffer of another size is left as it is, since turning it would read out of bounds.
    if (rotation_ == 0 || image.size() != width * height * 4) return;
    turn(image, width, height, rotation_, scratch_);
    // The swap hands the old storage to scratch_ for the next turn instead of allocating again.
    std::swap(image, scratch_);
}

void Duplicator::upright_full(Buffers& buffers, std::size_t width, std::size_t height) {
    upright(buffers.full, width, height);
}

// Errors are kept for unexpected failures; a blocked desktop, a mode change, lost access or a
// timeout are ordinary outcomes after which the caller can simply call again.
core::Result<Grab> Duplicator::capture(std::chrono::nanoseconds timeout, bool want_half,
                                       bool want_full, Buffers& buffers) {
    Graphics& graphics = *graphics_;
    // Set when a frame couldn't be given back. This pass only reports the interruption; the next
    // one makes the new duplication.
    if (recreate_) {
        recreate_ = false;
        graphics.drop_duplication();
        frame_held_ = false;
        return Grab::Interrupted;
    }

    if (!graphics.duplicating()) {
        const auto made = graphics.duplicate();
        if (made.code == codes::access_denied || made.code == codes::session_disconnected) {
            return Grab::Blocked;
        }
        if (made.code == codes::mode_change) return Grab::Interrupted;
        if (made.code < 0) return core::fail(core::Error::hresult("DuplicateOutput", made.code));
        if (!made.made)
            return core::fail(core::Error("no output duplication").context("DuplicateOutput"));
        // Read only when a duplication is made, and applied to all its frames.
        rotation_ = quarter_turns(made.rotation);
    }

    const auto acquired = graphics.acquire(wait_ms(timeout));
    // The duplication and the held copies stay valid, so read_half still works after a timeout.
    if (acquired.code == codes::wait_timeout) return Grab::NoFrame;
    if (acquired.code < 0) {
        // Dropping it here makes the next pass duplicate again, whatever the failure was.
        graphics.drop_duplication();
        frame_held_ = false;
        if (acquired.code == codes::access_lost) return Grab::Interrupted;
        return core::fail(core::Error::hresult("AcquireNextFrame", acquired.code));
    }

    // Only the pointer may have moved: the last frame's copies stay as they are.
    core::Result<Grab> outcome = Grab::NoFrame;
    if (acquired.last_present != 0) {
        outcome = take_frame(acquired.resource, want_half, want_full, buffers);
    }

    // Every acquired frame goes back, after a failed read too.
    const std::int32_t released = graphics.release_frame();
    if (released == codes::device_removed || released == codes::device_reset) {
        graphics.drop_duplication();
        frame_held_ = false;
        return core::fail(core::Error::hresult("ReleaseFrame", released));
    }
    // The frame was already copied, so its outcome still counts; only the duplication is replaced.
    if (released < 0) {
        graphics.drop_duplication();
        recreate_ = true;
    }
    return outcome;
}

core::Result<Grab> Duplicator::take_frame(bool resource, bool want_half, bool want_full,
                                          Buffers& buffers) {
    Graphics& graphics = *graphics_;
    // Cleared first, so that a failure anywhere below leaves read_half with nothing to read.
    frame_held_ = false;
    if (!resource) return core::fail("frame without resource");
    auto frame = graphics.open_frame();
    if (!frame) return core::fail(std::move(frame.error()));
    const std::uint32_t w = frame->width;
    const std::uint32_t h = frame->height;

    if (!graphics.has_staging() || texture_width_ != w || texture_height_ != h) {
        if (auto made = graphics.make_staging(); !made) return core::fail(std::move(made.error()));
        // Not fatal: without a reduction, frames are read in full and reduced on the processor.
        if (auto reduction = graphics.make_reduction(); !reduction) {
            logs::error("capture.gpu_downscale_unavailable", reduction.error(),
                        nlohmann::json{{"format", frame->format}});
        }
        texture_width_ = w;
        texture_height_ = h;
        if (!graphics.has_staging()) return core::fail("no full staging texture");
    }

    const auto copy_start = std::chrono::steady_clock::now();
    if (!graphics.has_staging()) return core::fail("no capture textures");
    const bool gpu = graphics.has_reduction();
    const auto read_full = [&]() -> core::Status {
        // The read overwrites the full image with unturned pixels, so it isn't current until
        // upright_full has run.
        full_current_ = false;
        return graphics.read_full(w, h, buffers);
    };

    if (gpu) {
        graphics.reduce();
        if (auto read = graphics.read_level(2, w / 4, h / 4, buffers.quarter); !read) {
            return core::fail(std::move(read.error()));
        }
    } else {
        if (auto read = read_full(); !read) return core::fail(std::move(read.error()));
        vision::resample::downsample(buffers.full, w, h, 4, buffers.quarter);
    }
    // previous_ holds an upright image, so the turn has to come before the comparison.
    upright(buffers.quarter, w / 4, h / 4);
    const bool sideways = rotation_ % 2 != 0;
    // The size after turning: a 1920 × 1080 texture with one quarter turn becomes 1080 × 1920.
    width_ = sideways ? h : w;
    height_ = sideways ? w : h;

    const bool changed = !same_frame(buffers.quarter, previous_);
    if (changed) {
        if (want_half) {
            if (gpu) {
                if (auto read = graphics.read_level(1, w / 2, h / 2, buffers.half); !read) {
                    return core::fail(std::move(read.error()));
                }
            } else {
                // Has to run before upright_full below, while the full image still has the
                // texture's w × h layout.
                vision::resample::downsample(buffers.full, w, h, 2, buffers.half);
            }
            upright(buffers.half, w / 2, h / 2);
        }
        if (want_full && gpu) {
            if (auto read = read_full(); !read) return core::fail(std::move(read.error()));
        }
        // On the processor path the full image was read anyway and is turned even when not wanted,
        // because read_half reduces from it.
        if (want_full || !gpu) {
            upright_full(buffers, w, h);
            full_current_ = true;
        } else {
            full_current_ = false;
        }
        // Replaced only on a change and after the reads succeeded. Slow drift therefore adds up
        // against the last reported picture, and a failed read leaves the change to be found
        // again.
        previous_.assign(buffers.quarter.begin(), buffers.quarter.end());
    } else if (gpu) {
        const bool full_ready = full_current_ && buffers.full.size() == std::size_t{w} * h * 4;
        // The picture is unchanged but the full copy may never have been read, for example when
        // earlier passes didn't want it; it is fetched now.
        if (want_full && !full_ready) {
            if (auto read = read_full(); !read) return core::fail(std::move(read.error()));
            upright_full(buffers, w, h);
            full_current_ = true;
        }
    } else {
        // This pass has just read the full image again unturned, so it needs turning even though
        // nothing changed.
        upright_full(buffers, w, h);
        full_current_ = true;
    }

    capture_ms_ =
        std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - copy_start)
            .count();
    frame_held_ = true;
    if (!changed) return Grab::Unchanged;
    return want_half ? Grab::ChangedHalf : Grab::Changed;
}

// Produces the half-size image of the last held frame after the pass is over. False means there is
// no frame to read from, which isn't an error.
core::Result<bool> Duplicator::read_half(Buffers& buffers) {
    Graphics& graphics = *graphics_;
    if (!frame_held_ || !graphics.has_staging()) return false;
    if (graphics.has_reduction()) {
        const std::uint32_t w = texture_width_ / 2;
        const std::uint32_t h = texture_height_ / 2;
        // The mip texture keeps the last reduced frame after its release, in the texture's own
        // orientation, hence the turn afterwards.
        if (auto read = graphics.read_level(1, w, h, buffers.half); !read) {
            return core::fail(std::move(read.error()));
        }
        upright(buffers.half, w, h);
        return true;
    }
    // Reduced on the processor, `full` holds the last frame already upright.
    if (buffers.full.size() != width_ * height_ * 4) return false;
    // width_ and height_ are the upright size, matching the full image, so no turn follows.
    vision::resample::downsample(buffers.full, width_, height_, 2, buffers.half);
    return true;
}

}  // namespace capture
