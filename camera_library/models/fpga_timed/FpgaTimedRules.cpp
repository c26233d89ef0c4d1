/*
 * Pure timing arithmetic for the FPGA-timed sensors: line time, line length from a bandwidth
 * share, maximum frame rate and frame time, each giving zero or none on inputs it cannot use.
 */
#include "models/fpga_timed/FpgaTimedRules.h"

#include <cmath>

namespace fpga_timed {

namespace {

constexpr int kMaxLineLength = 65535;

}  // namespace

float LineUs(int hmax, int clockKHz) {
    if (hmax <= 0 || clockKHz <= 0) return 0.0f;
    return static_cast<float>(hmax * 1000.0 / clockKHz);
}

std::optional<int> LineLength(const family::LineLengthInput& in, int extraLines) {
    if (in.rows <= 0 || in.cols <= 0 || in.clockKHz <= 0) return std::nullopt;
    const auto rate =
        static_cast<float>(in.percent * static_cast<double>(in.bandwidthScale) * 10.0);
    const float fps = rate / static_cast<float>(in.sixteenBit ? 2 : 1) /
                      static_cast<float>(in.rows) / static_cast<float>(in.cols);
    const auto lineUs = static_cast<float>(1000000.0 / fps / (in.rows + extraLines));
    const double cycles = lineUs * static_cast<float>(in.clockKHz) / 1000.0;
    // A zero percent gives fps 0 and an infinite line, and a negative one a negative line, so both
    // give none.
    if (!std::isfinite(cycles) || cycles < 0) return std::nullopt;
    // Lines longer than the registers hold are cut to their maximum.
    if (cycles >= kMaxLineLength) return kMaxLineLength;
    int hmax = static_cast<int>(cycles);
    if (hmax < in.minLineLength) hmax = in.minLineLength;
    if (hmax > kMaxLineLength) hmax = kMaxLineLength;
    return hmax;
}

family::MaxRate MaxFrameRate(int hmax, int clockKHz, int rows, int cols, int extraLines) {
    if (hmax <= 0 || clockKHz <= 0 || rows + extraLines <= 0) return {0.0f, 0.0f};
    // Example: HMAX 1000, 74250 kHz, 1080 rows plus 20 extra lines: 67.5 fps.
    const auto fps =
        static_cast<float>(clockKHz * 1000.0 / (static_cast<double>(hmax) * (rows + extraLines)));
    return {fps, fps * static_cast<float>(rows) * static_cast<float>(cols) / 1000 / 1000};
}

std::int64_t FrameTimeUs(int sensorRows, int hmax, int clockKHz, int extraLines) {
    if (clockKHz <= 0) return 0;
    return static_cast<std::int64_t>(static_cast<double>(sensorRows + extraLines) * hmax * 1000.0 /
                                     clockKHz);
}

}  // namespace fpga_timed
