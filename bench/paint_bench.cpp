// One 1920 x 1080 frame painted edge to edge in each censor style, and the three styles with
// a direct OpenCV counterpart beside it: block means against an area resize down and a
// nearest resize up, the frosted blur against a box blur, posterize against a lookup table.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

#include "bench_frame.hpp"
#include "canvas/canvas.hpp"

namespace {

constexpr int block = 20;  // divides both sides of the frame, so OpenCV's grid matches ours

// All styles paint on this one canvas. It is created on the first call, which ours makes before
// its loop, so the allocation is not timed.
canvas::Canvas& target() {
    static canvas::Canvas c = *canvas::Canvas::create(static_cast<int>(bench::frame_width),
                                                      static_cast<int>(bench::frame_height));
    return c;
}

// The style is a template parameter so that each instance is a plain function, which bench::add
// takes as a pointer.
template <canvas::Style S>
void ours(benchmark::State& state) {
    canvas::Canvas& c = target();
    canvas::Look look;
    look.style = S;
    look.pixel_size = block;
    look.brand_color = {224, 53, 111};
    const canvas::Region all{0, 0, c.width(), c.height(), false};
    for (auto _ : state) {
        // Every paint gets a time 40 ms later, as at 25 frames a second, so a style that depends
        // on the time does not draw the same moment again.
        look.ms += 40;
        c.paint(all, bench::frame(), look);
        benchmark::DoNotOptimize(c.bits());
        benchmark::ClobberMemory();
    }
}

// With a block of 20 the small image is 96 x 54. The area resize makes each of its pixels the mean
// of one 20 x 20 block, and the nearest resize repeats that mean over the block.
void pixelate_opencv(benchmark::State& state) {
    const cv::Mat src = bench::view(bench::frame(), bench::frame_width, bench::frame_height);
    // Declared outside the loop so that OpenCV allocates them once and reuses them while the size
    // stays the same.
    cv::Mat small, dst;
    for (auto _ : state) {
        cv::resize(src, small, cv::Size(src.cols / block, src.rows / block), 0, 0, cv::INTER_AREA);
        cv::resize(small, dst, src.size(), 0, 0, cv::INTER_NEAREST);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}

void frosted_opencv(benchmark::State& state) {
    const cv::Mat src = bench::view(bench::frame(), bench::frame_width, bench::frame_height);
    // A radius of 10 gives a 21 x 21 kernel, odd so that it is centred on its pixel.
    const int radius = block / 2;
    cv::Mat dst;
    for (auto _ : state) {
        cv::blur(src, dst, cv::Size(2 * radius + 1, 2 * radius + 1));
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}

void posterize_opencv(benchmark::State& state) {
    const cv::Mat src = bench::view(bench::frame(), bench::frame_width, bench::frame_height);
    cv::Mat table(1, 256, CV_8U);
    // The top two bits pick one of four levels, 0, 85, 170 or 255: a byte of 130 gives 130 >> 6 =
    // 2 and so 170. LUT applies this single-channel table to all four channels, alpha included.
    for (int i = 0; i < 256; ++i) table.at<std::uint8_t>(i) = static_cast<std::uint8_t>((i >> 6) * 85);
    cv::Mat dst;
    for (auto _ : state) {
        cv::LUT(src, table, dst);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}

}  // namespace

// Adding only registers a benchmark. Nothing runs until run_all, which sets OpenCV's thread count
// first. The styles from black onwards have no OpenCV partner.
int main(int argc, char** argv) {
    using canvas::Style;
    bench::add("pixelate/ours", ours<Style::Pixelate>);
    bench::add("pixelate/opencv", pixelate_opencv);
    bench::add("frosted/ours", ours<Style::Frosted>);
    bench::add("frosted/opencv", frosted_opencv);
    bench::add("posterize/ours", ours<Style::Posterize>);
    bench::add("posterize/opencv", posterize_opencv);
    bench::add("black/ours", ours<Style::Black>);
    bench::add("scanlines/ours", ours<Style::Scanlines>);
    bench::add("static/ours", ours<Style::Static>);
    bench::add("hazard/ours", ours<Style::Hazard>);
    bench::add("brand_block/ours", ours<Style::BrandBlock>);
    bench::add("glitch/ours", ours<Style::Glitch>);
    bench::add("signal_loss/ours", ours<Style::SignalLoss>);
    bench::add("crt/ours", ours<Style::Crt>);
    bench::add("thermal/ours", ours<Style::Thermal>);
    bench::add("ascii/ours", ours<Style::Ascii>);
    return bench::run_all(argc, argv);
}
