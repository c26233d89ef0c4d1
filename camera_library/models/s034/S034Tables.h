#pragma once
// The S034MC as data: a 728 x 512 colour sensor (GR phase) with 5.6 um pixels behind the USB2
// controller that takes its program from the library, run through a host-command interface
// beside its 16-bit registers. Sold also as "-A" (0x034A) and "-B" (0x034C). Frames are
// sync-word frames (start word only) in chunks of 372,736 bytes, one whole 8-bit frame.
#include "models/early/EarlyUsb2Tables.h"
#include "models/family/ModelTable.h"
#include "models/s034/S034Timing.h"
#include "models/s120/S120Timing.h"

namespace s034 {

using family::ProductName;
using family::Reg16Row;
using family::RegRow;
using family::SleepMs;

inline constexpr ProductName kProducts[] = {{family::product::kS034MC, nullptr},
                                            {family::product::kS034MC_A, "Grelva Omk034MC-A"},
                                            {family::product::kS034MC_B, "Grelva Omk034MC-B"}};
inline constexpr signed char kBins[] = {1, 2};
inline constexpr Duvix_CONTROL_TYPE kControls[] = {Duvix_GAIN,
                                                   Duvix_EXPOSURE,
                                                   Duvix_GAMMA,
                                                   Duvix_WB_R,
                                                   Duvix_WB_B,
                                                   Duvix_BRIGHTNESS,
                                                   Duvix_BANDWIDTH,
                                                   Duvix_FLIP,
                                                   Duvix_AUTOEXPMAXGAIN,
                                                   Duvix_AUTOEXPMAXEXP,
                                                   Duvix_AUTOEXPMAXBRIGHTNESS};

// A row of the start-up table that issues a host command instead of writing a register.
constexpr RegRow CommandRow(std::uint16_t command) {
    return Reg16Row(kCommand, command);
}
constexpr bool IsCommandRow(const RegRow& row) {
    return row.file == family::RegFile::Sensor16 && row.reg == kCommand;
}
// An 8-bit variable of the sensor's parameter area (request 0xB6, the value's low byte).
constexpr RegRow VariableRow(std::uint16_t variable, std::uint8_t value) {
    return {variable, value, family::RegFile::Sensor};
}

// The sensor's start-up: reset, the state read once, the sensor configuration for the whole
// 728 x 512 sensor in its parameter area, the output set-up, the refresh command, and the
// output enabled. The rows not named by the sensor's documentation are this library's choice
// of its defaults (the configuration's clocks and timing, the output's format).
inline constexpr RegRow kStartup[] = {
    Reg16Row(0x001A, 0x0026), SleepMs(100), CommandRow(kGetState),
    // The sensor configuration.
    Reg16Row(0x098E, 0x4802), Reg16Row(0xC800, 0), Reg16Row(0xC802, 0), Reg16Row(0xC804, 511),
    Reg16Row(0xC806, 727), Reg16Row(0xC808, 0x02DC), Reg16Row(0xC80A, 0x6C00),
    Reg16Row(0xC80C, 0x0001), Reg16Row(0xC80E, 0x00DB), Reg16Row(0xC810, 0x05B3),
    Reg16Row(0xC812, 0x03EE), Reg16Row(0xC814, 0x0636), Reg16Row(0xC816, 0x0060),
    VariableRow(0xC83C, 0x01), VariableRow(0xC83D, 0x01), Reg16Row(0xC854, 0x0000),
    Reg16Row(0xC856, 0x0000), VariableRow(0xC850, 0x03), Reg16Row(0xC858, 0x02D8),
    Reg16Row(0xC85A, 0x0200), VariableRow(0xC864, 0x03), VariableRow(0xC86C, 0x00),
    VariableRow(0xC8FF, 0x01), Reg16Row(0xC88C, 0x1E00), Reg16Row(0xC88E, 0x1E00),
    Reg16Row(0xC8EC, 0x0001),
    // The output set-up.
    Reg16Row(0x098E, 0x4960), VariableRow(0xC962, 0x01), Reg16Row(0xC968, 728),
    Reg16Row(0xC96A, 512), Reg16Row(0xC96C, 0x0000), Reg16Row(0xC96E, 0x0000),
    VariableRow(0x9427, 0x00), Reg16Row(0x3ED0, 0x4000),
    // Refresh: the sensor takes the parameters.
    Reg16Row(kCommandParameter, 0), CommandRow(0x8606), Reg16Row(0x001E, 0x0302)};
static_assert(std::size(kStartup) == 40);

// One whole 8-bit frame per chunk; GetImage puts the pixels from two rows on where the start
// word and the four bytes after it were.
inline constexpr family::FrameFormat kFrames{
    .chunkBytes = 372736,
    .slots = 128,
    .markBytesAtStart = 8,
    .marksValid = &family::StartsWithSyncWord,
};

// The first chunk is waited for one frame and 5 ms (or the exposure and a second), the others
// at most 200 ms. A frame without its start word is dropped (still queued at short exposures)
// and resets the endpoint; the 51st in a row lengthens the line and resets the device. An
// incomplete frame is not counted as dropped; the third in a row lengthens the line, the 52nd
// resets the device and restarts the sensor clock and the stream. A good frame ends a run. The
// stream starts 100 ms after the sensor clock.
inline constexpr family::BadFrameRule kIncomplete{
    .countsDropped = false, .recovers = false, .nudgeAt = 3, .restartAbove = 51};
inline constexpr family::WorkerPolicy kWorker{
    .waits = {.frameTimes = 1,
              .shortMarginMs = 5,
              .exposureMarginMs = 1000,
              .longExposureMarginMs = 1000,
              .laterChunkMs = 200,
              .laterAtMostFirst = true},
    .marks = {.restartAbove = 50},
    .shortFrame = kIncomplete,
    .emptyTurnsBeforeRestart = 0,
    .empty = kIncomplete,
    .queuesFramesWithWrongMarks = true,
    .goodFrameClearsBadCount = true,
    .startsSensorClock = true,
    .streamAfterClockMs = 100,
    .inlineAutoExposure = family::InlineAutoExposure::EveryFrame,
    // Passes every 200 ms below 600 ms of exposure outside long-exposure mode, each with the
    // white balance; frames of 100 ms (exposure or frame time) and longer are measured by the
    // worker too. From 600 ms on the white balance is skipped as well, where the documented
    // thread gates only exposure and gain: the worker steps it on every such frame already,
    // and a second step would count each frame twice.
    .autoExposure = {.periodMs = 200,
                     .threadBelowUs = 600000,
                     .gatesFrameTime = false,
                     .whiteBalanceEvery = 1,
                     .passesInLongExposure = false},
};

inline constexpr family::ModelTable kMC{
    .modelName = "Grelva Omk034MC",
    .products = kProducts,
    .settingsKey = L"SOFTWARE\\Omk034MC",
    .maxWidth = kSensorWidth,
    .maxHeight = kSensorHeight,
    .pixelSizeUm = 5.6,
    .color = true,
    .bayer = BAYER_GR,
    .usb3Camera = false,
    .bins = kBins,
    // The controller moves a frame in whole 1024-byte blocks, of any window shape.
    .region = {.widthStep = 1, .heightStep = 1, .pixelBlock = 1024},
    .imageTypes = {.raw8 = true, .rgb24 = true, .y8 = true},
    .has = {.gain = true,
            .exposure = true,
            .gamma = true,
            .brightness = true,
            .bandwidth = true,
            .wbRed = true,
            .wbBlue = true},
    .gain = {50, 100, 0},
    .exposure = {33000, 64000000, 64},
    .gamma = {50, 100, 1},
    .brightness = {0, 20, 0},
    .whiteBalance = {41, 94, 100, 1},
    .bandwidthMin = 50,
    .bandwidthMax = 100,
    .fpsMin = 50,
    .fpsMax = 100,
    .maxExposureUs = 60000000,
    .bandwidthPerc = 80,
    .bandwidthUSB3 = 80,
    .autoBandwidth = false,
    .fclk = kFastClockMHz,
    .clocks = early::kClocks,
    .lineLength = 938,
    .controls = kControls,
    .startup = kStartup,
    .image = {.markRowDistance = 2,
              .unpackSixteenBit = &s120::UnpackTwelveBit,
              .syncWordLookAhead = true},
    .format = &kFrames,
    .worker = &kWorker,
};

}  // namespace s034
