#pragma once
// The S224 models as data: one 1304 x 976 colour sensor in the RG phase with 3.75 um pixels
// behind an FPGA on USB3, sold as the Omk224MC (0x224A) with its cooled twin (0x224B), the
// Omk226MC (0x226A) and the Omk290MC (0x290A); the S185 design with the S224's constants.
#include <iterator>

#include "models/family/ModelTable.h"
#include "models/fpga_timed/FpgaTimedRules.h"
#include "models/s185/S185Design.h"
#include "models/s185/S185Tables.h"

namespace s224 {

using family::FpgaRow;
using family::RegRow;
using family::SleepMs;

inline constexpr family::ProductName k224Products[] = {{family::product::kS224MC, nullptr}};
inline constexpr family::ProductName k224CooledProducts[] = {{family::product::kS224MC_C, nullptr}};
inline constexpr family::ProductName k226Products[] = {{family::product::kS226MC, nullptr}};
inline constexpr family::ProductName k290Products[] = {{family::product::kS290MC, nullptr}};
inline constexpr signed char kBins[] = {1, 2};
inline constexpr int kClocks[] = {37124, 18562, 9281};

// The sensor maker's start-up settings, the same for all four classes.
inline constexpr RegRow kStartup[] = {
    {0x3003, 0x01}, SleepMs(20),    {0x300F, 0x00}, {0x3012, 0x2C}, {0x3013, 0x01}, {0x3016, 0x08},
    {0x301D, 0xC2}, {0x3070, 0x02}, {0x3071, 0x01}, {0x309E, 0x22}, {0x30A5, 0xFB}, {0x30A6, 0x02},
    {0x30B3, 0xFF}, {0x30B4, 0x01}, {0x30B5, 0x42}, {0x30C2, 0x01}, {0x310F, 0x0F}, {0x3110, 0x0E},
    {0x3111, 0xE7}, {0x3112, 0x9C}, {0x3113, 0x83}, {0x3114, 0x10}, {0x3115, 0x42}, {0x3128, 0x1E},
    {0x3144, 0x07}, {0x31ED, 0x38}, {0x320C, 0xCF}, {0x324C, 0x40}, {0x324D, 0x03}, {0x3261, 0xE0},
    {0x3262, 0x02}, {0x326E, 0x2F}, {0x326F, 0x30}, {0x3270, 0x03}, {0x3298, 0x00}, {0x329A, 0x12},
    {0x329B, 0xE1}, {0x329C, 0x0C},
};
static_assert(std::size(kStartup) == 38);

// What InitCamera writes after the table, around the sensor clock's start.
inline constexpr RegRow kBeforeClockStart[] = {
    {0x305C, 0x20}, {0x305D, 0x00}, {0x305E, 0x20}, {0x305F, 0x00}, {0x3044, 0xE1},
    {0x3005, 1},    {0x3036, 0x08}, {0x3007, 0x40}, FpgaRow(0, 0),  SleepMs(20),
};

inline constexpr s185::Design kDesign{
    .rules = {.extraLines = 18,
              .lowestClockKHz = 9281,
              .autoBandwidthUsb3 = 100,
              .autoBandwidthUsb2 = 80,
              .maxRateBelowUs = 100000,
              .longExposureFromUs = 1000000,
              .beforeClockStart = kBeforeClockStart,
              .afterClockStart = s185::kAfterClockStart},
    .binning = {0x10, 9281, 145},
    .highSpeed = {0x10, 37124, 249},
    .normal = {0x11, 18562, 292},
    .otherClockMode = 0x12,
    .outputHighSpeed = 0xE0,
    .outputNormal = 0xE1,
    .binnedReadout = {2, 5},
    .normalReadout = {4, 9},
    .gainInThirds = false,
    .shortestShutter = 2,
};

// The S185's table with the S224's sensor, limits, defaults, clocks, bandwidth scales,
// start-up rows and image path; the registers, the streaming rows and the rest are the same.
inline constexpr family::ModelTable kSensor = [] {
    family::ModelTable t = s185::kMC;
    t.maxWidth = 1304;
    t.maxHeight = 976;
    t.gain = {200, 600, 0};
    t.brightness = {1, 240, 0};
    t.whiteBalance = {52, 95, 99, 1};
    t.bandwidthUSB3 = 100;
    t.fclk = 9281;
    t.clocks = kClocks;
    t.lineLength = 292;
    t.autoMaxGain = 300;
    t.bandwidthScale = t.bandwidthScaleUsb3 = 190906;
    t.bandwidthScaleUsb2 = 43272;
    t.startup = kStartup;
    t.image = {.markRowDistance = 2, .hotPixelsKnowSensorBinning = true};
    return t;
}();

inline constexpr family::ModelTable k224MC = family::Renamed(
    kSensor, "Grelva Omk224MC", k224Products, L"SOFTWARE\\Omk224MC", fpga_timed::kControls);
inline constexpr family::ModelTable k224MC_C =
    family::Renamed(k224MC, "Grelva Omk224MC COOL", k224CooledProducts, L"SOFTWARE\\Omk224MC-C",
                    fpga_timed::kCooledControls);
inline constexpr family::ModelTable k226MC = family::Renamed(
    k224MC, "Grelva Omk226MC", k226Products, L"SOFTWARE\\Omk226MC", fpga_timed::kControls);
inline constexpr family::ModelTable k290MC = family::Renamed(
    k224MC, "Grelva Omk290MC", k290Products, L"SOFTWARE\\Omk290MC", fpga_timed::kControls);

}  // namespace s224
