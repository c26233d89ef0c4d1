#pragma once
// The S130MM as data: a 1280 x 1024 mono sensor with 5.2 um pixels and 16-bit registers behind
// the USB2 controller that takes its program from the library; its "bandwidth" is a speed of 1
// (24 MHz) or 2 (48 MHz). Frames are sync-word frames (start word only) in chunks of 307,200
// bytes; GetImage delivers a short frame only once the frame after it has come with its start
// word.
#include "models/early/EarlyUsb2Tables.h"
#include "models/family/ModelTable.h"
#include "models/s130/S130Timing.h"

namespace s130 {

using family::Reg16Row;
using family::RegRow;

inline constexpr family::ProductName kProducts[] = {{family::product::kS130MM, nullptr}};
inline constexpr signed char kBins[] = {1, 2};
inline constexpr Duvix_CONTROL_TYPE kControls[] = {Duvix_GAIN,
                                                   Duvix_EXPOSURE,
                                                   Duvix_GAMMA,
                                                   Duvix_FLIP,
                                                   Duvix_AUTOEXPMAXGAIN,
                                                   Duvix_AUTOEXPMAXEXP,
                                                   Duvix_AUTOEXPMAXBRIGHTNESS,
                                                   Duvix_HIGHSPEEDMODE};

inline constexpr RegRow kStartup[] = {Reg16Row(0x29, 0), Reg16Row(0x3F, 3), Reg16Row(0x40, 6),
                                      Reg16Row(0x4A, 0x60), Reg16Row(0x4E, 0x0C)};

// GetImage puts the second row's first 8 bytes where the sync word and the 4 bytes after it
// were.
inline constexpr family::FrameFormat kFrames = early::SyncWordFrames(307200, 8);

// The auto-exposure thread passes every 200 ms below 100 ms of exposure, whatever the frame
// time, but not in long-exposure mode (a small window takes it below 100 ms); frames of 100 ms
// (exposure or frame time) and longer are measured by the worker.
inline constexpr family::AutoExposureSchedule kAutoExposure{.periodMs = 200,
                                                            .gatesFrameTime = false,
                                                            .whiteBalanceEvery = 1,
                                                            .passesInLongExposure = false};

// Each chunk is waited for one frame and 2 ms (or the exposure, when longer) and, while its
// transfer is pending, 200 ms more; frames without their sync word still go to the frame ring
// at short exposures and reset the device after 21 in a row; incomplete frames reset the
// endpoint, and the device after 31 in a row.
inline constexpr family::WorkerPolicy kWorker = early::Worker({.chunkMarginMs = 200,
                                                               .frameExtraMs = 2,
                                                               .marksRestartAbove = 21,
                                                               .shortRestartAbove = 31,
                                                               .shortRecovers = true,
                                                               .queuesFramesWithWrongMarks = true,
                                                               .autoExposure = kAutoExposure});

inline constexpr family::ModelTable kMM = early::SensorBase({
    .modelName = "Grelva Omk130MM",
    .products = kProducts,
    .settingsKey = L"SOFTWARE\\Omk130MM",
    .maxWidth = kSensorWidth,
    .maxHeight = kSensorHeight,
    .pixelSizeUm = 5.2,
    .color = false,
    .bayer = BAYER_RG,
    .bins = kBins,
    .region = family::kAnyWindow,
    .imageTypes = {.raw8 = true, .raw16 = true},
    .has = {.gain = true, .exposure = true, .gamma = true, .highSpeedMode = true},
    .gain = {50, 100, 0},
    // The speed setting: 2 is the 48 MHz clock.
    .bandwidthPerc = 2,
    .bandwidthUSB3 = 2,
    .fclk = 48,
    .controls = kControls,
    .startup = kStartup,
    .image = {.markRowDistance = 1,
              .unpackSixteenBit = &SwapSampleBytes,
              .syncWordLookAhead = true,
              .sixteenBitBinSums = true},
    .format = &kFrames,
    .worker = &kWorker,
});

}  // namespace s130
