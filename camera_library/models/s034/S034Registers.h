#pragma once
// The sensor registers of the S034 and the S120 (16 bits each): the two carry sensors of one
// family, which answer at the same addresses. Each model writes only the registers it uses.
#include <cstdint>

namespace s034 {

enum Register : std::uint16_t {
    kCommand = 0x0040,  // S034: bit 15 reads 1 while a command runs, then the result code
    kWindowStartRow = 0x3002,
    kWindowStartColumn = 0x3004,
    kWindowEndRow = 0x3006,
    kWindowEndColumn = 0x3008,
    kFrameLength = 0x300A,
    kLineLength = 0x300C,
    kExposureRows = 0x3012,
    kStreamControl = 0x301A,
    kBlackLevel = 0x301E,
    kVtPixelDivider = 0x302A,
    kVtSystemDivider = 0x302C,
    kPreDivider = 0x302E,
    kMultiplier = 0x3030,
    kResolutionSetUp = 0x3032,
    kReadMode = 0x3040,
    kGreenRedGain = 0x3056,
    kBlueGain = 0x3058,
    kRedGain = 0x305A,
    kGreenBlueGain = 0x305C,
    kGlobalGain = 0x305E,
    kDataFormat = 0x306E,
    kAnalogGain = 0x30B0,  // also bypasses the PLL for the 24 MHz clock
    kTemperature = 0x30B2,
    kTemperatureAt70 = 0x30C6,
    kTemperatureAt55 = 0x30C8,
    kCommandParameter = 0xFC00,  // S034: a state number in the high byte
};

}  // namespace s034
