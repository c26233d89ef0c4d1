#pragma once
// The early USB2 models as data: the S030 (640 x 480, colour) and the S035 (752 x 480, mono or
// colour; each also sold under two customer names) share one sensor interface without an FPGA:
// 16-bit registers, a sensor clock of 24 or 48 MHz chosen by a request, white balance in
// software, and frames that carry the sync word in place of their first pixels, in chunks of
// 480,000 bytes.
#include "models/early/EarlyUsb2Tables.h"
#include "models/family/ModelTable.h"
#include "models/s035/S035Timing.h"

namespace s035 {

using family::ProductName;
using family::Reg16Row;
using family::RegRow;

inline constexpr ProductName kS030MCProducts[] = {{family::product::kS030MC, nullptr}};
inline constexpr ProductName kS035MMProducts[] = {
    {family::product::kS035MM, nullptr},
    {family::product::kS035MM_A, "Brevant Omk035MM-A"},
    {family::product::kS035MM_B, "Brevant Omk035MM-B"}};
inline constexpr ProductName kS035MCProducts[] = {
    {family::product::kS035MC, nullptr},
    {family::product::kS035MC_A, "Brevant Omk035MC-A"},
    {family::product::kS035MC_B, "Brevant Omk035MC-B"}};

inline constexpr signed char kBins[] = {1};

inline constexpr Duvix_CONTROL_TYPE kColourControls[] = {
    Duvix_GAIN,           Duvix_EXPOSURE,      Duvix_GAMMA,
    Duvix_WB_R,           Duvix_WB_B,          Duvix_FLIP,
    Duvix_AUTOEXPMAXGAIN, Duvix_AUTOEXPMAXEXP, Duvix_AUTOEXPMAXBRIGHTNESS};
inline constexpr Duvix_CONTROL_TYPE kMonoControls[] = {Duvix_GAIN,
                                                       Duvix_EXPOSURE,
                                                       Duvix_GAMMA,
                                                       Duvix_FLIP,
                                                       Duvix_AUTOEXPMAXGAIN,
                                                       Duvix_AUTOEXPMAXEXP,
                                                       Duvix_AUTOEXPMAXBRIGHTNESS};

// The sensor's set-up before the model's settings; the S030 also clears 0x70.
inline constexpr RegRow kStartup[] = {Reg16Row(0xAF, 0), Reg16Row(0x9A, 752), Reg16Row(0xA0, 480),
                                      Reg16Row(0x2C, 0), Reg16Row(0x0D, 800)};
inline constexpr RegRow kS030StartupTail[] = {Reg16Row(0x70, 0)};
inline constexpr auto kS030Startup = family::Concat(kStartup, kS030StartupTail);

// GetImage puts pixels from four rows on (two of a 16-bit frame) where the sync word was.
inline constexpr family::FrameFormat kFrames = early::SyncWordFrames(480000, 4);

// The worker measures the exposure of frames above 500 ms itself, not their white balance;
// shorter ones get a pass of auto exposure, with the white balance, about every 200 ms of
// frames: the family's auto-exposure thread passes every 200 ms.
inline constexpr family::AutoExposureSchedule kAutoExposure{.periodMs = 200,
                                                            .threadBelowUs = 500001,
                                                            .gatesFrameTime = false,
                                                            .whiteBalanceEvery = 1,
                                                            .inlineFromUs = 500001,
                                                            .inlineByFrameTime = false,
                                                            .inlineWhiteBalance = false};

// Each chunk is waited for one frame (or the exposure, when longer) and 20 ms more; the 22nd
// bad frame in a row resets the device and restarts the sensor.
inline constexpr family::WorkerPolicy kWorker = early::Worker({.chunkMarginMs = 20,
                                                               .frameExtraMs = 0,
                                                               .marksRestartAbove = 21,
                                                               .shortRestartAbove = 21,
                                                               .shortRecovers = false,
                                                               .queuesFramesWithWrongMarks = false,
                                                               .autoExposure = kAutoExposure});

inline constexpr family::ModelTable kSensor = early::SensorBase({
    .maxHeight = kSensorHeight,
    .pixelSizeUm = 6.0,
    .color = false,
    .bayer = BAYER_BG,
    .bins = kBins,
    .region = family::kAnyWindow,
    .has = {.gain = true, .exposure = true, .gamma = true},
    .gain = {50, 100, 1},
    // No clock request sends 30 MHz: the clock is the sensor's own until a stored 24 or 48.
    .fclk = 30,
    .startup = kStartup,
    // Four rows' worth of 8-bit samples on: two rows of a 16-bit frame.
    .image = {.markRowDistance = 4, .marksByEightBitRows = true},
    .format = &kFrames,
    .worker = &kWorker,
    .closeKeepsDevice = false,
});

constexpr family::ModelTable Colour(family::ModelTable t) {
    t.color = true;
    t.imageTypes = {.raw8 = true, .rgb24 = true, .y8 = true};
    t.has = family::WithWhiteBalance(t.has);
    return t;
}

constexpr family::ModelTable S030() {
    family::ModelTable t = Colour(kSensor);
    t.maxWidth = kS030Width;
    t.exposure = {33000, 30000000, 32};
    t.maxExposureUs = 4000000;
    t.whiteBalance = {45, 70, 99, 1};
    t.fclk = 24;
    t.startup = kS030Startup;
    return t;
}

constexpr family::ModelTable S035(bool colour) {
    family::ModelTable t = colour ? Colour(kSensor) : kSensor;
    t.maxWidth = kS035Width;
    if (colour) {
        t.whiteBalance = {45, 70, 100, 1};
    } else {
        t.imageTypes = {.raw8 = true};
    }
    return t;
}

inline constexpr family::ModelTable kS030MC = family::Renamed(
    S030(), "Grelva Omk030MC", kS030MCProducts, L"SOFTWARE\\Omk030MC", kColourControls);
inline constexpr family::ModelTable kS035MM = family::Renamed(
    S035(false), "Grelva Omk035MM", kS035MMProducts, L"SOFTWARE\\Omk035MM", kMonoControls);
inline constexpr family::ModelTable kS035MC = family::Renamed(
    S035(true), "Grelva Omk035MC", kS035MCProducts, L"SOFTWARE\\Omk035MC", kColourControls);

}  // namespace s035
