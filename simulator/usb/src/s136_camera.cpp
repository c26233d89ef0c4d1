/*
 * Simulates an FPGA-backed camera with a fixed sensor layout. A static object installs a rig
 * factory during static initialization, so the rig builds its cameras as S136 cameras. The clock
 * comes from the slow-clock and clock-mode registers, and the period and exposure come from the
 * line and frame lengths divided by a clock divider derived from the clock.
 */
#include "simulator/usb/s136_camera.h"

#include <algorithm>
#include <cmath>

#include "simulator/usb/rig_cameras.h"

namespace simulator::usb {

namespace {

constexpr std::uint16_t kBinningMode = 0x3006;
constexpr std::uint16_t kClockMode = 0x3009;
constexpr std::uint16_t kGain = 0x3014;
constexpr std::uint16_t kFrameLength = 0x3018;  // 3 bytes, 20 bits
constexpr std::uint16_t kLineLength = 0x301B;   // 2 bytes
constexpr std::uint16_t kShutter = 0x3020;      // 3 bytes, 20 bits
constexpr std::uint16_t kSlowClock = 0x305D;

constexpr int kFastClockKHz = 148500;

constexpr FpgaCamera::Sensor kSensor{
    .width = S136Camera::kSensorWidth,
    .height = S136Camera::kSensorHeight,
    .hold = S136Camera::kHoldRegister,
    .standby = {0x3000, 0x3002},
    .windowX = 0x303C,
    .windowY = 0x3038,
    .lineLength = kLineLength,
    .frameLength = kFrameLength,
    .frameLengthBits = 20,
};

// The rig asks this factory for its two cameras.
struct RigFactory {
    RigFactory() {
        // The factory builds an S136 camera for the requested product id and scene.
        SetRigCameraFactory([](const RigCameraRequest& request) -> std::shared_ptr<SimDevice> {
            return std::make_shared<S136Camera>(DeviceInfo(request.productId), request.scene);
        });
    }
} g_rigFactory;

}  // namespace

// Power-on state: reading the whole sensor at the low clock.
S136Camera::S136Camera(DeviceInfo info, SensorScene* scene)
    : FpgaCamera(std::move(info), kSensor, scene,
                 {{kClockMode, 2},
                  {kFrameLength, kSensorHeight + 21, 3},
                  {kLineLength, 4400, 2},
                  {0x303E, kSensorWidth, 2},
                  {0x303A, kSensorHeight, 2}}) {}

bool S136Camera::SixteenBitLocked() const {
    return FpgaReg(1) == 5;
}

bool S136Camera::SensorBinning() const {
    return Reg(kBinningMode) == 0x22;
}

int S136Camera::Clock() const {
    // A slow-clock value of 13 overrides the clock mode and gives 2320 kHz.
    if (Reg(kSlowClock) == 13) return 2320;
    switch (Reg(kClockMode)) {
        case 0:
            // Mode 0 runs the fast clock unless sensor binning is on.
            return SensorBinning() ? 37125 : kFastClockKHz;
        case 1:
            return 74250;
        default:
            return 37125;
    }
}

Duration S136Camera::Period() const {
    const int clock = Clock();
    // Integer division gives divider 1 at 148500 kHz, 2 at 74250, 4 at 37125 and 64 at 2320.
    const int clkDiv = std::max(1, kFastClockKHz / clock);
    int hmax = LineLengthLocked();
    int vmax = FrameLengthLocked();
    // Zero line or frame lengths fall back to the power-on values.
    if (hmax == 0) hmax = 4400;
    if (vmax == 0) vmax = kSensorHeight + 21;
    // Each line lasts hmax / (divider x clock) seconds; at the power-on clock of 37125 kHz with
    // divider 4, a 4400-clock line is about 29.63 us.
    const double seconds = double(vmax) * hmax / (double(clkDiv) * clock * 1000.0);
    return Duration{static_cast<std::int64_t>(std::llround(seconds * 1e9))};
}

SensorExposure S136Camera::Exposure() const {
    const int clock = Clock();
    const int clkDiv = std::max(1, kFastClockKHz / clock);
    const int vmax = FrameLengthLocked();
    // The shutter register holds 3 bytes, and only its low 20 bits count.
    const int shs1 = Reg(kShutter, 3) & 0xFFFFF;
    const double lineUs = LineLengthLocked() * 1000.0 / (double(clkDiv) * clock);
    SensorExposure e;
    // The exposure is frame length minus shutter minus one lines, floored at zero.
    e.exposureUs = std::max<std::int64_t>(0, std::llround((vmax - shs1 - 1) * lineUs));
    e.gain = Reg(kGain, 2);
    return e;
}

int S136Camera::ClockKHz() const {
    auto lock = Lock();
    return Clock();
}

}  // namespace simulator::usb
