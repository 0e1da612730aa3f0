// Loading the model set: the two required models built and warmed up, the optional face mesh
// and whole-screen finder built and warmed up or logged and left out.
#include <array>
#include <cstdint>

#include "log/log.hpp"
#include "vision/parts/parts.hpp"
#include "vision/session/session.hpp"

namespace vision::parts {

namespace {

// Every session is run once on a black 64 x 64 level before the set is handed over.
constexpr std::size_t warm_side = 64;

struct WarmUp {
    std::array<std::uint8_t, warm_side * warm_side * 4> pixels{};
    resample::Source source() const { return {pixels, warm_side, warm_side, 1}; }
    static constexpr resample::Rect rect{0, 0, warm_side, warm_side};
};

core::Status warm_nudenet(nudenet::NudeNet& detector, const WarmUp& warm) {
    nudenet::Classes classes;
    for (std::size_t i = 0; i < nudenet::class_count; ++i) {
        classes.wanted[i] = true;
        classes.group[i] = static_cast<std::uint8_t>(i);
    }
    // One quarter turn, so that the plane-turning path runs too; nothing scores above 1.1.
    const nudenet::Region region{warm.source(), WarmUp::rect, nudenet::Rotation{1}};
    auto hits = detector.detect(std::span(&region, 1), 1.1f, classes);
    // The warm-up's buffers are no scan's: the turned one in particular is needed only when
    // bodies are looked for sideways. The first scan makes what it uses.
    detector.release_buffers();
    if (!hits) return core::fail(std::move(hits.error()));
    return {};
}

core::Status warm_landmarks(landmarks::Landmarks& reader, const WarmUp& warm) {
    auto faces = reader.detect(warm.source(), WarmUp::rect, 1.1f, nudenet::Rotation{0});
    reader.release_buffers();
    if (!faces) return core::fail(std::move(faces.error()));
    return {};
}

core::Result<facemesh::FaceMesh> load_mesh(const std::filesystem::path& dir, bool gpu, const WarmUp& warm) {
    auto built = session::build({dir / "face_mesh_v2.onnx", {}, session::Level::layout}, gpu);
    if (!built) return core::fail(std::move(built.error()));
    facemesh::FaceMesh mesh(std::move(built->session), built->cpu);
    const resample::Source level = warm.source();
    auto reading = mesh.read(std::span(&level, 1), {{20.0f, 24.0f}, {44.0f, 24.0f}, {32.0f, 44.0f}});
    if (!reading) return core::fail(std::move(reading.error().context("face mesh warm-up")));
    return mesh;
}

core::Result<discover::Discover> load_finder(const std::filesystem::path& dir, bool gpu, const WarmUp& warm) {
    auto opened = landmarks::Landmarks::open(dir / "face_yunet.onnx", gpu, 960);
    if (!opened) return core::fail(std::move(opened.error()));
    if (auto ok = warm_landmarks(*opened, warm); !ok) {
        return core::fail(std::move(ok.error().context("whole-screen face finder warm-up")));
    }
    return discover::Discover{std::move(*opened)};
}

}  // namespace

core::Result<Models> Models::load(const std::filesystem::path& dir, bool gpu) {
    const WarmUp warm;
    auto detector_session = session::build(
        {dir / "nudenet_640m.onnx",
         {{"batch", 1},
          {"height", static_cast<std::int64_t>(nudenet::input_size)},
          {"width", static_cast<std::int64_t>(nudenet::input_size)}},
         session::Level::layout},
        gpu);
    if (!detector_session) {
        return core::fail(std::move(detector_session.error().context("couldn't load the body-part detection model")));
    }
    nudenet::NudeNet detector(std::move(detector_session->session), detector_session->cpu);

    auto reader = landmarks::Landmarks::open(dir / "face_yunet.onnx", gpu, 224);
    if (!reader) return core::fail(std::move(reader.error().context("couldn't load the face landmark model")));

    if (auto ok = warm_nudenet(detector, warm); !ok) return core::fail(std::move(ok.error().context("NudeNet warm-up")));
    // The warm-up is no scan's work: left in the accumulators, its run (a session's first, often
    // its slowest) would be charged to the first scan, even beyond that scan's whole time.
    detector.prep_ms = 0;
    detector.infer_ms = 0;
    if (auto ok = warm_landmarks(*reader, warm); !ok) {
        return core::fail(std::move(ok.error().context("face landmark warm-up")));
    }

    Models models{std::move(detector), std::move(*reader), {}};
    if (auto mesh = load_mesh(dir, gpu, warm)) {
        models.faces.mesh.emplace(std::move(*mesh));
    } else {
        logs::error("models.face_mesh", mesh.error());
    }
    if (auto finder = load_finder(dir, gpu, warm)) {
        models.faces.finder.emplace(std::move(*finder));
    } else {
        logs::error("models.face_finder", finder.error());
    }
    return models;
}

}  // namespace vision::parts
