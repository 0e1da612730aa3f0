// One scan: the squares and turn of this pass, the body-part detector over them, the face
// reading when eyes or mouths are wanted, and the check of the held face boxes.
#include <algorithm>
#include <array>
#include <optional>
#include <chrono>

#include "log/log.hpp"
#include "vision/parts/parts.hpp"

namespace vision::parts {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool wants(const Request& request, Part part) { return std::ranges::find(request.parts, part) != request.parts.end(); }

core::Status check_levels(std::span<const resample::Source> sources) {
    // Only the number of levels is tested here, not their order: the caller must pass the
    // half-size level first, since the scan picks them by position.
    if (sources.size() != 2) {
        return core::fail(fmt::format("a scan needs the half- and quarter-size levels, not {} levels", sources.size()),
                          core::ErrorKind::invalid_data);
    }
    for (const resample::Source& s : sources) {
        if (auto ok = s.check(); !ok) return ok;
    }
    return {};
}

}  // namespace

core::Result<Scanned> Models::scan(std::span<const resample::Source> sources, const Request& request, Memory& memory,
                                   std::span<const faces::Prior> priors, std::span<const Box> held, Timings& timings) {
    // The total covers the level check and everything after it, but is stored only when the scan
    // succeeds.
    const auto start = Clock::now();
    if (auto ok = check_levels(sources); !ok) return core::fail(std::move(ok.error()));
    const resample::Source& half = sources[0];
    const resample::Source& quarter = sources[1];
    // Display size recovered from the half-size level; the squares, hits and held boxes are all in
    // these pixels.
    const std::size_t width = half.width * half.factor;
    const std::size_t height = half.height * half.factor;
    const std::vector<resample::Rect> all = squares(width, height);
    const std::size_t n = all.size();

    const auto region_of = [&](const resample::Rect& square, nudenet::Rotation rotation) {
        // The quarter-size level is taken only if the square still fills the model's input there.
        // With a factor of 4, a 2880 square leaves 720 pixels and uses it; a 2160 square leaves
        // 540, less than 640, and reads the half-size level.
        const resample::Source& level =
            std::max(square.width, square.height) / quarter.factor >= nudenet::input_size ? quarter : half;
        const resample::Rect crop = n == 1 ? resample::Rect{0, 0, level.width, level.height} : level.crop(square);
        return nudenet::Region{level, crop, rotation};
    };

    const std::uint64_t k = memory.pass + 1;
    // Advanced before the detector runs, so a scan that fails there still moves the walk on to the
    // next square; unusable levels return earlier and use up no pass. From a fresh memory the
    // first pass is 1, so a screen of two squares starts with square 1.
    memory.pass = k;
    const Plan this_pass = plan(n, k, request.single, request.rotations);
    std::vector<resample::Rect> chosen;
    for (const std::size_t i : this_pass.squares) chosen.push_back(all[i]);
    const std::optional<nudenet::Rotation> turn = this_pass.turn;

    std::vector<nudenet::Region> regions;
    // Upright regions go before turned ones. Suppression keeps the order of equal scores, so on a
    // tie between overlapping hits the upright one survives.
    for (const resample::Rect& square : chosen) regions.push_back(region_of(square, nudenet::Rotation{0}));
    if (turn) {
        // The turned runs come on top of the upright ones: one chosen square with a turn makes two
        // model runs.
        for (const resample::Rect& square : chosen) regions.push_back(region_of(square, *turn));
    }
    // Counts the planned runs, set before detection, so it is filled in even if the detector fails
    // partway.
    timings.runs = regions.size();

    nudenet::Classes classes;
    for (std::size_t i = 0; i < nudenet::class_count; ++i) {
        const auto [part, covered] = classify(i);
        classes.wanted[i] = wants(request, part) && (!covered || request.include_covered);
        classes.face[i] = part == Part::FaceFemale || part == Part::FaceMale || part == Part::Face;
        classes.group[i] = static_cast<std::uint8_t>(part);
    }
    // Eyes and mouths are no detector classes. Wanting either one makes the detector return face
    // hits as well, which the face reading below starts from.
    const bool faces_wanted = wants(request, Part::Eyes) || wants(request, Part::Mouth);
    classes.faces_needed = faces_wanted;

    auto hits = nudenet.detect(regions, request.min_score, classes);
    // The accumulators belong to this scan whatever its outcome.
    timings.prep_ms = nudenet.prep_ms;
    timings.infer_ms = nudenet.infer_ms;
    // Zeroed before the error return below, or a failed scan's time would be added to the next
    // scan's.
    nudenet.prep_ms = 0;
    nudenet.infer_ms = 0;
    if (!hits) return core::fail(std::move(hits.error()));

    Scanned scanned;
    // The hits arrive by descending score and are filtered in place of order, so the detections
    // stay sorted.
    for (const nudenet::Hit& hit : hits->parts) {
        const auto [part, covered] = classify(hit.class_index);
        if (!wants(request, part) || (covered && !request.include_covered)) continue;
        scanned.detections.push_back({hit.score, hit.box.left, hit.box.top, hit.box.right - hit.box.left,
                                      hit.box.bottom - hit.box.top, part, hit.rotation.turns != 0});
    }

    // Absent means no usable finder result yet, and lets the held-box check run the finder itself.
    // A present but empty list is an answer: no held box is confirmed.
    std::optional<std::vector<faces::FinderFace>> finder_faces;
    if (faces_wanted) {
        const auto faces_start = Clock::now();
        std::vector<Box> face_boxes;
        for (const nudenet::Hit& hit : hits->faces) face_boxes.push_back(hit.box);
        faces::Reading reading = faces.read(landmarks, face_boxes, priors, sources, width, height, memory, turn);
        // A failed reading's finder faces are not used, which leaves the held-box check to ask the
        // finder afresh.
        if (!reading.failed) finder_faces = std::move(reading.finder);
        scanned.faces = FaceResult{std::move(reading.sightings), wants(request, Part::Eyes),
                                   wants(request, Part::Mouth), reading.failed};
        timings.faces_ms = ms_since(faces_start);
    }

    // Uses the squares in display pixels, not the level crops, because the held boxes are in
    // display pixels.
    const std::vector<Box> candidates = unseen_held(held, chosen, n == 1, scanned.detections);
    if (!candidates.empty()) {
        const auto held_start = Clock::now();
        // The finder runs here only when the face reading left no result and the optional model
        // was loaded.
        if (!finder_faces && faces.finder) {
            const std::array<nudenet::Rotation, 1> upright = {nudenet::Rotation{0}};
            // The score limit equals the one confirmed_held applies, so weaker faces, which could
            // confirm nothing, are not asked for.
            auto found = faces.finder->faces(sources, width, height, upright, 0.45f);
            if (found) {
                finder_faces.emplace();
                for (const discover::Found& f : *found) finder_faces->push_back({f.first.box, f.first.score});
            } else {
                // A finder failure does not fail the scan, but finder_faces stays absent and no
                // held box is reported as confirmed.
                logs::error("scan.held_faces", found.error());
            }
        }
        if (finder_faces) scanned.held = confirmed_held(candidates, *finder_faces);
        // Added to the face reading's time, which was assigned above; without a reading it adds to
        // the caller's zero.
        timings.faces_ms += ms_since(held_start);
    }

    timings.total_ms = ms_since(start);
    return scanned;
}

}  // namespace vision::parts
