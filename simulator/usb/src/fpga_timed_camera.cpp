/*
 * Specialises the FPGA camera for sensors whose frame and line lengths sit in FPGA registers. The
 * product ID picks a design: sensor geometry, the clock-mode register and its frequencies,
 * binning, shutter and gain registers, and extra lines. Line time is line length over the selected
 * clock, and the period is frame-length lines. Exposure is the frame length less the shutter
 * lines. Frames run periodically while the FPGA mode is streaming and the exposure gate is shut.
 * Closing an open gate while streaming is possible starts one frame after a readout time.
 */
#include "simulator/usb/fpga_timed_camera.h"

#include <algorithm>
#include <cmath>

#include "platform/usb/camera_products.h"

namespace simulator::usb {

namespace {

namespace product = platform::usb::product;

enum FpgaRegister : std::uint16_t {
    kFpgaMode = 0,
    kFpgaOutputFormat = 10,
    kFpgaExposureGate = 11,
    kFpgaFrameLength = 16,  // 3 registers
    kFpgaLineLength = 19,   // 2 registers
};
constexpr std::uint8_t kFpgaStreaming = 0x21;
constexpr std::uint8_t kFpgaLongExposure = 0xC0;
constexpr std::uint8_t kSixteenBit = 0x11;

// Each entry holds a mode, its clock in kHz and an optional binned clock. Entries without a binned
// clock keep their normal clock when binning.
constexpr FpgaTimedCamera::ClockSetting kS185Clocks[] = {{1, 9280}, {0, 18560, 4640}, {2, 4640}};
constexpr FpgaTimedCamera::ClockSetting kS224Clocks[] = {
    {0x11, 18562}, {0x10, 37124, 9281}, {0x12, 9281}};
constexpr FpgaTimedCamera::ClockSetting kS178Clocks[] = {{0x30, 27000}, {0x32, 6750}};

constexpr FpgaCamera::Sensor TimedSensor(int width, int height, std::uint16_t hold,
                                         std::uint16_t windowX, std::uint16_t windowY,
                                         int frameLengthBits) {
    return {.width = width,
            .height = height,
            .hold = hold,
            .standby = {0x3000, 0x3000},
            .windowX = windowX,
            .windowY = windowY,
            .lineLength = kFpgaLineLength,
            .frameLength = kFpgaFrameLength,
            .frameLengthBits = frameLengthBits,
            .timingInFpga = true};
}

constexpr FpgaTimedCamera::Design kS185{
    .sensor = TimedSensor(1944, 1224, 0x3001, 0x303C, 0x3038, 24),
    .clockRegister = 0x3009,
    .clocks = kS185Clocks,
    .binningRegister = 0x3006,
    .binningMode = 0x22,
    .shutter = 0x3020,
    .shutterLinesLost = 2,
    .gain = 0x3014,
    .gainBytes = 1,
    .gainStep = 3,
    .gainRange = 0,
    .extraLines = 21,
};
// The S185's design with a smaller sensor, its own clocks, the gain in two bytes and 18 extra
// lines.
constexpr FpgaTimedCamera::Design kS224 = [] {
    FpgaTimedCamera::Design d = kS185;
    d.sensor = TimedSensor(1304, 976, 0x3001, 0x303C, 0x3038, 24);
    d.clocks = kS224Clocks;
    d.gainBytes = 2;
    d.gainStep = 1;
    d.extraLines = 18;
    return d;
}();
constexpr FpgaTimedCamera::Design kS178{
    .sensor = TimedSensor(3096, 2080, 0x3007, 0x319C, 0x31A0, 20),
    .clockRegister = 0x3101,
    .clocks = kS178Clocks,
    .binningRegister = 0x300E,
    .binningMode = 0x23,
    .shutter = 0x3034,
    .shutterLinesLost = 1,
    .gain = 0x301F,
    .gainBytes = 2,
    .gainStep = 1,
    .gainRange = 0x301B,
    .extraLines = 29,
};

bool CooledProduct(std::uint16_t productId) {
    return productId == product::kS185MC_C || productId == product::kS224MC_C ||
           productId == product::kS178MC_C;
}

Duration Microseconds(double us) {
    return Duration{static_cast<std::int64_t>(std::llround(us * 1000.0))};
}

}  // namespace

// Any product ID not listed here falls back to the S185 design.
const FpgaTimedCamera::Design& FpgaTimedCamera::DesignOf(std::uint16_t productId) {
    switch (productId) {
        case product::kS224MC:
        case product::kS224MC_C:
        case product::kS226MC:
        case product::kS290MC:
            return kS224;
        case product::kS178MC:
        case product::kS178MC_C:
            return kS178;
        default:
            return kS185;
    }
}

// Power-on state: the whole sensor at the normal clock, the shortest line the sensor's
// defaults give, a frame of the rows and the extra lines.
FpgaTimedCamera::FpgaTimedCamera(DeviceInfo info, SensorScene* scene)
    : FpgaCamera(
          info, DesignOf(info.productId).sensor, scene,
          {{DesignOf(info.productId).clockRegister, DesignOf(info.productId).clocks[0].mode}}),
      m_design(DesignOf(info.productId)) {
    // Only cooled products get a cooler, and its temperature then answers 0xB3.
    if (CooledProduct(info.productId)) AddCooler(m_cooler.emplace());
}

int FpgaTimedCamera::ClockLocked() const {
    const std::uint8_t mode = static_cast<std::uint8_t>(Reg(m_design.clockRegister));
    const auto clock = std::find_if(m_design.clocks.begin(), m_design.clocks.end(),
                                    [&](const ClockSetting& c) { return c.mode == mode; });
    // A mode not in the table reads as the first clock, which is also the power-on mode.
    if (clock == m_design.clocks.end()) return m_design.clocks.front().kHz;
    return SensorBinning() && clock->binnedKHz != 0 ? clock->binnedKHz : clock->kHz;
}

double FpgaTimedCamera::LineUs() const {
    const int hmax = LineLengthLocked();
    // A line length of 2200 at 18560 kHz gives 2200 * 1000 / 18560 = about 118.5 us. A length of 0
    // counts as 1.
    return (hmax > 0 ? hmax : 1) * 1000.0 / ClockLocked();
}

Duration FpgaTimedCamera::Period() const {
    const int vmax = FrameLengthLocked();
    // A frame length of 0 falls back to rows plus extra lines. For the S185 that is 1224 + 21 =
    // 1245 lines.
    return Microseconds((vmax > 0 ? vmax : DeliveredHeight() + m_design.extraLines) * LineUs());
}

bool FpgaTimedCamera::SixteenBitLocked() const {
    return FpgaReg(kFpgaOutputFormat) == kSixteenBit;
}

bool FpgaTimedCamera::SensorBinning() const {
    return Reg(m_design.binningRegister) == m_design.binningMode;
}

SensorExposure FpgaTimedCamera::Exposure() const {
    SensorExposure e;
    // With a frame length of 1245, a shutter of 100 and 2 lines lost, the exposure is 1143 lines.
    // A negative result clamps to 0 us.
    const int lines = FrameLengthLocked() - Reg(m_design.shutter, 3) - m_design.shutterLinesLost;
    e.exposureUs = std::max<std::int64_t>(0, std::llround(lines * LineUs()));
    // The gain is the gain register scaled by its step, plus the range register when the design
    // has one.
    e.gain = Reg(m_design.gain, m_design.gainBytes) * m_design.gainStep +
             (m_design.gainRange != 0 ? Reg(m_design.gainRange) : 0);
    return e;
}

bool FpgaTimedCamera::PeriodicFrames() const {
    return FpgaReg(kFpgaMode) == kFpgaStreaming && FpgaReg(kFpgaExposureGate) == 0;
}

void FpgaTimedCamera::FpgaRegisterChanged(std::uint16_t reg, std::uint8_t before) {
    if (reg != kFpgaMode && reg != kFpgaExposureGate) return;
    // A gate that goes from open to 0 ends the exposure, and one frame follows after a full
    // readout of rows plus extra lines.
    if (reg == kFpgaExposureGate && before != 0 && FpgaReg(reg) == 0 && CanStream()) {
        // The exposure is over: the sensor reads it out.
        StartOneFrame(Microseconds((DeliveredHeight() + m_design.extraLines) * LineUs()));
        return;
    }
    // Any other mode or gate change starts periodic frames when they are allowed, or stops a
    // running stream.
    if (PeriodicFrames())
        UpdateStreaming();
    else if (StreamingLocked())
        SetStreaming(false);
}

int FpgaTimedCamera::ClockKHz() const {
    auto lock = Lock();
    return ClockLocked();
}

bool FpgaTimedCamera::LongExposureMode() const {
    auto lock = Lock();
    // Long exposure mode needs both bits of kFpgaLongExposure set. One bit alone does not count.
    return (FpgaReg(kFpgaMode) & kFpgaLongExposure) == kFpgaLongExposure;
}

bool FpgaTimedCamera::ExposureGateOpen() const {
    auto lock = Lock();
    return FpgaReg(kFpgaExposureGate) != 0;
}

}  // namespace simulator::usb
