#pragma once
// The S174 models as data: one 1936 x 1216 sensor with 5.86 um pixels behind an FPGA on USB3,
// as a mono camera (0x174B, and 0x174E "-A" / 0x174F "-B"), a colour camera in the RG phase
// (0x174A), and their cooled twins (0x174D, 0x174C).
#include "models/family/ModelTable.h"
#include "models/s174/S174Timing.h"

namespace s174 {

inline constexpr int kSensorWidth = 1936;
inline constexpr int kSensorHeight = 1216;

using family::FpgaRow;
using family::ProductName;
using family::RegRow;
using family::SleepMs;

inline constexpr ProductName kMonoProducts[] = {{family::product::kS174MM, nullptr},
                                                {family::product::kS174MM_A, "Grelva Omk174MM-A"},
                                                {family::product::kS174MM_B, "Grelva Omk174MM-B"}};
inline constexpr ProductName kMonoCooledProducts[] = {{family::product::kS174MM_C, nullptr}};
inline constexpr ProductName kColourProducts[] = {{family::product::kS174MC, nullptr}};
inline constexpr ProductName kColourCooledProducts[] = {{family::product::kS174MC_C, nullptr}};

inline constexpr signed char kBins[] = {1, 2};
inline constexpr int kClocks[] = {kClockFastKHz, kClockSlowKHz};

inline constexpr auto kMonoCooledControls =
    family::Concat(family::kFpgaMonoControls, family::kCoolerControls);
inline constexpr auto kColourCooledControls =
    family::Concat(family::kFpgaColourControls, family::kCoolerControls);

// The sensor maker's start-up settings, the same for all four classes.
inline constexpr RegRow kStartup[] = {
    {0x200, 0x01}, SleepMs(20),   {0x228, 0x30}, {0x292, 0x20}, {0x293, 0x00}, {0x294, 0x20},
    {0x295, 0x00}, {0x2A0, 0xA4}, {0x2A5, 0x08}, {0x2BC, 0x10}, {0x2BE, 0x45}, {0x2BF, 0x20},
    {0x2C0, 0x02}, {0x2D7, 0x00}, {0x412, 0x20}, {0x413, 0x20}, {0x41A, 0x08}, {0x567, 0x04},
    {0x568, 0x11}, {0x56C, 0x05}, {0x573, 0x0C}, {0x575, 0x0F}, {0x58F, 0x7C}, {0x7B7, 0x04},
    {0x7C5, 0x85}, {0x7D5, 0x5A}, {0x825, 0x10}, {0x82B, 0xE0}, {0x82C, 0x0A}, {0x830, 0xAF},
    {0x831, 0x10},
};
// What InitCamera writes after the start-up table: normal readout, long-exposure mode off,
// the FPGA reset, and unity white-balance gains.
inline constexpr RegRow kInitialise[] = {
    {0x21C, 0},        {0x214, 0},        {0x300, 3},        {0x213, 0},     FpgaRow(0, 0),
    SleepMs(20),       FpgaRow(11, 0),    FpgaRow(1, 1),     FpgaRow(10, 1), FpgaRow(12, 0x80),
    FpgaRow(13, 0x80), FpgaRow(14, 0x80), FpgaRow(15, 0x80),
};
inline constexpr RegRow kSensorStandby[] = {{0x212, 1}, {0x200, 1}};
inline constexpr RegRow kSensorStart[] = {
    {0x200, 0}, SleepMs(10), {0x212, 0}, SleepMs(50), {0x22E, 10}};

// The output modes (SetOutput16Bits): the line-length floor and the rows, in their order. FPGA
// 10 follows them: 1 for 16-bit output, else 0.
struct OutputMode {
    int minLineLength;
    std::span<const RegRow> rows;
};
inline constexpr RegRow kNormalRows[] = {
    {0x21C, 0x11}, {0x214, 1},    {0x2BC, 0x10}, {0x2BF, 0x20}, {0x2C0, 2},
    {0x2C6, 3},    {0x2D2, 0x0F}, {0x412, 0x20}, {0x413, 0x20}, {0x41A, 8},
    {0x568, 0x11}, {0x575, 0x0F}, FpgaRow(1, 1),
};
inline constexpr RegRow kHighSpeedRows[] = {
    {0x21C, 0x10}, {0x214, 0},    {0x2BC, 0x30}, {0x2BF, 0x40}, {0x2C0, 1},
    {0x2C6, 1},    {0x2D2, 5},    {0x412, 0x40}, {0x413, 0x40}, {0x41A, 0x0F},
    {0x568, 0x22}, {0x575, 0x0B}, FpgaRow(1, 0),
};
inline constexpr OutputMode kNormalMode{1848, kNormalRows};
inline constexpr OutputMode kHighSpeedMode{1440, kHighSpeedRows};

// The sensor as all four classes have it; the mono and colour variants differ in their
// image path and white balance.
inline constexpr family::ModelTable kSensor{
    .maxWidth = kSensorWidth,
    .maxHeight = kSensorHeight,
    .pixelSizeUm = 5.86,
    .bins = kBins,
    .has = family::kFpgaAvailability,
    .gain = {200, 400, 0},
    .exposure = {10000, 1000000000, 32},
    .gamma = {50, 100, 1},
    .brightness = {1, 240, 0},
    .fpsMin = 40,
    .fpsMax = 100,
    .maxExposureUs = 1000000000,
    .fclk = kClockSlowKHz,
    .clocks = kClocks,
    .lineLength = 360,
    .autoMaxGain = 200,
    .minLineLength = 1440,
    .bandwidthScale = 43,
    .bandwidthScaleUsb3 = 392,
    .bandwidthScaleUsb2 = 43,
    .startup = kStartup,
    .sensorStandby = kSensorStandby,
    .sensorStart = kSensorStart,
    .registers = {.hold = 0x20C,
                  .startX = 0x301,
                  .startY = 0x303,
                  .gain = 0x404,
                  .brightness = 0x458,
                  .fpgaWbRed = 12,
                  .fpgaWbBlue = 15},
    // CloseCamera leaves the device object open: a later OpenCamera enumerates through it.
    .closeKeepsDevice = true};

constexpr family::ModelTable Variant(bool colour) {
    family::ModelTable t = kSensor;
    t.color = colour;
    t.bayer = colour ? BAYER_RG : BAYER_GR;  // a mono path reads none
    t.imageTypes = colour ? family::kColourImageTypes : family::kMonoImageTypes;
    if (colour) t.has = family::WithWhiteBalance(t.has);
    t.whiteBalance = colour ? family::WhiteBalanceLimits{60, 99, 99, 1}
                            : family::WhiteBalanceLimits{52, 95, 99, 1};
    // The marks are repaired from two rows away in the colour mosaic, from one in grey.
    t.image.markRowDistance = colour ? 2 : 1;
    return t;
}

inline constexpr family::ModelTable kMM =
    family::Renamed(Variant(false), "Grelva Omk174MM", kMonoProducts, L"SOFTWARE\\Omk174MM",
                    family::kFpgaMonoControls);
inline constexpr family::ModelTable kMM_C = family::Renamed(
    kMM, "Grelva Omk174MM COOL", kMonoCooledProducts, L"SOFTWARE\\Omk174MM-C", kMonoCooledControls);
inline constexpr family::ModelTable kMC =
    family::Renamed(Variant(true), "Grelva Omk174MC", kColourProducts, L"SOFTWARE\\Omk174MC",
                    family::kFpgaColourControls);
inline constexpr family::ModelTable kMC_C =
    family::Renamed(kMC, "Grelva Omk174MC COOL", kColourCooledProducts, L"SOFTWARE\\Omk174MC-C",
                    kColourCooledControls);

}  // namespace s174
