// Per-frame cost of the camera library's pixel path: the sensor's 320 x 320 colour mosaic to
// luminance (fused and in two steps) and a full 1944 x 1224 colour demosaic, beside OpenCV's
// demosaic of the same frame on one thread, the yardstick. OpenCV applies no
// white-balance tables. Arguments: red and blue balance, then 1 for the vectorised kernels
// (where the processor has them) or 0 for the scalar kernel alone.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/CAlgorithm.h"
#include "core/Demosaic.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

std::vector<unsigned char> RandomMosaic(int width, int height) {
    std::mt19937 random(42);
    std::vector<unsigned char> mosaic(static_cast<size_t>(width) * height);
    for (auto& s : mosaic) s = static_cast<unsigned char>(random());
    return mosaic;
}

constexpr int kSensorSide = 320;
constexpr int kFullWidth = 1944, kFullHeight = 1224;

void SensorFused(benchmark::State& state) {
    demosaic::SetVectorised(state.range(2) != 0);
    CAlgorithm algorithm;
    algorithm.SetRGBWB(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto mosaic = RandomMosaic(kSensorSide, kSensorSide);
    std::vector<unsigned char> y(mosaic.size());
    for (auto _ : state) {
        algorithm.Bayer2Y8_GB(mosaic.data(), y.data(), kSensorSide, kSensorSide);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SensorFused)
    ->Args({50, 50, 1})
    ->Args({60, 45, 1})
    ->Args({50, 50, 0})
    ->Unit(benchmark::kMicrosecond);

void SensorTwoSteps(benchmark::State& state) {
    demosaic::SetVectorised(true);
    CAlgorithm algorithm;
    const auto mosaic = RandomMosaic(kSensorSide, kSensorSide);
    std::vector<unsigned char> rgb(mosaic.size() * 3), y(mosaic.size());
    for (auto _ : state) {
        algorithm.Bayer2RGB24_GB(mosaic.data(), rgb.data(), kSensorSide, kSensorSide);
        CAlgorithm::RGB2Y8(rgb.data(), y.data(), kSensorSide, kSensorSide);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SensorTwoSteps)->Unit(benchmark::kMicrosecond);

void FullDemosaic(benchmark::State& state) {
    demosaic::SetVectorised(state.range(2) != 0);
    CAlgorithm algorithm;
    algorithm.SetRGBWB(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto mosaic = RandomMosaic(kFullWidth, kFullHeight);
    std::vector<unsigned char> rgb(mosaic.size() * 3);
    for (auto _ : state) {
        algorithm.Bayer2RGB24_RG(mosaic.data(), rgb.data(), kFullWidth, kFullHeight);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FullDemosaic)
    ->Args({50, 50, 1})
    ->Args({60, 45, 1})
    ->Args({50, 50, 0})
    ->Unit(benchmark::kMillisecond);

// OpenCV names the phase by the second row's second and third samples: our R G / G B mosaic
// is its "BG".
void FullDemosaicOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    auto mosaic = RandomMosaic(kFullWidth, kFullHeight);
    const cv::Mat src(kFullHeight, kFullWidth, CV_8UC1, mosaic.data());
    cv::Mat dst(kFullHeight, kFullWidth, CV_8UC3);
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FullDemosaicOpenCV)->Unit(benchmark::kMillisecond);

}  // namespace
