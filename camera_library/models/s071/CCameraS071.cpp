#include "models/s071/CCameraS071.h"

#include <algorithm>

#include "models/family/CCaptureWorker.h"
#include "models/family/LongExposure.h"
#include "platform/clock.h"

namespace {

// Sensor registers (8 bits each; wider values least significant byte first).
enum SensorRegister : std::uint16_t {
    // The FPGA's mode values are told to the sensor's register 0 when the long-exposure mode
    // changes; the FPGA itself takes its mode when the sensor next starts.
    kModeNotice = 0x0000,
    kMode = 0x0200,
    kShutter = 0x0206,       // SHS, 2 bytes
    kStartRow = 0x0208,      // 2 bytes
    kWindowHeight = 0x020A,  // 2 bytes
    // Reads back the mode register at the start of a long exposure.
    kModeReadBack = 0x8200,
};
// Set in the mode register while the sensor holds a long exposure.
constexpr std::uint8_t kExposureHold = 2;

enum FpgaRegister : std::uint16_t {
    kFpgaMode = 0,
    kFpgaUpdate = 1,       // 1 holds the window, frame and line lengths, 0 applies them
    kFpgaStartColumn = 2,  // 2 registers
    kFpgaWidth = 4,        // 2 registers
    kFpgaWindow = 6,
    kFpgaHeight = 8,  // 2 registers
    kFpgaOutputFormat = 10,
    kFpgaGate = 11,  // long-exposure gate
    kFpgaDigitalGain = 12,
    kFpgaFrameLength = 16,  // VMAX, 3 registers
    kFpgaLineLength = 19,   // HMAX, 2 registers
};
enum FpgaModeValue : std::uint8_t {
    kFpgaStopped = 0x31,
    kFpgaStreaming = 0x21,
    kFpgaLongExposure = 0xA1,
};

// Frames this long or longer (or their exposures) leave the figures of CalcMaxFPS as they are.
constexpr std::uint64_t kMaxRateExposureUs = 100000;
// A long exposure's turn: the gate open a second before the sensor holds, the frame's waits.
constexpr std::int64_t kGateLeadMs = 1000;
constexpr std::uint32_t kReleaseMs = 10;
constexpr family::TurnWaits kLongExposureWaits{.firstChunkMs = 1000, .laterChunkMs = 200};
constexpr std::uint32_t kStreamStartMs = 10;

}  // namespace

CCameraS071::CCameraS071(const family::ModelTable& table, const s071::Sensor& sensor)
    : CFamilyModel(table), m_sensor(sensor) {
    // The family's construction balanced white before this class was there: fold it in.
    SetGain(m_gain, m_autoGain);
}

void CCameraS071::InitSensor() {
    m_family.WriteRows(s071::kFpgaReset);
    ApplyStoredSettings([this] { SetCMOSClk(); });
}

int CCameraS071::CountedRows() const {
    return HardwareBin3() ? m_sensor.bin3RowsPerRow * m_height : m_bin * m_height;
}

int CCameraS071::FrameLines() const {
    return CountedRows() + m_sensor.frameExtraLines;
}

bool CCameraS071::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    auto lock = m_family.LockSettings();
    if (!m_family.StoreRegion(width, height, bin, type)) return false;
    // The clock (it writes no register) before the line length is computed from it.
    SetCMOSClk();
    SetStartPos(m_startX, m_startY);
    SetOutput16Bits(m_imageType == IMAGE_16BIT);
    Cam_SetResolution();
    SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
    SetExp(m_exposureUs, m_autoExp);
    // The gain's split depends on hardware bin 3.
    SetGain(m_gain, m_autoGain);
    return true;
}

