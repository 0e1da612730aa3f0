// The fit of an upright region into the body-part model's 640 x 640 planar float input, as the
// detector prepares it (planes of byte / 255 in one pass), against OpenCV's blobFromImage.
// OpenCV is handed the region already converted to three-byte pixels, outside the timing.
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_frame.hpp"
#include "vision/nudenet/nudenet.hpp"
#include "vision/resample/resample.hpp"

namespace {

namespace rs = vision::resample;
namespace nn = vision::nudenet;

// A level and the square region of it that a scan would run.
struct Level {
    std::vector<std::uint8_t> pixels;
    std::size_t width, height;
    rs::Rect crop;
};

// The frame itself with its right-hand 1080 x 1080 square.
const Level& frame_square() {
    static const Level level{bench::frame(), bench::frame_width, bench::frame_height, {840, 0, 1080, 1080}};
    return level;
}

// The half-size copy, the level a scan of this screen reads, with the same square on it.
const Level& half_square() {
    static const Level level = [] {
        Level half{{}, bench::frame_width / 2, bench::frame_height / 2, {420, 0, 540, 540}};
        rs::downsample(bench::frame(), bench::frame_width, bench::frame_height, 2, half.pixels);
        return half;
    }();
    return level;
}

template <const Level& (*Which)()>
void ours(benchmark::State& state) {
    const Level& level = Which();
    std::vector<float> input(nn::input_values, 0.0f);
    for (auto _ : state) {
        const float scale =
            rs::resample_planes(level.pixels, level.width, level.crop, nn::input_size, nn::input_size, input);
        benchmark::DoNotOptimize(scale);
        benchmark::DoNotOptimize(input.data());
        benchmark::ClobberMemory();
    }
}

template <const Level& (*Which)()>
void opencv(benchmark::State& state) {
    const Level& level = Which();
    const cv::Rect roi(static_cast<int>(level.crop.x), static_cast<int>(level.crop.y),
                       static_cast<int>(level.crop.width), static_cast<int>(level.crop.height));
    cv::Mat bgr;
    cv::cvtColor(bench::view(level.pixels, level.width, level.height)(roi), bgr, cv::COLOR_BGRA2BGR);
    const cv::Size size(static_cast<int>(nn::input_size), static_cast<int>(nn::input_size));
    cv::Mat blob;
    for (auto _ : state) {
        cv::dnn::blobFromImage(bgr, blob, 1.0 / 255.0, size, cv::Scalar(), true, false, CV_32F);
        benchmark::DoNotOptimize(blob.data);
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::add("fit_frame_square/ours", ours<frame_square>);
    bench::add("fit_frame_square/opencv", opencv<frame_square>);
    bench::add("fit_half_square/ours", ours<half_square>);
    bench::add("fit_half_square/opencv", opencv<half_square>);
    return bench::run_all(argc, argv);
}
