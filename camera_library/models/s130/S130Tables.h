#pragma once
// The S130MM as data: a 1280 x 1024 mono sensor with 5.2 um pixels and 16-bit registers behind
// the USB2 controller that takes its program from the library; its "bandwidth" is a speed of 1
// (24 MHz) or 2 (48 MHz). Frames are sync-word frames (start word only) in chunks of 307,200
// bytes; GetImage delivers a short frame only once the frame after it has come with its start
// word.
#include <climits>

#include "models/family/ModelTable.h"
#include "models/s130/S130Timing.h"

namespace s130 {

using family::Reg16Row;
using family::RegRow;

inline constexpr family::ProductName kProducts[] = {{0x130A, nullptr}};
inline constexpr signed char kBins[] = {1, 2};
inline constexpr int kClocks[] = {24, 48};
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
inline constexpr family::FrameFormat kFrames{
    .chunkBytes = 307200,
    .slots = 64,
    .buffers = 1,
    .markBytesAtStart = 8,
    .marksValid = &family::StartsWithSyncWord,
};

// Each chunk is waited for one frame and 2 ms (or the exposure, when longer) and 200 ms more;
// frames without their sync word still go to the frame ring at short exposures, reset the
// endpoint, count as dropped and reset the device after 21 in a row; incomplete frames reset
// it after 31 in a row; a good frame ends a run of bad ones.
inline constexpr family::WorkerPolicy kWorker{
    .waits = {.frameTimes = 1,
              .shortMarginMs = 202,
              .exposureMarginMs = 200,
              .longExposureMarginMs = 200,
              .laterChunkMs = INT_MAX,
              .laterAtMostFirst = true},
    .marks = {.restartAbove = 21},
    .shortFrame = {.countsDropped = false, .restartAbove = 31},
    .emptyTurnsBeforeRestart = 0,
    .empty = {.countsDropped = false, .recovers = false, .restartAbove = 31},
    .queuesFramesWithWrongMarks = true,
    .goodFrameClearsBadCount = true,
    .startsSensorClock = true,
    .inlineAutoExposure = family::InlineAutoExposure::EveryFrame,
};

inline constexpr family::ModelTable kMM{
    .modelName = "Grelva Omk130MM",
    .products = kProducts,
    .settingsKey = L"SOFTWARE\\Omk130MM",
    .maxWidth = kSensorWidth,
    .maxHeight = kSensorHeight,
    .pixelSizeUm = 5.2,
    .color = false,
    .bayer = BAYER_RG,
    .usb3Camera = false,
    .bins = kBins,
    .imageTypes = {.raw8 = true, .raw16 = true},
    .has = {.gain = true, .exposure = true, .gamma = true, .highSpeedMode = true},
    .gain = {50, 100, 0},
    .exposure = {33000, 999000000, 32},
    .gamma = {50, 100, 1},
    .bandwidthMin = 1,
    .bandwidthMax = 2,
    .fpsMin = 1,
    .fpsMax = 2,
    .maxExposureUs = 1000000000,
    // The speed setting: 2 is the 48 MHz clock.
    .bandwidthPerc = 2,
    .bandwidthUSB3 = 2,
    .autoBandwidth = false,
    .fclk = 48,
    .clocks = kClocks,
    .controls = kControls,
    .startup = kStartup,
    .image = {.markRowDistance = 1,
              .unpackSixteenBit = &SwapSampleBytes,
              .syncWordLookAhead = true},
    .format = &kFrames,
    .worker = &kWorker,
};

}  // namespace s130
