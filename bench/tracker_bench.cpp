// One captured frame's tracking at 1920 x 1080: the gray pyramid of the quarter-size copy (480 x
// 270), the global shift, and the advance of 20 part tracks and 4 face tracks over content
// that moves between two frames.
#include <vector>

#include "tracker/scene.hpp"
#include "bench_frame.hpp"
#include "tracker/tracker.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t width = static_cast<std::int32_t>(bench::frame_width);
constexpr std::int32_t height = static_cast<std::int32_t>(bench::frame_height);
constexpr int parts = 20, faces = 4;

// A textured page with 24 textured patches; the second frame moves every patch by (10, 6).
tracker_test::Screen screen(float dx, float dy) {
    tracker_test::Screen s{width, height, 5, 0, 0, {}};
    for (int i = 0; i < parts + faces; ++i) {
        const float cx = 160 + 320 * static_cast<float>(i % 6) + dx;
        const float cy = 135 + 270 * static_cast<float>(i / 6) + dy;
        const float half = i < parts ? 50 + 10 * static_cast<float>(i % 4) : 60;
        s.patches.push_back({cx, cy, half, half * 0.8f, 0, static_cast<std::uint32_t>(100 + i)});
    }
    return s;
}

struct Setup {
    std::vector<std::uint8_t> quarter[2];
    tracker::Tracker tracker{500ms};
    motion::Pyramid previous, current;
};

Setup setup() {
    Setup s;
    const tracker_test::Screen first = screen(0, 0);
    s.quarter[0] = tracker_test::quarter_of(first);
    s.quarter[1] = tracker_test::quarter_of(screen(10, 6));
    s.current.build(s.quarter[0], bench::frame_width, bench::frame_height);
    for (int i = 0; i < parts + faces; ++i) {
        const tracker_test::Patch& p = first.patches[static_cast<std::size_t>(i)];
        if (i < parts) {
            tracker::Track t;
            t.box = p.box();
            t.look = tracker::part_look(s.current, t.box);
            t.visible = true;
            s.tracker.tracks.push_back(std::move(t));
            continue;
        }
        tracker::FaceTrack f;
        f.id = static_cast<std::uint64_t>(i);
        f.pose = {{p.cx, p.cy - 20}, {1, 0}, {0, 1}, 40};
        f.eyes = {-0.85f, 0.85f, -0.3f, 0.3f};
        f.mouth = {-0.5f, 0.5f, 0.9f, 1.3f};
        f.visible = f.meshed = f.armed = true;
        if (auto t = s.current.cut_template(tracker::face_box(f.pose, f.eyes, f.mouth))) {
            f.look = tracker::Look{std::move(*t), motion::identity_sim, f.pose};
        }
        s.tracker.faces.push_back(std::move(f));
    }
    return s;
}

// The frame loop's share of one new frame: swap, build, advance.
void frame(benchmark::State& state) {
    Setup s = setup();
    std::size_t next = 1;
    for (auto _ : state) {
        std::swap(s.previous, s.current);
        s.current.build(s.quarter[next], bench::frame_width, bench::frame_height);
        s.tracker.advance(s.previous, s.current, 1.0f / 30);
        next ^= 1;
        benchmark::DoNotOptimize(s.tracker.tracks.data());
        benchmark::ClobberMemory();
    }
    // How many tracks the last frame moved by aligning their look, and faces that kept theirs.
    double aligned = 0, faces_held = 0;
    for (const tracker::Track& t : s.tracker.tracks) aligned += t.look_led ? 1 : 0;
    for (const tracker::FaceTrack& f : s.tracker.faces) faces_held += f.failures == 0 ? 1 : 0;
    state.counters["parts_aligned"] = aligned;
    state.counters["faces_aligned"] = faces_held;
}

}  // namespace

int main(int argc, char** argv) {
    bench::add("tracker_frame", frame);
    return bench::run_all(argc, argv);
}
