/*
 * Simulates one camera model on top of FpgaCamera. Sensor registers set the timing: a line lasts
 * the line-length register's cycles at 74.25 MHz, and a frame lasts its frame-length lines plus a
 * fixed offset. Exposure is the frame length minus the shutter register, counted in lines. The
 * long-exposure register switches between a periodic frame stream and single frames, each started
 * when the clock starts. Only the two cooled product ids get a cooler board, and the cooler
 * accessors fall back to defaults for every other id.
 */
#include "simulator/usb/s174_camera.h"

#include <cmath>

#include "platform/usb/camera_products.h"

namespace simulator::usb {

namespace {

namespace product = platform::usb::product;

// Addresses the sensor model reads; those marked 2 bytes are read as two-byte values through
// Reg(reg, 2).
enum Register : std::uint16_t {
    kLongExposure = 0x213,
    kFrameLength = 0x217,  // 2 bytes
    kLineLength = 0x21A,   // 2 bytes
    kClock = 0x221,
    kShutter = 0x29A,  // 2 bytes
    kWindowWidth = 0x305,
    kWindowHeight = 0x307,
    kGain = 0x404,
};
// A line is HMAX cycles of this, in MHz; a frame takes its lines and the offset.
constexpr double kLineClockMHz = 74.25;
// Added once to each frame period, on top of the lines' time.
constexpr double kFrameOffsetUs = 13.73;
// Lines beyond the delivered rows: the power-on frame length is the sensor height plus these, and
// a one-shot frame waits for delivered height plus these lines.
constexpr int kExtraLines = 38;

constexpr FpgaCamera::Sensor kSensor{
    .width = S174Camera::kSensorWidth,
    .height = S174Camera::kSensorHeight,
    .hold = 0x20C,
    .standby = {0x200, 0x212},
    .windowX = 0x301,
    .windowY = 0x303,
    .lineLength = kLineLength,
    .frameLength = kFrameLength,
};

bool CooledProduct(std::uint16_t productId) {
    return productId == product::kS174MC_C || productId == product::kS174MM_C;
}

// Rounds to the nearest thousandth of a microsecond, so 13.73 us becomes a Duration of 13730.
Duration Microseconds(double us) {
    return Duration{static_cast<std::int64_t>(std::llround(us * 1000.0))};
}

}  // namespace

// Power-on state: the whole sensor at the slow clock.
S174Camera::S174Camera(DeviceInfo info, SensorScene* scene)
    : FpgaCamera(info, kSensor, scene,
                 {{kClock, 2},
                  {kLineLength, 360, 2},
                  {kFrameLength, kSensorHeight + kExtraLines, 2},
                  {kWindowWidth, kSensorWidth, 2},
                  {kWindowHeight, kSensorHeight, 2}}) {
    // Without a cooler, m_cooler stays empty: temperature reads 0.0 and drive reads off.
    if (!CooledProduct(info.productId)) return;
    AddCooler(m_cooler.emplace());
}

// At the power-on value 360, a line lasts 360 / 74.25 ≈ 4.848 us; a zero or negative register
// counts as 1 cycle, so the line time never reaches zero.
double S174Camera::LineUs() const {
    const int hmax = LineLengthLocked();
    return (hmax > 0 ? hmax : 1) / kLineClockMHz;
}

Duration S174Camera::Period() const {
    return Microseconds(FrameLengthLocked() * LineUs() + kFrameOffsetUs);
}

bool S174Camera::SixteenBitLocked() const {
    return FpgaReg(10) == 1;
}

// A shutter value above the frame length gives negative rows, clamped to 0 us; frame length 1000
// with shutter 900 at 4.848 us per line gives 485 us.
SensorExposure S174Camera::Exposure() const {
    SensorExposure e;
    const int rows = FrameLengthLocked() - Reg(kShutter, 2);
    e.exposureUs = std::max<std::int64_t>(0, std::llround(rows * LineUs()));
    e.gain = Reg(kGain, 2);
    return e;
}

bool S174Camera::PeriodicFrames() const {
    return Reg(kLongExposure) == 0;
}

// Writes to any other register leave the streaming state alone.
void S174Camera::SensorRegisterChanged(std::uint16_t reg) {
    if (reg != kLongExposure) return;
    // Into long-exposure mode the periodic stream ends; out of it, it starts again.
    if (!PeriodicFrames())
        SetStreaming(false);
    else
        UpdateStreaming();
}

// In long-exposure mode each clock start schedules exactly one frame, the delivered rows plus the
// extra lines later.
void S174Camera::ClockStarted() {
    if (!PeriodicFrames())
        StartOneFrame(Microseconds((DeliveredHeight() + kExtraLines) * LineUs()));
}

// The power-on value 2 gives the slow 74.25 MHz clock; only 0 selects 297 MHz.
int S174Camera::ClockKHz() const {
    auto lock = Lock();
    return Reg(kClock) == 0 ? 297000 : 74250;
}

bool S174Camera::LongExposureMode() const {
    auto lock = Lock();
    return !PeriodicFrames();
}

double S174Camera::CoolerTemperature() const {
    return m_cooler ? m_cooler->Temperature() : 0.0;
}

int S174Camera::CoolerDrive() const {
    return m_cooler ? m_cooler->Drive() : CoolerBoard::kDriveOff;
}

void S174Camera::SetCoolerTemperature(double celsius) {
    if (m_cooler) m_cooler->SetTemperature(celsius);
}

void S174Camera::SetCoolerAmbient(double celsius) {
    if (m_cooler) m_cooler->SetAmbient(celsius);
}

}  // namespace simulator::usb
