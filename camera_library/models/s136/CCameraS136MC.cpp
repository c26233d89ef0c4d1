/*
 * Drives the S136 colour sensor through its byte-wide registers and the FPGA behind it. The
 * settings form a chain: output depth and high-speed mode choose the clock. The clock and the
 * bandwidth share give the line length (HMAX) through s136::LineLength. The line length, clock and
 * exposure then give the frame length and shutter. Each setter rewrites the links after its own,
 * so SetResolution walks the whole chain.
 */
#include "models/s136/CCameraS136MC.h"

#include <algorithm>

namespace {

// Sensor registers (8 bits each; wider values least significant byte first).
constexpr std::uint16_t kAdBits = 0x3005;
constexpr std::uint16_t kBinningMode = 0x3006;
constexpr std::uint16_t kClockMode = 0x3009;
constexpr std::uint16_t kFrameLength = 0x3018;  // VMAX, 3 bytes
constexpr std::uint16_t kLineLength = 0x301B;   // HMAX, 2 bytes
constexpr std::uint16_t kShutter = 0x3020;      // SHS1, 3 bytes
constexpr std::uint16_t kWindowHeight = 0x303A;
constexpr std::uint16_t kWindowWidth = 0x303E;
constexpr std::uint16_t kOutputMode = 0x3044;
constexpr std::uint16_t kSlowClock = 0x305D;

// FPGA registers.
constexpr std::uint16_t kFpgaOutput = 1;
constexpr std::uint16_t kFpgaReadout = 2;
constexpr std::uint16_t kFpgaWidth = 4;  // 2 registers, low byte first
constexpr std::uint16_t kFpgaReadoutMode = 6;
constexpr std::uint16_t kFpgaHeight = 8;  // 2 registers
constexpr std::uint16_t kFpgaOutputWidth = 10;

}  // namespace

CCameraS136::CCameraS136(const family::ModelTable& table, void*) : CFamilyModel(table) {}

void CCameraS136::InitSensor() {
    ApplyStoredSettings([this] { SetCMOSClk(); });
}

// A refused region changes nothing. Depth precedes the clock because the mode's clock depends on
// 8-bit output. The clock precedes SetFPSPerc, which refuses clocks below the low one and derives
// HMAX from the clock. The exposure comes last because its registers use both.
bool CCameraS136::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    auto lock = m_family.LockSettings();
    if (!m_family.StoreRegion(width, height, bin, type)) return false;
    SetStartPos(m_startX, m_startY);
    // Type 3 is stored as 16-bit output and given it, where the documented SetResolution
    // gives 16-bit output only for IMAGE_16BIT: the 8-bit frame of a region stored as 16-bit
    // would be copied out as twice its size.
    SetOutput16Bits(m_imageType == IMAGE_16BIT);
    Cam_SetResolution();
    SetCMOSClk();
    SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
    SetExp(m_exposureUs, m_autoExp);
    return true;
}

// In sensor binning the window is 2 x width + 4 sensor columns rather than bin x width, so width
// 972 gives 1948. The FPGA takes the delivered size one byte per register: 1224 rows go as 0xC8
// and 4.
bool CCameraS136::Cam_SetResolution() {
    auto lock = m_family.LockSettings();
    const int rows = m_family.DeliveredRows();
    const int cols = m_family.DeliveredCols();
    int windowWidth = m_bin * m_width;
    if (m_family.SensorBinning()) {
        WriteSONYREG(kBinningMode, 0x22);
        WriteFPGAREG(kFpgaReadout, 4);
        WriteFPGAREG(kFpgaReadoutMode, 7);
        windowWidth = 2 * m_width + 4;
    } else {
        WriteSONYREG(kBinningMode, 0);
        WriteFPGAREG(kFpgaReadout, 4);
        WriteFPGAREG(kFpgaReadoutMode, 13);
    }
    m_family.WriteSensorBytes(kWindowWidth, static_cast<std::uint32_t>(windowWidth), 2);
    m_family.WriteSensorBytes(kWindowHeight, static_cast<std::uint32_t>(m_bin * m_height), 2);
    WriteFPGAREG(kFpgaHeight, static_cast<unsigned short>(rows & 0xFF));
    WriteFPGAREG(kFpgaHeight + 1, static_cast<unsigned short>(rows >> 8));
    WriteFPGAREG(kFpgaWidth, static_cast<unsigned short>(cols & 0xFF));
    WriteFPGAREG(kFpgaWidth + 1, static_cast<unsigned short>(cols >> 8));
    return true;
}

// In sensor binning only the flag changes. Otherwise depth, clock, line length, exposure and
// brightness are rewritten in the order SetResolution uses.
bool CCameraS136::SetHighSpeedMode(bool on) {
    auto lock = m_family.LockSettings();
    m_highSpeedMode = on;
    if (m_family.SensorBinning()) return true;
    SetOutput16Bits(m_output16Bits);
    SetCMOSClk();
    SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
    SetExp(m_exposureUs, m_autoExp);
    SetBrightness(m_brightness);
    return true;
}

