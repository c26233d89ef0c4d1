#pragma once
// The 120-sensor models as data: one 1280 x 960 sensor with 3.75 um pixels and 16-bit registers,
// colour in the GR phase or mono, on USB2 behind a controller that takes its program from the
// library (0x120B colour, 0x120A mono) or on USB3 with an overclock (0x120E, 0x120D). Frames are
// sync-word frames: the USB2 pair marks their start, the USB3 pair their start and end.
#include <array>

#include "models/family/ModelTable.h"
#include "models/s120/S120Timing.h"

namespace s120 {

using family::ProductName;
using family::Reg16Row;
using family::RegRow;
using family::SleepMs;

inline constexpr ProductName kColourProducts[] = {{family::product::kS120MC, nullptr}};
inline constexpr ProductName kMonoProducts[] = {{family::product::kS120MM, nullptr}};
inline constexpr ProductName kColourUsb3Products[] = {{family::product::kS120MC_S, nullptr}};
inline constexpr ProductName kMonoUsb3Products[] = {{family::product::kS120MM_S, nullptr}};

inline constexpr signed char kBins[] = {1, 2};

// The clocks the rules can leave the sensor at: USB2, the dividers' clocks at full and half
// speed, the 24 MHz clock and the 48 MHz input the initialisation starts from; USB3, 24 MHz
// and every overclock in and out of high-speed mode.
inline constexpr int kUsb2Clocks[] = {3,  6,  12, 13, 15, 16, 20, 24, 25, 27,
                                      31, 33, 40, 48, 50, 55, 62, 66, 80};
constexpr std::array<int, 39> Usb3Clocks() {
    std::array<int, 39> clocks{kSlowClockMHz};
    for (int i = 0; i <= 12; ++i) clocks[1 + i] = 41 + i;
    for (int i = 0; i <= 24; ++i) clocks[14 + i] = 83 + i;
    return clocks;
}
inline constexpr std::array<int, 39> kUsb3Clocks = Usb3Clocks();

// The USB3 pair offers the overclock after the flip.
template <std::size_t N>
constexpr std::array<Duvix_CONTROL_TYPE, N + 1> WithOverclock(
    const Duvix_CONTROL_TYPE (&controls)[N]) {
    std::array<Duvix_CONTROL_TYPE, N + 1> all{};
    std::size_t out = 0;
    for (Duvix_CONTROL_TYPE control : controls) {
        all[out++] = control;
        if (control == Duvix_FLIP) all[out++] = Duvix_OVERCLK;
    }
    return all;
}
inline constexpr auto kColourUsb3Controls = WithOverclock(family::kFpgaColourControls);
inline constexpr auto kMonoUsb3Controls = WithOverclock(family::kFpgaMonoControls);
static_assert(kColourUsb3Controls[9] == Duvix_OVERCLK && kMonoUsb3Controls[7] == Duvix_OVERCLK);

// The sensor's start-up as far as it is known here, the same on both buses up to its clock.
//
// GAP: the sensor maker's sequence has 104 rows before the clock; 88 of them are not known here
// and are missing: 73 of the 79 words of the sequencer program written into 0x3086 (only its
// first and last three are known), and the values of the analogue set-up of 0x3ED6-0x3EE6 (ten
// rows beside 0x3044) and of 0x30E0-0x30E8 (five rows). A real 120-sensor camera will not
// start from this table; the simulated one does.
inline constexpr std::size_t kStartupRowsMissing = 73 + 10 + 5;
inline constexpr RegRow kStartupHead[] = {
    Reg16Row(0x301A, 0x0001), SleepMs(100), Reg16Row(0x3088, 0x8000),
    // The sequencer program's first words ... (GAP) ... and its last words.
    Reg16Row(0x3086, 0x0225), Reg16Row(0x3086, 0x5050), Reg16Row(0x3086, 0x2D26),
    Reg16Row(0x3086, 0x0050), Reg16Row(0x3086, 0x2C2C), Reg16Row(0x3086, 0x2C2C),
    Reg16Row(0x309E, 0x0000), Reg16Row(0x301A, 0x10D8), Reg16Row(0x3082, 0x0029),
    Reg16Row(0x301E, 0x0000),
    // The analogue set-up: 0x3044 ... (GAP: 0x3ED6-0x3EE6, 0x30E0-0x30E8).
    Reg16Row(0x3044, 0x0404), Reg16Row(0x301A, 0x10D8), Reg16Row(0x3012, 0x000A)};
// USB2: 50 MHz from the 48 MHz input, the PLL on.
inline constexpr RegRow kUsb2StartupClock[] = {
    Reg16Row(0x302C, 1),    Reg16Row(0x302A, 8),      Reg16Row(0x302E, 3),
    Reg16Row(0x3030, 0x19), Reg16Row(0x30B0, 0x1300), Reg16Row(0x3064, 0x1802),
    Reg16Row(0x31E0, 3),    Reg16Row(0x30B4, 0x11),   Reg16Row(0x3100, 0)};
// USB3: the PLL bypassed until the first clock setting.
inline constexpr RegRow kUsb3StartupClock[] = {Reg16Row(0x30B0, 0x5300), SleepMs(100),
                                               Reg16Row(0x3064, 0x1802), Reg16Row(0x31E0, 3),
                                               Reg16Row(0x30B4, 0x11),   Reg16Row(0x3100, 0)};
inline constexpr auto kUsb2Startup = family::Concat(kStartupHead, kUsb2StartupClock);
inline constexpr auto kUsb3Startup = family::Concat(kStartupHead, kUsb3StartupClock);
static_assert(kUsb2Startup.size() + kStartupRowsMissing == 113);
static_assert(kUsb3Startup.size() + kStartupRowsMissing == 110);

inline constexpr RegRow kSensorStandby[] = {Reg16Row(0x301A, 0x10D8)};
inline constexpr RegRow kSensorStart[] = {Reg16Row(0x301A, 0x10DC)};

// USB2: chunks of 307,200 bytes; GetImage repairs the start word and the four bytes after it.
inline constexpr family::FrameFormat kUsb2Frames{
    .chunkBytes = 307200,
    .slots = 128,
    .markBytesAtStart = 8,
    .marksValid = &family::StartsWithSyncWord,
};
inline constexpr family::FrameFormat kUsb3Frames{
    .chunkBytes = 1048576,
    .markBytesAtStart = 4,
    .markBytesAtEnd = 4,
    .marksValid = &family::SyncWordsAtBothEnds,
};

// The USB2 worker: a frame whose marks are wrong is still queued (GetImage judges the one before
// it by it); a good frame ends a run of bad ones; an incomplete frame's fourth in a row lengthens
// the line, more than 20 bad frames with data restart the stream, more than 51 without a byte
// restart the sensor clock too.
inline constexpr family::WorkerPolicy kUsb2Worker{
    .waits = {.frameTimes = 1,
              .shortMarginMs = 10,
              .singleChunkMarginMs = 2,
              .laterChunkMs = 200,
              .laterAtMostFirst = true},
    .marks = {.restartAbove = 20},
    .shortFrame = {.countsDropped = false, .nudgeAt = 4, .restartAbove = 20},
    .emptyTurnsBeforeRestart = 0,
    .empty = {.countsDropped = false, .recovers = false, .nudgeAt = 4, .restartAbove = 51},
    .queuesFramesWithWrongMarks = true,
    .goodFrameClearsBadCount = true,
    .backOffBelowWaitMs = 500,
    .switchOnRestartsBackOff = true,
    .startsSensorClock = true,
    .inlineAutoExposure = family::InlineAutoExposure::EveryFrame,
};
// The USB3 worker: the fifth bad frame in a row lengthens the line; four turns without a byte
// reset the device and restart the stream.
inline constexpr family::WorkerPolicy kUsb3Worker{
    .waits = {.frameTimes = 1, .shortMarginMs = 100, .laterChunkMs = 200, .laterAtMostFirst = true},
    .marks = {.nudgeAt = 5},
    .shortFrame = {.nudgeAt = 5},
    .backOffBelowWaitMs = 500,
    .startsSensorClock = true,
};

// The sensor as all four classes have it.
inline constexpr family::ModelTable kSensor{
    .maxWidth = kSensorWidth,
    .maxHeight = kSensorHeight,
    .pixelSizeUm = 3.75,
    .bins = kBins,
    .has = family::kFpgaAvailability,
    .gain = {50, 100, 0},
    .gamma = {50, 100, 1},
    .brightness = {0, 20, 0},
    .whiteBalance = {52, 95, 100, 1},
    .fpsMin = 40,
    .fpsMax = 100,
    .maxExposureUs = 1000000000,
    .lineLength = 1650,
    .highSpeedMode = true,
    .autoMaxGain = 50,
    .minLineLength = kMinLineLength,
    .sensorStandby = kSensorStandby,
    .sensorStart = kSensorStart,
    .image = {.markRowDistance = 2, .unpackSixteenBit = &UnpackTwelveBit},
};

constexpr family::ModelTable Variant(bool colour, bool usb3) {
    family::ModelTable t = kSensor;
    t.color = colour;
    t.bayer = BAYER_GR;  // a mono path reads none
    t.imageTypes = colour ? family::kColourImageTypes : family::kMonoImageTypes;
    if (colour) t.has = family::WithWhiteBalance(t.has);
    t.has.overclock = usb3;
    t.usb3Camera = usb3;
    // The USB2 controller moves a frame in whole 1024-byte blocks, of any window shape.
    if (!usb3) t.region = {.widthStep = 1, .heightStep = 1, .pixelBlock = 1024};
    t.exposure = {usb3 ? 14000 : 33000, 999000000, 64};
    t.bandwidthPerc = usb3 ? 86 : 80;
    t.bandwidthUSB3 = 100;
    t.fclk = usb3 ? 100 : 50;
    t.clocks = usb3 ? std::span<const int>(kUsb3Clocks) : std::span<const int>(kUsb2Clocks);
    // The data rate that 100 % stands for: fixed on USB2, the maximum frame rate's on USB3.
    t.bandwidthScale = usb3 ? 91 : 42;
    t.startup =
        usb3 ? std::span<const RegRow>(kUsb3Startup) : std::span<const RegRow>(kUsb2Startup);
    t.image.syncWordLookAhead = !usb3;
    t.format = usb3 ? &kUsb3Frames : &kUsb2Frames;
    t.worker = usb3 ? &kUsb3Worker : &kUsb2Worker;
    return t;
}

inline constexpr family::ModelTable kMC =
    family::Renamed(Variant(true, false), "Grelva Omk120MC", kColourProducts, L"SOFTWARE\\Omk120MC",
                    family::kFpgaColourControls);
inline constexpr family::ModelTable kMM =
    family::Renamed(Variant(false, false), "Grelva Omk120MM", kMonoProducts, L"SOFTWARE\\Omk120MM",
                    family::kFpgaMonoControls);
inline constexpr family::ModelTable kMC_S =
    family::Renamed(Variant(true, true), "Grelva Omk120MC-S", kColourUsb3Products,
                    L"SOFTWARE\\Omk120MC-S", kColourUsb3Controls);
inline constexpr family::ModelTable kMM_S =
    family::Renamed(Variant(false, true), "Grelva Omk120MM-S", kMonoUsb3Products,
                    L"SOFTWARE\\Omk120MM-S", kMonoUsb3Controls);

}  // namespace s120
