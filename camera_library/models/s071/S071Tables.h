#pragma once
// The S071 family as data: three cooled colour cameras behind an FPGA on USB3, with the
// 0x02xx register map, hardware bin 3 and host-timed long exposures. The S071 (0x071A, 4944 x
// 3284, 4.86 um pixels), the S128 (0x128A, 6036 x 4032, 5.97 um) and the S094 (0x094A, 7380 x
// 4928, 5.97 um). Each is its model table and its sensor's parameter set (Sensor below, what
// the three differ in); CCameraS071 holds the formulas of all three.
#include <cstdint>
#include <span>

#include "models/family/ModelTable.h"
#include "models/s071/S071Timing.h"

namespace s071 {

using family::FpgaRow;
using family::ProductName;
using family::RegRow;
using family::SleepMs;

// The FPGA's output format register (10) for 8-bit and 16-bit samples.
struct OutputFormat {
    std::uint8_t eightBit;
    std::uint8_t sixteenBit;
};

// Everything the three sensors differ in. Under hardware bin 3 (bin 3 with hardware binning
// on) the sensor bins 3 x 3 itself; "bin 3" below means that mode.
struct Sensor {
    int width, height;
    double pixelSizeUm;
    // The line-length floor (the line length also starts there) and the floor in bin 3.
    int minLineLength, minLineLengthBin3;
    int bandwidthScaleUsb3;  // the bandwidth scale on a USB3 host port (43272 on USB2)
    // A frame's lines beyond its counted rows: bin x height rows, in bin 3 this many times
    // the height.
    int frameExtraLines;
    int bin3RowsPerRow;
    // Gain registers (2 bytes each, least significant first); the red gain stands shifted.
    std::uint16_t redGain;
    int redGainShift;
    std::uint16_t greenGain, secondGreenGain, blueGain;
    std::uint16_t blackLevel;
    // The window height register gets the delivered rows and this.
    int windowHeightExtra;
    // Start row register: y and this; start column (FPGA 2/3): x and this, in bin 3 x / 3 and
    // its own.
    int startYOffset, startYOffsetBin3;
    int startXOffset, startXOffsetBin3;
    // FPGA 6 with every window, and FPGA 10 in bin 3 (1 and 0x11 otherwise).
    std::uint8_t fpgaWindow, fpgaWindowBin3;
    OutputFormat formatBin3;
    // The sensor's streaming mode (0x0200) in bin 3 (4 otherwise), and the analog gain's
    // limit there.
    std::uint8_t streamingBin3;
    int analogLimitBin3;
    int hotPixelColumnShift;
    // The start-up table (written by InitCamera) and the window tables.
    std::span<const RegRow> startup, window, windowBin3;
};

inline constexpr OutputFormat kNormalFormat{1, 0x11};
inline constexpr std::uint8_t kStreaming = 4;

// The sensor makers' start-up settings and window tables (normal and bin 3), written as they
// stand.
inline constexpr RegRow kS071Startup[] = {
    {0x0201, 0x22}, {0x020E, 0x02}, {0x0223, 0x07}, {0x023E, 0x33}, {0x0244, 0x6E}, {0x0245, 0x32},
    {0x0246, 0x3E}, {0x024F, 0x28}, {0x0251, 0x32}, {0x0252, 0x00}, {0x0253, 0x05}, {0x0254, 0x30},
    {0x026F, 0x48}, {0x0270, 0x2A}, {0x0271, 0x99}, {0x027B, 0x30}, {0x0298, 0x7E}, {0x02A5, 0xE1},
    {0x02A6, 0x65}, {0x02A7, 0xA0}, {0x02A8, 0x81}, {0x02AB, 0x40}, {0x02AC, 0x9C}, {0x02AE, 0x16},
    {0x02AF, 0x42}, {0x02B0, 0x40}, {0x02B1, 0x9C}, {0x02B8, 0x70}, {0x02B9, 0x70}, {0x02C0, 0x41},
    {0x02C3, 0x55}, {0x02FA, 0x03}, {0x02FB, 0x01},
};
inline constexpr RegRow kS071Window[] = {
    {0x0200, 0x04}, {0x0201, 0x22}, {0x020F, 0x20}, {0x0212, 0x02}, {0x0225, 0x40},
    {0x0227, 0x1A}, {0x0228, 0x03}, {0x0229, 0x54}, {0x028F, 0x05},
};
inline constexpr RegRow kS071WindowBin3[] = {
    {0x0200, 0x54}, {0x0201, 0x22}, {0x020F, 0x20}, {0x0212, 0x02}, {0x0225, 0x10},
    {0x0227, 0x08}, {0x0228, 0x01}, {0x0229, 0x14}, {0x028F, 0x15},
};
inline constexpr RegRow kS128Startup[] = {
    {0x0201, 0xA2}, {0x020C, 0x00}, {0x0211, 0x00}, {0x0213, 0x42}, {0x0214, 0x80}, {0x021A, 0x07},
    {0x0245, 0x07}, {0x0248, 0x6E}, {0x0249, 0x52}, {0x024A, 0x51}, {0x024C, 0x44}, {0x024D, 0x01},
    {0x024E, 0x13}, {0x024F, 0x05}, {0x0250, 0x4F}, {0x0251, 0x07}, {0x0254, 0x1C}, {0x0255, 0x26},
    {0x0264, 0x00}, {0x026B, 0x04}, {0x026E, 0xE0}, {0x026F, 0xCB}, {0x0270, 0xB0}, {0x0271, 0x31},
    {0x0274, 0xF6}, {0x0275, 0x7E}, {0x0281, 0x39}, {0x0289, 0x00}, {0x029B, 0xFF}, {0x029E, 0x33},
    {0x02A0, 0x45}, {0x02A6, 0xA6}, {0x02A7, 0x58}, {0x02A8, 0xC2}, {0x02AB, 0x80}, {0x02AC, 0xCA},
    {0x02AE, 0x26}, {0x02AF, 0x59}, {0x02B0, 0x80}, {0x02B1, 0xCA}, {0x02F8, 0x10},
};
inline constexpr RegRow kS128Window[] = {
    {0x021E, 0x48}, {0x022B, 0x00}, {0x022C, 0x00}, {0x022D, 0x00}, {0x0230, 0x00}, {0x0232, 0x00},
    {0x0233, 0x00}, {0x0234, 0x00}, {0x0261, 0x20}, {0x0262, 0x09}, {0x0269, 0x02}, {0x0272, 0x26},
    {0x0273, 0x0A}, {0x0276, 0x4C}, {0x0277, 0x28}, {0x027B, 0xC0}, {0x027C, 0x01}, {0x027F, 0x00},
    {0x0283, 0x1E}, {0x029F, 0x40}, {0x02A5, 0x99},
};
inline constexpr RegRow kS128WindowBin3[] = {
    {0x021E, 0x02}, {0x0261, 0x00}, {0x0262, 0x00}, {0x0269, 0x00}, {0x0272, 0x0E},
    {0x0273, 0x06}, {0x0276, 0x1C}, {0x0277, 0x18}, {0x027B, 0x80}, {0x027C, 0x0C},
    {0x027F, 0x0C}, {0x0283, 0x1F}, {0x029F, 0x60}, {0x02A5, 0x79},
};
inline constexpr RegRow kS094Startup[] = {
    {0x0201, 0xA2}, {0x020C, 0x00}, {0x0211, 0x02}, {0x0213, 0x42}, {0x0214, 0x80},
    {0x021A, 0x07}, {0x0245, 0x07}, {0x0248, 0x6F}, {0x024C, 0x44}, {0x024D, 0x01},
    {0x024E, 0x13}, {0x024F, 0x05}, {0x0253, 0x30}, {0x0254, 0x1C}, {0x0255, 0x26},
    {0x0256, 0x00}, {0x0258, 0x30}, {0x026B, 0x04}, {0x02F8, 0x10},
};
inline constexpr RegRow kS094Window[] = {
    {0x021E, 0x48}, {0x0249, 0x60}, {0x024A, 0x55}, {0x0261, 0x00}, {0x0262, 0x00}, {0x0264, 0xAE},
    {0x0269, 0x08}, {0x026E, 0xE0}, {0x026F, 0xCB}, {0x0270, 0xB0}, {0x0271, 0x31}, {0x0272, 0x26},
    {0x0274, 0xF6}, {0x0275, 0xFF}, {0x0276, 0x4C}, {0x027B, 0xC0}, {0x027C, 0x01}, {0x027F, 0x00},
    {0x0281, 0x39}, {0x0283, 0x1E}, {0x028F, 0x05}, {0x029F, 0x40}, {0x02A0, 0x40}, {0x02A5, 0x99},
    {0x02A6, 0xA6}, {0x02A7, 0x58}, {0x02A8, 0xC2}, {0x02AB, 0x80}, {0x02AC, 0xCA}, {0x02AE, 0x26},
    {0x02AF, 0x59}, {0x02B0, 0x80}, {0x02B1, 0xCA},
};
inline constexpr RegRow kS094WindowBin3[] = {
    {0x021E, 0x02}, {0x0249, 0x34}, {0x024A, 0x38}, {0x0261, 0x90}, {0x0262, 0x05}, {0x0264, 0x52},
    {0x0269, 0x0A}, {0x026E, 0xC0}, {0x026F, 0x47}, {0x0270, 0x1F}, {0x0271, 0x20}, {0x0272, 0x0A},
    {0x0274, 0xA6}, {0x0275, 0x56}, {0x0276, 0x14}, {0x027B, 0x00}, {0x027C, 0x02}, {0x027F, 0x01},
    {0x0281, 0x24}, {0x0283, 0x5F}, {0x028F, 0x15}, {0x029F, 0x70}, {0x02A0, 0x4A}, {0x02A5, 0xB1},
    {0x02A6, 0x69}, {0x02A7, 0x90}, {0x02A8, 0x79}, {0x02AB, 0x44}, {0x02AC, 0x90}, {0x02AE, 0x17},
    {0x02AF, 0x3C}, {0x02B0, 0x44}, {0x02B1, 0x90},
};

inline constexpr Sensor kS071{.width = 4944,
                              .height = 3284,
                              .pixelSizeUm = 4.86,
                              .minLineLength = 585,
                              .minLineLengthBin3 = 310,
                              .bandwidthScaleUsb3 = 325643,
                              .frameExtraLines = 17,
                              .bin3RowsPerRow = 3,
                              .redGain = 0x022C,
                              .redGainShift = 4,
                              .greenGain = 0x022E,
                              .secondGreenGain = 0x0232,
                              .blueGain = 0x0230,
                              .blackLevel = 0x021F,
                              .windowHeightExtra = 4,
                              .startYOffset = 58,
                              .startYOffsetBin3 = 52,
                              .startXOffset = 8,
                              .startXOffsetBin3 = 4,
                              .fpgaWindow = 1,
                              .fpgaWindowBin3 = 1,
                              .formatBin3 = kNormalFormat,
                              .streamingBin3 = 0x74,
                              .analogLimitBin3 = 180,
                              .hotPixelColumnShift = 2,
                              .startup = kS071Startup,
                              .window = kS071Window,
                              .windowBin3 = kS071WindowBin3};
inline constexpr Sensor kS128{.width = 6036,
                              .height = 4032,
                              .pixelSizeUm = 5.97,
                              .minLineLength = 706,
                              .minLineLengthBin3 = 368,
                              .bandwidthScaleUsb3 = 333333,
                              .frameExtraLines = 23,
                              .bin3RowsPerRow = 1,
                              .redGain = 0x0222,
                              .redGainShift = 0,
                              .greenGain = 0x0224,
                              .secondGreenGain = 0x0228,
                              .blueGain = 0x0226,
                              .blackLevel = 0x0216,
                              .windowHeightExtra = 4,
                              .startYOffset = 24,
                              .startYOffsetBin3 = 26,
                              .startXOffset = 4,
                              .startXOffsetBin3 = 2,
                              .fpgaWindow = 4,
                              .fpgaWindowBin3 = 0,
                              .formatBin3 = {0, 0x10},
                              .streamingBin3 = 0x24,
                              .analogLimitBin3 = kAnalogLimit,
                              .hotPixelColumnShift = 0,
                              .startup = kS128Startup,
                              .window = kS128Window,
                              .windowBin3 = kS128WindowBin3};
// The S094 is the S128's register map on a larger sensor: what differs.
inline constexpr Sensor kS094 = [] {
    Sensor s = kS128;
    s.width = 7380;
    s.height = 4928;
    s.minLineLength = 858;
    s.minLineLengthBin3 = 240;
    s.frameExtraLines = 13;
    s.bin3RowsPerRow = 2;
    s.windowHeightExtra = 2;
    s.startYOffsetBin3 = 24;
    s.fpgaWindow = 3;
    s.streamingBin3 = 0x54;
    s.analogLimitBin3 = 180;
    s.hotPixelColumnShift = 2;
    s.startup = kS094Startup;
    s.window = kS094Window;
    s.windowBin3 = kS094WindowBin3;
    return s;
}();

inline constexpr signed char kBins[] = {1, 2, 3};
inline constexpr int kClocks[] = {kClockKHz};
inline constexpr Duvix_CONTROL_TYPE kColourControls[] = {
    Duvix_GAIN,       Duvix_EXPOSURE,       Duvix_GAMMA,         Duvix_WB_R,
    Duvix_WB_B,       Duvix_BRIGHTNESS,     Duvix_BANDWIDTH,     Duvix_TEMPERATURE,
    Duvix_FLIP,       Duvix_AUTOEXPMAXGAIN, Duvix_AUTOEXPMAXEXP, Duvix_AUTOEXPMAXBRIGHTNESS,
    Duvix_HARDWAREBIN};
inline constexpr auto kControls = family::Concat(kColourControls, family::kCoolerControls);

// InitCamera after the start-up table: the FPGA reset, stopped, 8-bit output.
inline constexpr RegRow kFpgaReset[] = {FpgaRow(0, 0), SleepMs(20), FpgaRow(0, 0x31),
                                        FpgaRow(10, 1)};
inline constexpr RegRow kSensorStandby[] = {FpgaRow(0, 0x31), {0x0200, 1}};

// What the three share. No register hold: the family's own setters write gain, start
// position and exposure, none of them held.
inline constexpr family::ModelTable kFamily{
    .color = true,
    .bayer = BAYER_RG,
    .bins = kBins,
    .imageTypes = family::kColourImageTypes,
    .has = {.gain = true,
            .exposure = true,
            .gamma = true,
            .brightness = true,
            .bandwidth = true,
            .wbRed = true,
            .wbBlue = true,
            .temperature = true,
            .hardwareBin = true,
            .autoBandwidth = true},
    .gain = {200, 600, 0},
    .exposure = {10000, 1000000000, 32},
    .gamma = {50, 100, 1},
    .brightness = {0, 1024, 0},
    .whiteBalance = {60, 99, 99, 1},
    .fpsMin = 40,
    .fpsMax = 100,
    .maxExposureUs = 1000000000,
    .fclk = kClockKHz,
    .clocks = kClocks,
    .hardwareBin = true,
    .sensorBin = 3,
    .autoMaxGain = 300,
    .controls = kControls,
    .bandwidthScale = 43272,
    .bandwidthScaleUsb2 = 43272,
    .sensorStandby = kSensorStandby,
    .image = {.markRowDistance = 2, .hotPixelsKnowSensorBinning = true}};

constexpr family::ModelTable Model(const char* name, std::span<const ProductName> products,
                                   const wchar_t* settingsKey, const Sensor& sensor) {
    family::ModelTable t = family::Renamed(kFamily, name, products, settingsKey, kControls);
    t.maxWidth = sensor.width;
    t.maxHeight = sensor.height;
    t.pixelSizeUm = sensor.pixelSizeUm;
    t.lineLength = sensor.minLineLength;
    t.minLineLength = sensor.minLineLength;
    t.bandwidthScaleUsb3 = sensor.bandwidthScaleUsb3;
    t.startup = sensor.startup;
    t.registers.brightness = sensor.blackLevel;
    t.image.hotPixelColumnShift = sensor.hotPixelColumnShift;
    return t;
}

inline constexpr ProductName kS071Products[] = {{family::product::kS071MC, nullptr}};
inline constexpr ProductName kS128Products[] = {{family::product::kS128MC, nullptr}};
inline constexpr ProductName kS094Products[] = {{family::product::kS094MC, nullptr}};

inline constexpr family::ModelTable kS071MC =
    Model("Grelva Omk071MC COOL", kS071Products, L"SOFTWARE\\Omk071MC", kS071);
inline constexpr family::ModelTable kS128MC =
    Model("Grelva Omk128MC COOL", kS128Products, L"SOFTWARE\\Omk128MC", kS128);
inline constexpr family::ModelTable kS094MC =
    Model("Grelva Omk094MC COOL", kS094Products, L"SOFTWARE\\Omk094MC", kS094);

}  // namespace s071