bool CCameraS071::Cam_SetResolution() {
    auto lock = m_family.LockSettings();
    const bool bin3 = HardwareBin3();
    const auto rows = static_cast<std::uint32_t>(m_family.DeliveredRows());
    const auto cols = static_cast<std::uint32_t>(m_family.DeliveredCols());
    WriteFPGAREG(kFpgaUpdate, 1);
    WriteFPGAREG(kFpgaWindow, bin3 ? m_sensor.fpgaWindowBin3 : m_sensor.fpgaWindow);
    m_family.Values().minLineLength = bin3 ? m_sensor.minLineLengthBin3 : m_sensor.minLineLength;
    m_family.WriteRows(bin3 ? m_sensor.windowBin3 : m_sensor.window);
    m_family.WriteSensorBytes(kWindowHeight,
                              rows + static_cast<std::uint32_t>(m_sensor.windowHeightExtra), 2);
    m_family.WriteFpgaBytes(kFpgaHeight, rows, 2);
    m_family.WriteFpgaBytes(kFpgaWidth, cols, 2);
    WriteFPGAREG(kFpgaUpdate, 0);
    return true;
}

bool CCameraS071::SetStartPos(int x, int y) {
    auto lock = m_family.LockSettings();
    m_family.StoreStartPos(x, y);
    const bool bin3 = HardwareBin3();
    const int column = bin3 ? x / 3 + m_sensor.startXOffsetBin3 : x + m_sensor.startXOffset;
    const int row = y + (bin3 ? m_sensor.startYOffsetBin3 : m_sensor.startYOffset);
    WriteFPGAREG(kFpgaUpdate, 1);
    m_family.WriteFpgaBytes(kFpgaStartColumn, static_cast<std::uint32_t>(column), 2);
    WriteFPGAREG(kFpgaUpdate, 0);
    const bool capturing = m_isCapturing;
    if (capturing) WriteFPGAREG(kFpgaMode, kFpgaStopped);
    m_family.WriteSensorBytes(kStartRow, static_cast<std::uint32_t>(row), 2);
    if (capturing)
        return WriteFPGAREG(kFpgaMode, m_longExposure ? kFpgaLongExposure : kFpgaStreaming);
    return true;
}

bool CCameraS071::SetGain(int gain, bool autoGain) {
    auto lock = m_family.LockSettings();
    gain = std::clamp(gain, 0, m_family.Table().gain.max);
    m_autoGain = autoGain;
    m_gain = gain;
    const int limit = HardwareBin3() ? m_sensor.analogLimitBin3 : s071::kAnalogLimit;
    const s071::GainSetting g = s071::GainRegisters(gain, m_wbRed, m_wbBlue, limit);
    WriteFPGAREG(kFpgaDigitalGain, static_cast<unsigned short>(g.digital));
    m_family.WriteSensorBytes(m_sensor.blueGain, static_cast<std::uint32_t>(g.blue), 2);
    m_family.WriteSensorBytes(m_sensor.redGain,
                              static_cast<std::uint32_t>(g.red) << m_sensor.redGainShift, 2);
    m_family.WriteSensorBytes(m_sensor.secondGreenGain, static_cast<std::uint32_t>(g.green), 2);
    m_family.WriteSensorBytes(m_sensor.greenGain, static_cast<std::uint32_t>(g.green), 2);
    return true;
}

void CCameraS071::SetRGBBalance(int red, int blue, bool autoWB) {
    auto lock = m_family.LockSettings();
    m_autoWB = autoWB;
    m_wbRed = std::clamp(red, 1, 99);
    m_wbBlue = std::clamp(blue, 1, 99);
    SetGain(m_gain, m_autoGain);
}

bool CCameraS071::SetHighSpeedMode(bool on) {
    m_highSpeedMode = on;
    return true;
}

float CCameraS071::GetSensorTemp() {
    m_sensorTemp = GetADTemp();
    return m_sensorTemp;
}

void CCameraS071::SetOutput16Bits(bool on) {
    auto lock = m_family.LockSettings();
    m_output16Bits = on;
    const s071::OutputFormat format = HardwareBin3() ? m_sensor.formatBin3 : s071::kNormalFormat;
    WriteFPGAREG(kFpgaOutputFormat, on ? format.sixteenBit : format.eightBit);
    m_family.TakeHostBandwidthScale();
}

void CCameraS071::SetCMOSClk() {
    if (m_isOpen) m_fclk = s071::kClockKHz;
}

bool CCameraS071::SetCMOSClk(int clockKHz) {
    return TakeClock([&] {
        if (!m_isOpen || clockKHz <= 0 || clockKHz > s071::kAutoExpClockBase) return false;
        m_fclk = clockKHz;
        return true;
    });
}

