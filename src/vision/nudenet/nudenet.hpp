// The body-part detector: one model run per region of a scan (a level crop, optionally turned
// by quarter turns), its candidates decoded into body-part and face boxes in display pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/geometry.hpp"
#include "vision/resample/resample.hpp"
#include "vision/resample/rotation.hpp"
#include "vision/session/session.hpp"

namespace vision::nudenet {

// The model's square input side and its number of classes.
inline constexpr std::size_t input_size = 640;
inline constexpr std::size_t class_count = 18;
inline constexpr std::size_t plane_size = input_size * input_size;
inline constexpr std::size_t input_values = 3 * plane_size;

// The model's class labels, by class index.
inline constexpr std::array<std::string_view, class_count> labels = {
    "FEMALE_GENITALIA_COVERED", "FACE_FEMALE",       "BUTTOCKS_EXPOSED",       "FEMALE_BREAST_EXPOSED",
    "FEMALE_GENITALIA_EXPOSED", "MALE_BREAST_EXPOSED", "ANUS_EXPOSED",         "FEET_EXPOSED",
    "BELLY_COVERED",            "FEET_COVERED",      "ARMPITS_COVERED",        "ARMPITS_EXPOSED",
    "FACE_MALE",                "BELLY_EXPOSED",     "MALE_GENITALIA_EXPOSED", "ANUS_COVERED",
    "FEMALE_BREAST_COVERED",    "BUTTOCKS_COVERED",
};

// The turn of a model run; the face detector turns its input the same way.
using resample::Rotation;

// One model run: a crop (in level pixels) of a level, and its turn.
struct Region {
    resample::Source source;
    resample::Rect crop;
    Rotation rotation;
};

// Display pixels: (left, top) the top left corner, (right, bottom) the bottom right one.
using Box = core::RectF;

// One box found: its class, where it is, how sure the model is and the turn it was seen at.
struct Hit {
    std::size_t class_index = 0;
    Box box;
    float score = 0;
    Rotation rotation;
};

// What one scan asks of the classes, each array by class index.
struct Classes {
    std::array<bool, class_count> wanted{};       // a body part of this class is wanted
    std::array<bool, class_count> face{};         // this class shows a face
    bool faces_needed = false;                    // return face hits as well
    std::array<std::uint8_t, class_count> group{};  // the body part the class belongs to
};

// A detection's two lists, each by descending score after suppression.
struct Hits {
    std::vector<Hit> parts;
    std::vector<Hit> faces;
};

class NudeNet {
  public:
    // Takes over a built session of the model; the buffers are made by the first run that
    // needs them.
    NudeNet(session::Session model, bool on_cpu);

    // Runs the model once per region and returns the suppressed body-part and face hits.
    // Regions must be non-empty crops inside non-empty levels, turned 0 to 3 times; every
    // region is checked before the first run. Any failure discards all hits.
    core::Result<Hits> detect(std::span<const Region> regions, float min_score, const Classes& classes);

    // Gives the reusable buffers back; a later run makes the ones it needs again.
    void release_buffers();

    session::Session session;
    bool cpu = true;              // the session runs on the processor
    std::vector<std::uint8_t> rgb;  // a turned region fitted into the input, red, green, blue
    std::vector<float> input;       // the model input, one plane per channel
    std::vector<float> turned;      // the turned regions' model input, filled in place of `input`
    double prep_ms = 0;             // accumulated; the parts scan reads and zeroes them
    double infer_ms = 0;

  private:
    core::Status run_region(const Region& region, float min_score, const Classes& classes, Hits& found);
};

// Spreads a fitted input_size x input_size red, green, blue image into the model's three
// float planes, each byte divided by 255. Writes nothing unless both hold the full input.
void fill_input(std::span<const std::uint8_t> rgb, std::span<float> input);

// Spreads a fitted n x n red, green, blue image into three float planes already turned by
// `rotation` quarter turns clockwise, in one pass over the bytes: every value equals what
// fill_input followed by rotate_plane of each plane gives (turn 0 writes them upright). Writes
// nothing unless `rgb` holds 3 * n * n bytes and `planes` as many values.
void fill_turned(std::span<const std::uint8_t> rgb, std::size_t n, Rotation rotation, std::span<float> planes);

// Decodes one run's output (shape [1, 22, N]: centre x, centre y, width, height and the 18
// class scores of N candidates, in model pixels of the turned input) into hits in display
// pixels, appended to `found`. `scale` is the level pixels per input pixel of the fit. Fails,
// appending nothing, when the shape or the number of values is not what is expected.
core::Status decode(std::span<const std::int64_t> shape, std::span<const float> values, const Region& region,
                    float scale, float min_score, const Classes& classes, Hits& found);

// Greedy class-agnostic suppression: by descending score (equal scores keep their order), a
// hit is dropped when it overlaps an already kept one by more than 0.45 intersection over union.
std::vector<Hit> nms(std::vector<Hit> hits);

}  // namespace vision::nudenet
