// The half- and quarter-size copies of a frame: our integer box filter against OpenCV's area
// resize of the same buffer.
#include <opencv2/imgproc.hpp>

#include "bench_frame.hpp"
#include "vision/resample/resample.hpp"

namespace {

// Factor is fixed at compile time, so each instantiation has the plain benchmark signature that
// bench::add is given in main.
template <std::size_t Factor>
void ours(benchmark::State& state) {
    // Kept outside the loop so that later iterations can reuse the storage of the first.
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        vision::resample::downsample(bench::frame(), bench::frame_width, bench::frame_height, Factor, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

template <std::size_t Factor>
void opencv(benchmark::State& state) {
    const cv::Mat src = bench::view(bench::frame(), bench::frame_width, bench::frame_height);
    // Width comes first, and the division is integral: for 1920 x 1080 and a Factor of 4 this
    // gives 480 x 270, with no remainder.
    const cv::Size size(static_cast<int>(bench::frame_width / Factor), static_cast<int>(bench::frame_height / Factor));
    // resize allocates this on the first iteration and keeps the buffer afterwards, since size and
    // type stay the same.
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(src, dst, size, 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::add("half/ours", ours<2>);
    bench::add("half/opencv", opencv<2>);
    bench::add("quarter/ours", ours<4>);
    bench::add("quarter/opencv", opencv<4>);
    return bench::run_all(argc, argv);
}
