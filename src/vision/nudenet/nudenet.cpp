// Running the body-part model over the regions of one scan: each region fitted into the
// planar float input (turned when asked), one session run, its candidates decoded.
#include "vision/nudenet/nudenet.hpp"

#include <array>
#include <chrono>
#include <utility>

namespace vision::nudenet {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Byte value / 255 for every byte, so the fill is a lookup yet gives exactly the quotient.
using resample::unit_values;

constexpr std::array<std::int64_t, 4> input_shape = {1, 3, static_cast<std::int64_t>(input_size),
                                                     static_cast<std::int64_t>(input_size)};

// A region the fit could read out of bounds or could not place is refused before any run.
core::Status check_region(std::size_t index, const Region& region) {
    const resample::Source& level = region.source;
    if (level.width == 0 || level.height == 0 || level.factor == 0) {
        return core::fail(fmt::format("region {} reads an empty level", index));
    }
    if (level.pixels.size() / 4 / level.width < level.height) {
        return core::fail(fmt::format("region {} reads a {}x{} level from only {} bytes", index, level.width,
                                      level.height, level.pixels.size()));
    }
    const resample::Rect& crop = region.crop;
    if (crop.width == 0 || crop.height == 0) {
        return core::fail(fmt::format("region {} has an empty crop", index));
    }
    if (crop.x >= level.width || crop.width > level.width - crop.x || crop.y >= level.height ||
        crop.height > level.height - crop.y) {
        return core::fail(fmt::format("region {} crops {}x{} at ({}, {}) outside its {}x{} level", index,
                                      crop.width, crop.height, crop.x, crop.y, level.width, level.height));
    }
    if (region.rotation.turns > 3) {
        return core::fail(fmt::format("region {} is turned {} quarter turns; at most 3 are possible", index,
                                      region.rotation.turns));
    }
    return {};
}

}  // namespace

void fill_input(std::span<const std::uint8_t> rgb, std::span<float> input) {
    if (rgb.size() < 3 * plane_size || input.size() < input_values) return;
    float* red = input.data();
    float* green = red + plane_size;
    float* blue = green + plane_size;
    const std::uint8_t* pixel = rgb.data();
    for (std::size_t k = 0; k < plane_size; ++k, pixel += 3) {
        red[k] = unit_values[pixel[0]];
        green[k] = unit_values[pixel[1]];
        blue[k] = unit_values[pixel[2]];
    }
}

void fill_turned(std::span<const std::uint8_t> rgb, std::size_t n, Rotation rotation, std::span<float> planes) {
    const std::size_t count = n * n;
    if (rgb.size() < 3 * count || planes.size() < 3 * count) return;
    float* red = planes.data();
    float* green = red + count;
    float* blue = green + count;
    const std::uint8_t* bytes = rgb.data();
    const auto put = [&](std::size_t to, std::size_t from) {
        const std::uint8_t* pixel = bytes + 3 * from;
        red[to] = unit_values[pixel[0]];
        green[to] = unit_values[pixel[1]];
        blue[to] = unit_values[pixel[2]];
    };
    // The odd turns read the image down its columns. Writing every plane front to back, row by
    // row, beats cache tiles here: one output row reads a few bytes of each of the n image rows,
    // and the next twenty or so output rows read the same cache lines again.
    const auto by_rows = [&](auto from) {
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t c = 0; c < n; ++c) put(r * n + c, from(r, c));
        }
    };
    switch (rotation.turns % 4) {
        case 0:
            for (std::size_t k = 0; k < count; ++k) put(k, k);
            break;
        // Output row r, column c shows image row n - 1 - c, column r.
        case 1: by_rows([n](std::size_t r, std::size_t c) { return (n - 1 - c) * n + r; }); break;
        // Half a turn reverses the pixel order.
        case 2:
            for (std::size_t k = 0; k < count; ++k) put(count - 1 - k, k);
            break;
        // Output row r, column c shows image row c, column n - 1 - r.
        default: by_rows([n](std::size_t r, std::size_t c) { return c * n + (n - 1 - r); }); break;
    }
}

NudeNet::NudeNet(session::Session model, bool on_cpu)
    : session(std::move(model)), cpu(on_cpu) {}

void NudeNet::release_buffers() {
    // Swapped with empty ones: clearing would keep the memory.
    std::vector<std::uint8_t>().swap(rgb);
    std::vector<float>().swap(input);
    std::vector<float>().swap(turned);
}

core::Result<Hits> NudeNet::detect(std::span<const Region> regions, float min_score, const Classes& classes) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (auto ok = check_region(i, regions[i]); !ok) return core::fail(std::move(ok.error()));
    }
    Hits found;
    for (const Region& region : regions) {
        if (auto ok = run_region(region, min_score, classes, found); !ok) return core::fail(std::move(ok.error()));
    }
    found.parts = nms(std::move(found.parts));
    found.faces = nms(std::move(found.faces));
    return found;
}

core::Status NudeNet::run_region(const Region& region, float min_score, const Classes& classes, Hits& found) {
    const auto prep_start = Clock::now();
    // Each buffer is made by the first region that needs it, and every value of it is written
    // for every region: a scan without turned regions never makes the turned one, nor the bytes.
    std::span<float> model_input;
    float scale = 0;
    if (region.rotation.turns == 0) {
        // An upright region is fitted straight into the planes, without a byte copy between.
        input.resize(input_values);
        scale = resample::resample_planes(region.source.pixels, region.source.width, region.crop, input_size,
                                          input_size, input);
        model_input = input;
    } else {
        // A turned region goes straight from the fitted bytes into the turned planes; the
        // upright planes would only be read once to be turned.
        scale = resample::resample(region.source.pixels, region.source.width, region.crop, input_size, input_size, rgb);
        turned.resize(input_values);
        fill_turned(rgb, input_size, region.rotation, turned);
        model_input = turned;
    }
    prep_ms += ms_since(prep_start);

    const auto infer_start = Clock::now();
    auto outputs = session.run(model_input, input_shape);
    if (!outputs) {
        infer_ms += ms_since(infer_start);
        return core::fail(std::move(outputs.error()));
    }
    if (outputs->size() == 0) {
        infer_ms += ms_since(infer_start);
        return core::fail("the detection model produced no outputs", core::ErrorKind::invalid_data);
    }
    auto output = outputs->floats(0);
    infer_ms += ms_since(infer_start);
    if (!output) return core::fail(std::move(output.error()));
    return decode(output->shape, output->values, region, scale, min_score, classes, found);
}

}  // namespace vision::nudenet
