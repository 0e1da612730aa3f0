// Face detector input preparation, the run, and the decoding of its three strides of anchors.
#include "vision/landmarks/landmarks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

namespace vision::landmarks {

namespace {

constexpr std::array<std::size_t, 3> strides = {8, 16, 32};

// Larger first in the total order of floats, so that sorting never depends on how a
// comparison with a not-a-number value happens to come out.
std::int32_t order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// A model point turned back from the turned input, whose side is s.
Point unturn(Point p, Rotation rotation, float s) {
    switch (rotation.turns) {
        case 1: return {p.y, s - p.x};
        case 2: return {s - p.x, s - p.y};
        case 3: return {s - p.y, p.x};
        default: return p;
    }
}

}  // namespace

Landmarks::Landmarks(session::Session built, std::size_t side, bool on_cpu)
    : session(std::move(built)), size(side), cpu(on_cpu) {}

void Landmarks::release_buffers() {
    // Swapped with empty ones: clearing would keep the memory.
    std::vector<std::uint8_t>().swap(rgb);
    std::vector<float>().swap(turned);
    std::vector<float>().swap(input);
}

core::Result<Landmarks> Landmarks::open(const std::filesystem::path& path, bool gpu, std::size_t size) {
    if (size == 0) return core::fail("the face model's input size must be at least 1 pixel");
    const auto side = static_cast<std::int64_t>(size);
    auto built = session::build({path, {{"height", side}, {"width", side}}, session::Level::layout}, gpu);
    if (!built) return core::fail(std::move(built.error()));
    return Landmarks(std::move(built->session), size, built->cpu);
}

core::Result<std::vector<Face>> Landmarks::detect(const resample::Source& source, const resample::Rect& rect,
                                                  float min_score, Rotation rotation) {
    if (auto ok = source.check(); !ok) return core::fail(std::move(ok.error()));
    if (rotation.turns > 3) return core::fail(fmt::format("a turn of {} quarter turns is not 0 to 3", rotation.turns));

    const resample::Rect crop = source.crop(rect);
    const float scale = resample::resample(source.pixels, source.width, crop, size, size, rgb);
    const std::size_t plane = size * size;
    input.resize(3 * plane);  // every value is written below
    for (std::size_t j = 0; j < plane; ++j) {
        input[j] = static_cast<float>(rgb[3 * j + 2]);
        input[plane + j] = static_cast<float>(rgb[3 * j + 1]);
        input[2 * plane + j] = static_cast<float>(rgb[3 * j]);
    }
    if (rotation.turns != 0) {
        turned.resize(input.size(), 0.0f);
        for (std::size_t p = 0; p < 3; ++p) {
            Rotation::rotate_plane(rotation, std::span<const float>(input).subspan(p * plane, plane),
                                   std::span<float>(turned).subspan(p * plane, plane), size);
        }
        std::copy(turned.begin(), turned.end(), input.begin());
    }

    const auto side = static_cast<std::int64_t>(size);
    const std::array<std::int64_t, 4> shape = {1, 3, side, side};
    auto outputs = session.run(input, shape);
    if (!outputs) return core::fail(std::move(outputs.error()));

    // Faces are mapped from the level crop's own origin: the display rectangle's corner need
    // not fall on a level pixel, and a rectangle past the level's edge is pulled back onto it.
    const auto factor = static_cast<float>(source.factor);
    const Point origin{static_cast<float>(crop.x) * factor, static_cast<float>(crop.y) * factor};
    const float q = scale * factor;
    const float s_side = static_cast<float>(size);
    auto to_display = [&](Point model) {
        const Point p = unturn(model, rotation, s_side);
        return Point{origin.x + p.x * q, origin.y + p.y * q};
    };

    std::vector<Face> faces;
    for (const std::size_t stride : strides) {
        const std::size_t n = size / stride;
        const std::size_t anchors = n * n;
        struct Wanted {
            const char* prefix;
            std::size_t values;
        };
        constexpr std::array<Wanted, 4> wanted = {Wanted{"cls", 1}, Wanted{"obj", 1}, Wanted{"bbox", 4},
                                                  Wanted{"kps", 10}};
        std::array<std::size_t, 4> index{};
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const std::string name = fmt::format("{}_{}", wanted[i].prefix, stride);
            const auto found = outputs->find(name);
            if (!found) return core::fail(fmt::format("the face model has no output named {}", name));
            index[i] = *found;
        }
        std::array<std::span<const float>, 4> values;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            auto tensor = outputs->floats(index[i]);
            if (!tensor) return core::fail(std::move(tensor.error()));
            if (tensor->values.size() != anchors * wanted[i].values) {
                return core::fail(
                    fmt::format("unexpected YuNet {}_{} size {}", wanted[i].prefix, stride, tensor->values.size()));
            }
            values[i] = tensor->values;
        }
        const auto [cls, obj, bbox, kps] = values;
        const auto s = static_cast<float>(stride);
        for (std::size_t k = 0; k < anchors; ++k) {
            const float score = std::sqrt(std::clamp(cls[k], 0.0f, 1.0f) * std::clamp(obj[k], 0.0f, 1.0f));
            // A not-a-number score would neither pass nor fail the minimum and would sort
            // above every real face; the model is broken, so say so.
            if (std::isnan(score)) return core::fail("the face model gave a score that is not a number");
            if (min_score > score) continue;
            const auto r = static_cast<float>(k / n);
            const auto c = static_cast<float>(k % n);
            const float cx = (c + bbox[4 * k]) * s;
            const float cy = (r + bbox[4 * k + 1]) * s;
            const float w = std::exp(bbox[4 * k + 2]) * s;
            const float h = std::exp(bbox[4 * k + 3]) * s;
            const Point a = to_display({cx - w / 2, cy - h / 2});
            const Point b = to_display({cx + w / 2, cy + h / 2});
            auto landmark = [&](std::size_t i) {
                return to_display({(c + kps[10 * k + 2 * i]) * s, (r + kps[10 * k + 2 * i + 1]) * s});
            };
            // fmin and fmax let a not-a-number corner value yield to the other corner's.
            faces.push_back(Face{Box{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)},
                                 landmark(0), landmark(1), landmark(3), landmark(4), score});
        }
    }
    std::stable_sort(faces.begin(), faces.end(),
                     [](const Face& x, const Face& y) { return order_key(x.score) > order_key(y.score); });
    return faces;
}

}  // namespace vision::landmarks