void CCameraS136::SetOutput16Bits(bool on) {
    auto lock = m_family.LockSettings();
    m_output16Bits = on;
    const bool binning = m_family.SensorBinning();
    // Only high-speed 8-bit readout without binning takes this register set; every other case
    // takes the second, with the AD setting at 0 only in binning.
    if (m_highSpeedMode && !on && !binning) {
        WriteSONYREG(kOutputMode, 0x60);
        WriteSONYREG(kAdBits, 0);
        WriteFPGAREG(kFpgaOutput, 0);
        WriteFPGAREG(kFpgaOutputWidth, 0);
    } else {
        WriteSONYREG(kOutputMode, 0x61);
        WriteSONYREG(kAdBits, binning ? 0 : 1);
        WriteFPGAREG(kFpgaOutput, on ? 5 : 1);
        WriteFPGAREG(kFpgaOutputWidth, on ? 1 : 0);
    }
    m_family.TakeHostBandwidthScale();
}

void CCameraS136::ApplyClock(const s136::ClockSetting& clock) {
    if (clock.clockMode) WriteSONYREG(kClockMode, *clock.clockMode);
    if (clock.slowClockMode) WriteSONYREG(kSlowClock, *clock.slowClockMode);
    // Tested against the old m_fclk, so the off value is written only when moving from the slow
    // clock to another one; m_fclk changes last.
    if (m_fclk == s136::kClockSlowKHz && clock.clockKHz != s136::kClockSlowKHz)
        WriteSONYREG(kSlowClock, s136::kSlowClockOff);
    m_family.Values().minLineLength = clock.minLineLength;
    m_fclk = clock.clockKHz;
}

void CCameraS136::SetCMOSClk() {
    if (!m_isOpen) return;
    auto lock = m_family.LockSettings();
    // The fast clock is chosen only in high-speed mode with 8-bit output.
    ApplyClock(s136::ClockOfMode(m_family.SensorBinning(), m_highSpeedMode && !m_output16Bits));
}

bool CCameraS136::SetCMOSClk(int clockKHz) {
    return TakeClock([&] {
        if (!m_isOpen || !s136::UsableClock(clockKHz)) return false;
        ApplyClock(s136::GivenClock(clockKHz, m_family.SensorBinning()));
        return true;
    });
}

bool CCameraS136::SetFPSPerc(int percent, bool autoBandwidth) {
    auto lock = m_family.LockSettings();
    // Below the low clock the bandwidth is not even stored. When the timing gives no line length,
    // the call returns false and writes nothing. Otherwise HMAX is written under the register hold
    // and the maximum rate is recomputed.
    if (m_fclk < s136::kClockLowKHz) return false;
    m_family.StoreBandwidth(percent, autoBandwidth);
    const auto hmax = s136::LineLength(m_family.LineLengthInputs());
    if (!hmax) return false;
    m_lineLength = static_cast<std::uint16_t>(*hmax);
    m_family.UnderRegisterHold(
        [&] { m_family.WriteSensorBytes(kLineLength, static_cast<std::uint32_t>(*hmax), 2); });
    CalcMaxFPS();
    return true;
}

void CCameraS136::CalcMaxFPS() {
    // Long exposures keep the previous maximum rate and data rate.
    if (m_exposureUs >= s136::kLongExposureUs) return;
    const s136::MaxRate rate = s136::MaxFrameRate(m_lineLength, m_fclk, m_family.DeliveredRows(),
                                                  m_family.DeliveredCols());
    m_maxFps = rate.fps;
    m_maxDataRate = rate.dataRate;
}

bool CCameraS136::SetExp(std::uint64_t exposureUs, bool autoExp) {
    auto lock = m_family.LockSettings();
    m_family.StoreExposure(exposureUs, autoExp);
    // Entering long exposure switches to the low clock, written only while open, and derives HMAX
    // again. Leaving it from the low or slow clock restores the mode's clock. The exposure
    // registers are written in every case, and their result is returned.
    if (m_exposureUs >= s136::kLongExposureUs) {
        // Long exposures run at the low clock.
        if (m_fclk != s136::kClockLowKHz) {
            if (m_isOpen)
                ApplyClock(s136::GivenClock(s136::kClockLowKHz, m_family.SensorBinning()));
            SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
        }
    } else if (m_fclk == s136::kClockLowKHz || m_fclk == s136::kClockSlowKHz) {
        SetCMOSClk();
        SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
    }
    return WriteExposure();
}

bool CCameraS136::WriteExposure() {
    // Exposure rows are stored before the writes, whatever they return. Frame length and shutter
    // are written inside a single register hold.
    const s136::ExposureTiming timing = s136::ExposureRegisters(
        m_exposureUs, m_lineLength, m_fclk, m_family.DeliveredRows(), m_highSpeedMode);
    m_exposureRows = timing.exposureRows;
    return m_family.UnderRegisterHold([&] {
        m_family.WriteSensorBytes(kFrameLength, timing.vmax, 3);
        m_family.WriteSensorBytes(kShutter, timing.shs1, 3);
    });
}

std::int64_t CCameraS136::FrameTimeUs() {
    return s136::FrameTimeUs(m_bin * m_height, m_lineLength, m_fclk);
}
