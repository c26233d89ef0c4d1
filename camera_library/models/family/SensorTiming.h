#pragma once
// What the sensors' timing rules take and give where the models share the question: the
// bandwidth share a line length is computed from, the maximum frame rate, and the registers
// of an exposure.
#include <cstdint>

namespace family {

// The line-length registers (HMAX) hold 16 bits.
inline constexpr int kMaxLineLength = 65535;

struct LineLengthInput {
    int percent;         // bandwidth share, 40 .. 100
    int bandwidthScale;  // bytes per second per percent / 10 on the host port in use
    bool sixteenBit;
    int rows, cols;  // the delivered frame
    int clockKHz;
    int minLineLength;  // the class value the clock or mode sets
};

// The frame length and shutter start an exposure takes, and the lines it exposes.
struct ExposureTiming {
    std::uint32_t vmax;     // frame length
    std::uint32_t shutter;  // the line the shutter opens at
    int exposureRows;
};

struct MaxRate {
    float fps;
    float dataRate;  // MB per second at one byte a pixel
};

}  // namespace family
