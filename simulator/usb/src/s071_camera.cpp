/*
 * Simulates FPGA-backed cameras for three products, whose sizes, register offsets and binning
 * codes come from a table. Sensor registers set the mode, start row, shutter and green gain. FPGA
 * registers set the start column, output format, digital gain and the line and frame lengths, and
 * a line lasts line-length cycles at 20.25 MHz. In periodic mode frames stream. In long-exposure
 * mode the FPGA gate register brackets one frame, whose exposure runs from gate open to the
 * release of the sensor's hold bit. The register-change hooks drive this gate and hold state and
 * start the single frame when the gate closes.
 */
#include "simulator/usb/s071_camera.h"

#include <algorithm>
#include <cmath>

#include "platform/usb/camera_products.h"

namespace simulator::usb {

namespace {

namespace product = platform::usb::product;

enum Register : std::uint16_t {
    kMode = 0x0200,
    kShutter = 0x0206,   // 2 bytes
    kStartRow = 0x0208,  // 2 bytes
    kModeReadBack = 0x8200,
};
enum FpgaRegister : std::uint16_t {
    kFpgaMode = 0,
    kFpgaStartColumn = 2,  // 2 registers
    kFpgaOutputFormat = 10,
    kFpgaGate = 11,
    kFpgaDigitalGain = 12,
    kFpgaFrameLength = 16,  // 3 registers
    kFpgaLineLength = 19,   // 2 registers
};
constexpr std::uint8_t kStandby = 1;
constexpr std::uint8_t kStreamingBit = 4;
constexpr std::uint8_t kHoldBit = 2;
constexpr std::uint8_t kFpgaStreaming = 0x21;
constexpr std::uint8_t kFpgaLongExposure = 0xA1;
constexpr std::uint8_t kSixteenBitFormat = 0x10;
// A line is HMAX cycles of this, in MHz.
constexpr double kLineClockMHz = 20.25;
constexpr double kFullGain = 4095.0;
constexpr double kUnityDigitalGain = 4.0;

// The start offsets are subtracted from the start row and column registers to give the window
// origin. streamingBin3 is the mode value, with the hold bit masked off, that selects 3x binning.
// greenGain is the address of a 2-byte sensor register.
constexpr S071Camera::Product kProducts[] = {
    {.productId = product::kS071MC,
     .width = 4944,
     .height = 3284,
     .startRowOffset = 58,
     .startRowOffsetBin3 = 52,
     .startColumnOffset = 8,
     .startColumnOffsetBin3 = 4,
     .streamingBin3 = 0x74,
     .frameExtraLines = 17,
     .greenGain = 0x022E},
    {.productId = product::kS128MC,
     .width = 6036,
     .height = 4032,
     .startRowOffset = 24,
     .startRowOffsetBin3 = 26,
     .startColumnOffset = 4,
     .startColumnOffsetBin3 = 2,
     .streamingBin3 = 0x24,
     .frameExtraLines = 23,
     .greenGain = 0x0224},
    {.productId = product::kS094MC,
     .width = 7380,
     .height = 4928,
     .startRowOffset = 24,
     .startRowOffsetBin3 = 24,
     .startColumnOffset = 4,
     .startColumnOffsetBin3 = 2,
     .streamingBin3 = 0x54,
     .frameExtraLines = 13,
     .greenGain = 0x0224},
};

// Line and frame length live in FPGA registers, with the frame length 24 bits wide across three of
// them.
FpgaCamera::Sensor SensorOf(const S071Camera::Product& p) {
    // The mode register is the standby register twice: 1 (standby) at power-on.
    return {.width = p.width,
            .height = p.height,
            .hold = FpgaCamera::kNoHold,
            .standby = {kMode, kMode},
            .lineLength = kFpgaLineLength,
            .frameLength = kFpgaFrameLength,
            .frameLengthBits = 24,
            .timingInFpga = true};
}

Duration Microseconds(double us) {
    return Duration{static_cast<std::int64_t>(std::llround(us * 1000.0))};
}

}  // namespace

const S071Camera::Product& S071Camera::ProductOf(std::uint16_t productId) {
    for (const Product& p : kProducts)
        if (p.productId == productId) return p;
    // Unknown product ids fall back to the first entry.
    return kProducts[0];
}

S071Camera::S071Camera(DeviceInfo info, SensorScene* scene)
    : FpgaCamera(info, SensorOf(ProductOf(info.productId)), scene, {}),
      m_product(ProductOf(info.productId)) {
    AddPart(m_cooler);
}

double S071Camera::LineUs() const {
    const int hmax = LineLengthLocked();
    // A line length of zero or less counts as one cycle; 2200 cycles give about 108.64 us per
    // line.
    return (hmax > 0 ? hmax : 1) / kLineClockMHz;
}

Duration S071Camera::Period() const {
    // A frame is never shorter than its read-out.
    const int lines = std::max(FrameLengthLocked(), DeliveredHeight() + m_product.frameExtraLines);
    // The line count times the line time, rounded to whole nanoseconds.
    return Microseconds(lines * LineUs());
}

bool S071Camera::SixteenBitLocked() const {
    return (FpgaReg(kFpgaOutputFormat) & kSixteenBitFormat) != 0;
}

SensorExposure S071Camera::Exposure() const {
    SensorExposure e;
    // In long-exposure mode the exposure is the measured gated time, not a register value.
    if (!PeriodicFrames()) {
        e.exposureUs =
            std::chrono::duration_cast<std::chrono::microseconds>(m_gatedExposure).count();
    } else {
        // The exposure is frame length minus shutter rows, floored at 0; a frame of 3000 lines
        // with shutter 100 exposes 2900 lines.
        const int rows = std::max(0, FrameLengthLocked() - Reg(kShutter, 2));
        e.exposureUs = std::llround(rows * LineUs());
    }
    // The green gain's share of full scale and the FPGA's digital gain, in 0.1 dB.
    const double share = std::min(Reg(m_product.greenGain, 2), 4094) / kFullGain;
    // A digital gain register of 4 is unity, and 0 is read as 1.
    const double digital = std::max<int>(1, FpgaReg(kFpgaDigitalGain)) / kUnityDigitalGain;
    e.gain = static_cast<int>(
        std::lround(10.0 * (-20.0 * std::log10(1.0 - share) + 20.0 * std::log10(digital))));
    return e;
}

bool S071Camera::Bin3() const {
    // The hold bit is masked so that holding an exposure does not change the binning.
    return (Reg(kMode) & ~kHoldBit) == m_product.streamingBin3;
}

int S071Camera::SensorBin() const {
    return Bin3() ? 3 : 1;
}

bool S071Camera::SensorAwake() const {
    const std::uint8_t fpga = FpgaReg(kFpgaMode);
    return Reg(kMode) != kStandby && (Reg(kMode) & kStreamingBit) != 0 &&
           (fpga == kFpgaStreaming || fpga == kFpgaLongExposure);
}

SensorWindow S071Camera::ActiveWindow() const {
    SensorWindow w;
    const int column = FpgaRegs(kFpgaStartColumn, 2);
    const int row = Reg(kStartRow, 2);
    if (Bin3()) {
        // In 3x binning the start column counts binned columns, so x is scaled by 3.
        w.x = 3 * (column - m_product.startColumnOffsetBin3);
        w.y = row - m_product.startRowOffsetBin3;
    } else {
        w.x = column - m_product.startColumnOffset;
        w.y = row - m_product.startRowOffset;
    }
    w.width = DeliveredWidth();
    w.height = DeliveredHeight();
    return w;
}

std::uint8_t S071Camera::ReadSensorLocked(std::uint16_t reg) const {
    // The read-back address returns the low byte of the mode register; all other reads go to the
    // FPGA camera.
    if (reg == kModeReadBack) return static_cast<std::uint8_t>(Reg(kMode));
    return FpgaCamera::ReadSensorLocked(reg);
}

bool S071Camera::PeriodicFrames() const {
    return FpgaReg(kFpgaMode) != kFpgaLongExposure;
}

void S071Camera::SensorRegisterChanged(std::uint16_t reg) {
    // A hold raised while the gate is open marks the exposure held, and clearing it afterwards
    // records the release time. A hold raised before the gate opens is ignored.
    if (reg != kMode) return;
    const bool hold = (Reg(kMode) & kHoldBit) != 0;
    if (hold && m_gateOpen) {
        m_held = true;
    } else if (!hold && m_held) {
        m_held = false;
        m_released = true;
        m_releasedAt = Now();
    }
}

void S071Camera::FpgaRegisterChanged(std::uint16_t reg, std::uint8_t /*before*/) {
    if (reg == kFpgaMode) {
        // Into long-exposure mode the periodic stream ends.
        if (!PeriodicFrames() && StreamingLocked()) SetStreaming(false);
        UpdateStreaming();
        return;
    }
    if (reg != kFpgaGate) return;
    const bool open = FpgaReg(kFpgaGate) != 0;
    // Opening the gate clears any earlier hold and release, so each exposure starts fresh.
    if (open && !m_gateOpen) {
        m_gateOpen = true;
        m_gateOpened = Now();
        m_held = m_released = false;
    } else if (!open && m_gateOpen) {
        m_gateOpen = false;
        // A frame starts only if the hold was released during this gate, the camera is still in
        // long-exposure mode and it can stream. The exposure runs from gate open to release, and
        // the frame arrives after one read-out of the window height plus the product's extra
        // lines.
        if (m_released && !PeriodicFrames() && CanStream()) {
            m_gatedExposure = m_releasedAt - m_gateOpened;
            StartOneFrame(Microseconds((DeliveredHeight() + m_product.frameExtraLines) * LineUs()));
        }
        // The release is cleared even when no frame starts, so it cannot trigger at a later gate
        // close.
        m_released = false;
    }
}

bool S071Camera::LongExposureMode() const {
    auto lock = Lock();
    return !PeriodicFrames();
}

bool S071Camera::GateOpen() const {
    auto lock = Lock();
    return m_gateOpen;
}

Duration S071Camera::GatedExposure() const {
    auto lock = Lock();
    return m_gatedExposure;
}

int S071Camera::SensorBinNow() const {
    auto lock = Lock();
    return SensorBin();
}

}  // namespace simulator::usb
