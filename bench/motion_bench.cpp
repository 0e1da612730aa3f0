// Motion estimation on the quarter-size copy of a 1920 x 1080 frame (480 x 270 pixels): the gray
// pyramid beside OpenCV's gray conversion and pyramid step, one template alignment beside a
// squared-difference template match over the same search window, and the global strip shift.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "motion/scene.hpp"
#include "bench_frame.hpp"
#include "motion/align.hpp"
#include "motion/shift.hpp"

namespace {

constexpr std::size_t qw = bench::frame_width / 4, qh = bench::frame_height / 4;

// The screen and the same screen a frame later, scrolled up by 40 display pixels with a part
// moved by (13, -7) on top, so that every strip and the alignment do their full work.
const motion::Box part{860, 440, 1060, 640};  // 200 x 200 display pixels

const std::vector<std::uint8_t>& quarter_before() {
    static const auto q = motion_test::quarter(motion_test::texture(5), bench::frame_width, bench::frame_height);
    return q;
}

const std::vector<std::uint8_t>& quarter_after() {
    static const auto q = motion_test::quarter(
        motion_test::pasted(motion_test::moved(motion_test::texture(5), 0, -40),
                            motion_test::moved(motion_test::texture(5), 13, -7),
                            {part.left - 120, part.top - 120, part.right + 120, part.bottom + 120}),
        bench::frame_width, bench::frame_height);
    return q;
}

motion::Pyramid built(const std::vector<std::uint8_t>& quarter) {
    motion::Pyramid p;
    p.build(quarter, bench::frame_width, bench::frame_height);
    return p;
}

void pyramid_ours(benchmark::State& state) {
    const auto& quarter = quarter_before();
    motion::Pyramid p;
    for (auto _ : state) {
        p.build(quarter, bench::frame_width, bench::frame_height);
        benchmark::DoNotOptimize(p.levels[1].pixels.data());
        benchmark::ClobberMemory();
    }
}

void pyramid_opencv(benchmark::State& state) {
    const cv::Mat src = bench::view(quarter_before(), qw, qh);
    cv::Mat gray, half;
    for (auto _ : state) {
        cv::cvtColor(src, gray, cv::COLOR_BGRA2GRAY);
        cv::pyrDown(gray, half);
        benchmark::DoNotOptimize(half.data);
        benchmark::ClobberMemory();
    }
}

template <int Radius>
void align_ours(benchmark::State& state) {
    const motion::Pyramid before = built(quarter_before());
    const motion::Pyramid after = built(quarter_after());
    const motion::Template tmpl = *before.cut_template(part);
    for (auto _ : state) {
        auto a = motion::align(tmpl, after, motion::identity_sim, Radius, 1, 1);
        benchmark::DoNotOptimize(a);
    }
}

// The same box as a dense level-0 patch, matched over the window that a radius of Radius
// display pixels searches.
template <int Radius>
void align_opencv(benchmark::State& state) {
    const motion::Pyramid before = built(quarter_before());
    const motion::Pyramid after = built(quarter_after());
    const auto& l0 = before.levels[0];
    const cv::Mat prev(static_cast<int>(l0.height), static_cast<int>(l0.width), CV_8UC1,
                       const_cast<std::uint8_t*>(l0.pixels.data()));
    const cv::Mat cur(static_cast<int>(l0.height), static_cast<int>(l0.width), CV_8UC1,
                      const_cast<std::uint8_t*>(after.levels[0].pixels.data()));
    const int r = Radius / 4;
    const cv::Rect box(static_cast<int>(part.left / 4), static_cast<int>(part.top / 4),
                       static_cast<int>((part.right - part.left) / 4), static_cast<int>((part.bottom - part.top) / 4));
    const cv::Mat patch = prev(box);
    const cv::Mat window = cur(cv::Rect(box.x - r, box.y - r, box.width + 2 * r, box.height + 2 * r));
    cv::Mat result;
    for (auto _ : state) {
        cv::matchTemplate(window, patch, result, cv::TM_SQDIFF);
        double lowest = 0;
        cv::Point at;
        cv::minMaxLoc(result, &lowest, nullptr, &at, nullptr);
        benchmark::DoNotOptimize(at);
    }
}

void shift_ours(benchmark::State& state) {
    const motion::Pyramid before = built(quarter_before());
    const motion::Pyramid after = built(quarter_after());
    motion::Shifts last;
    for (auto _ : state) {
        motion::Shifts s = motion::strip_shift(before, after, last);
        benchmark::DoNotOptimize(s.strips.data());
    }
}

// What the frame loop pays per captured frame before the tracks move: the pyramid and the shift.
void pyramid_and_shift_ours(benchmark::State& state) {
    const motion::Pyramid before = built(quarter_before());
    const auto& quarter = quarter_after();
    motion::Pyramid current;
    motion::Shifts last;
    for (auto _ : state) {
        current.build(quarter, bench::frame_width, bench::frame_height);
        last = motion::strip_shift(before, current, last);
        benchmark::DoNotOptimize(last.strips.data());
    }
}

void follow_ours(benchmark::State& state) {
    const motion::Pyramid before = built(quarter_before());
    const motion::Pyramid after = built(quarter_after());
    for (auto _ : state) {
        auto f = motion::follow(before, after, part, 96);
        benchmark::DoNotOptimize(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::add("pyramid/ours", pyramid_ours);
    bench::add("pyramid/opencv", pyramid_opencv);
    bench::add("align_r24/ours", align_ours<24>);
    bench::add("align_r24/opencv", align_opencv<24>);
    bench::add("align_r96/ours", align_ours<96>);
    bench::add("align_r96/opencv", align_opencv<96>);
    bench::add("shift/ours", shift_ours);
    bench::add("pyramid_shift/ours", pyramid_and_shift_ours);
    bench::add("follow/ours", follow_ours);
    return bench::run_all(argc, argv);
}