bool CCameraS071::SetFPSPerc(int percent, bool autoBandwidth) {
    auto lock = m_family.LockSettings();
    if (m_fclk < s071::kClockKHz) return false;
    m_family.StoreBandwidth(percent, autoBandwidth);
    const auto hmax = s071::LineLength(m_family.LineLengthInputs(), FrameLines() + 1);
    if (!hmax) return false;
    m_lineLength = static_cast<std::uint16_t>(*hmax);
    WriteFPGAREG(kFpgaUpdate, 1);
    m_family.WriteFpgaBytes(kFpgaLineLength, static_cast<std::uint32_t>(*hmax), 2);
    WriteFPGAREG(kFpgaUpdate, 0);
    SetExp(m_exposureUs, m_autoExp);
    CalcMaxFPS();
    return true;
}

void CCameraS071::CalcMaxFPS() {
    if (m_exposureUs >= kMaxRateExposureUs) return;
    const family::MaxRate rate =
        s071::MaxFrameRate(m_lineLength, m_fclk, FrameLines() + 1, m_family.DeliveredRows(),
                           m_family.DeliveredCols(), m_output16Bits);
    m_maxFps = rate.fps;
    m_maxDataRate = rate.dataRate;
}

bool CCameraS071::SetExp(std::uint64_t exposureUs, bool autoExp) {
    auto lock = m_family.LockSettings();
    const std::uint64_t exposure = m_family.StoreExposure(exposureUs, autoExp);
    if (exposure >= s071::kLongExposureUs && !m_longExposure) {
        WriteCameraRegisterByte(kModeNotice, kFpgaLongExposure);
        m_longExposure = true;
    } else if (exposure < s071::kLongExposureUs && m_longExposure) {
        WriteCameraRegisterByte(kModeNotice, kFpgaStreaming);
        m_longExposure = false;
    }
    const s071::ExposureTiming timing =
        s071::ExposureRegisters(exposure, m_lineLength, m_fclk, FrameLines());
    m_exposureRows = timing.exposureRows;
    WriteFPGAREG(kFpgaUpdate, 1);
    m_family.WriteFpgaBytes(kFpgaFrameLength, timing.vmax, 3);
    WriteFPGAREG(kFpgaUpdate, 0);
    m_family.WriteSensorBytes(kShutter, timing.shutter, 2);
    return true;
}

std::int64_t CCameraS071::GetFrameTime() {
    return s071::FrameTimeUs(FrameLines(), m_lineLength, m_fclk);
}

bool CCameraS071::StartSensorStreaming() {
    // Under the settings lock: a start position written meanwhile pauses the FPGA and sets its
    // mode again, which must not come between these writes.
    auto lock = m_family.LockSettings();
    WriteCameraRegisterByte(kMode, HardwareBin3() ? m_sensor.streamingBin3 : s071::kStreaming);
    platform::clock::Sleep(kStreamStartMs);
    return WriteFPGAREG(kFpgaMode, m_longExposure ? kFpgaLongExposure : kFpgaStreaming);
}

void CCameraS071::SensorStandby() {
    auto lock = m_family.LockSettings();
    StopSensorStreaming();
}

std::optional<family::TurnWaits> CCameraS071::LongExposurePass() {
    if (!m_longExposure) return std::nullopt;
    const std::uint64_t exposure = m_exposureUs;
    WriteFPGAREG(kFpgaGate, 1);
    family::SleepWhileCapturing(*this, kGateLeadMs);
    unsigned char mode = 0;
    ReadCameraRegisterByte(kModeReadBack, &mode);
    WriteCameraRegisterByte(kMode, static_cast<unsigned char>(mode | kExposureHold));
    // Then the exposure less a millisecond, as it stands now, in whole steps: a 2 s exposure
    // holds the sensor 1.8 s and keeps the gate open 2.81 s.
    const auto restMs = (static_cast<std::int64_t>(m_exposureUs.load()) - 1000) / 1000;
    family::SleepHostTimedExposure(*this, restMs, exposure);
    WriteCameraRegisterByte(kMode, mode);
    platform::clock::Sleep(kReleaseMs);
    WriteFPGAREG(kFpgaGate, 0);
    return kLongExposureWaits;
}
