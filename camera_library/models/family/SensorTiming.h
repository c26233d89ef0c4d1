#pragma once
// What the sensors' timing rules take and give where the models share the question: the
// bandwidth share a line length is computed from, and the maximum frame rate.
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

struct MaxRate {
    float fps;
    float dataRate;  // MB per second at one byte a pixel
};

}  // namespace family
