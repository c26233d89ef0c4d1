#include "models/s136/CCameraS136MC.h"

#include <algorithm>

#include "platform/clock.h"

namespace {

using platform::clock::Sleep;

constexpr usb3::ModelTable kTable{
    "Grelva Omk136MC",
    {{{0x136A, nullptr}, {0x136C, "Grelva Omk136MC-A"}, {0x136D, "Grelva Omk136MC-B"}}},
    L"SOFTWARE\\Omk136MC",
    CCameraS136MC::kMaxWidth,
    CCameraS136MC::kMaxHeight,
    480,
    {0x3001, 0x303C, 0x3038, 0x3014, 0x300A, 14, 13},
    {2, 2, 2},
};

constexpr int kInitialMinLineLength = 4400;
constexpr int kInitialLineLength = 4400;
constexpr int kBandwidthScaleUsb3 = 256981;
constexpr int kBandwidthScaleUsb2 = 42830;
constexpr std::uint64_t kMinExposureUs = 32;
constexpr std::uint64_t kMaxExposureUs = 4000000;
constexpr int kMinBandwidth = 40;
constexpr int kMaxBandwidth = 100;
constexpr int kAutoBandwidthStart = 80;

// Sensor registers (8 bits each; wider values least significant byte first).
constexpr std::uint16_t kStandby = 0x3000;
constexpr std::uint16_t kMasterStop = 0x3002;
constexpr std::uint16_t kInitialise = 0x3003;
constexpr std::uint16_t kAdBits = 0x3005;
constexpr std::uint16_t kBinningMode = 0x3006;
constexpr std::uint16_t kReadoutMode = 0x3007;
constexpr std::uint16_t kClockMode = 0x3009;
constexpr std::uint16_t kFrameLength = 0x3018;  // VMAX, 3 bytes
constexpr std::uint16_t kLineLength = 0x301B;   // HMAX, 2 bytes
constexpr std::uint16_t kShutter = 0x3020;      // SHS1, 3 bytes
constexpr std::uint16_t kWindowHeight = 0x303A;
constexpr std::uint16_t kWindowWidth = 0x303E;
constexpr std::uint16_t kOutputMode = 0x3044;
constexpr std::uint16_t kAfterStart = 0x3049;
constexpr std::uint16_t kSlowClock = 0x305D;

// FPGA registers.
constexpr std::uint16_t kFpgaReset = 0;
constexpr std::uint16_t kFpgaOutput = 1;
constexpr std::uint16_t kFpgaReadout = 2;
constexpr std::uint16_t kFpgaWidth = 4;  // 2 registers, low byte first
constexpr std::uint16_t kFpgaReadoutMode = 6;
constexpr std::uint16_t kFpgaHeight = 8;  // 2 registers
constexpr std::uint16_t kFpgaOutputWidth = 10;
constexpr std::uint16_t kFpgaFirstGain = 12;  // 12 .. 15
constexpr std::uint16_t kFpgaUnityGain = 0x80;

}  // namespace

CCameraS136MC::CCameraS136MC(void*)
    : CUsb3FpgaCamera(kTable, kInitialMinLineLength, kBandwidthScaleUsb3) {
    m_modelName = kTable.modelName;
    m_pixelSizeUm = 2.8;
    m_isColor = true;
    m_bayerPattern = BAYER_GB;
    m_isUSB3Camera = true;
    m_supportedBins[0] = 1;
    m_supportedBins[1] = 2;
    m_supportedBins[2] = 0;
    m_supportsRaw8 = m_supportsRgb24 = m_supportsY8 = m_supportsRaw16 = true;
    m_hasGain = m_hasExposure = m_hasGamma = m_hasBrightness = m_hasBandwidth = true;
    m_hasWbRed = m_hasWbBlue = m_hasTemperature = m_hasHighSpeedMode = true;
    m_hasAutoBandwidth = true;
    m_hasOverclock = m_hasHardwareBin = false;
    m_gainDefault = 200, m_gainMax = 480, m_gainMin = 0;
    m_expDefault = 10000, m_expMax = 4000000, m_expMin = 32;
    m_gammaDefault = 50, m_gammaMax = 100, m_gammaMin = 1;
    m_wbRedDefault = 52, m_wbBlueDefault = 95, m_wbMax = 99, m_wbMin = 1;
    m_brightnessDefault = 1, m_brightnessMax = 240, m_brightnessMin = 0;
    m_bandwidthMin = kMinBandwidth, m_bandwidthMax = kMaxBandwidth;
    m_fpsMin = 40, m_fpsMax = 100, m_maxExposureUs = 4000000;
    m_exposureUs = 10000;
    m_gain = 200;
    m_gamma = 50;
    m_brightness = 1;
    m_wbRed = 52;
    m_wbBlue = 95;
    m_bandwidthPerc = 80;
    m_bandwidthUSB3 = 80;
    m_autoBandwidth = true;
    m_fclk = s136::kClockLowKHz;
    m_lineLength = kInitialLineLength;
    m_hardwareBin = false;
    m_droppedFrames = 0;
    m_isOpen = false;
    m_autoMaxGain = 240;
    m_autoMaxExpSec = std::min(m_autoMaxExpSec.load(), 4);

    LoadSetting(kTable.settingsKey);
    // A stored clock the timing cannot divide by would stall every formula.
    if (!s136::UsableClock(m_fclk)) m_fclk = s136::kClockLowKHz;
    SetRGBBalance(m_wbRed, m_wbBlue, m_autoWB);
    m_family.SetControlList({Duvix_GAIN, Duvix_EXPOSURE, Duvix_GAMMA, Duvix_WB_R, Duvix_WB_B,
                             Duvix_BRIGHTNESS, Duvix_BANDWIDTH, Duvix_TEMPERATURE, Duvix_FLIP,
                             Duvix_AUTOEXPMAXGAIN, Duvix_AUTOEXPMAXEXP, Duvix_AUTOEXPMAXBRIGHTNESS,
                             Duvix_HIGHSPEEDMODE});
}

CCameraS136MC::~CCameraS136MC() {
    m_family.EndCapture();
}

bool CCameraS136MC::InitCamera() {
    if (!m_isOpen) return false;
    auto lock = m_family.LockSettings();
    m_isUSB3Host = IsUSB3Host();
    if (m_isUSB3Host) m_bandwidthPerc = m_bandwidthUSB3.load();
    m_hpcEnabled = true;
    if (!LoadHPCTable()) m_hpcEnabled = false;
    GetFirmwareVer(&m_firmwareVersion);
    GetFPGAVer(&m_fpgaVersion, m_fpgaSubVersion);

    WriteSONYREG(kInitialise, 1);
    Sleep(20);
    WriteSONYREG(kOutputMode, 0x61);
    WriteSONYREG(kAdBits, 1);
    WriteFPGAREG(kFpgaReset, 0);
    Sleep(20);
    WriteFPGAREG(kFpgaOutput, 1);
    WriteFPGAREG(kFpgaOutputWidth, 1);
    for (std::uint16_t reg = kFpgaFirstGain; reg < kFpgaFirstGain + 4; ++reg)
        WriteFPGAREG(reg, kFpgaUnityGain);
    WriteSONYREG(kReadoutMode, 0x40);

    SetGamma(m_gamma);
    SetRGBBalance(m_wbRed, m_wbBlue, m_autoWB);
    SetBrightness(m_brightness);
    if (m_autoBandwidth) m_bandwidthPerc = kAutoBandwidthStart;
    SetCMOSClk();
    SetGain(m_gain, m_autoGain);
    SetExp(m_exposureUs, m_autoExp);
    return true;
}

bool CCameraS136MC::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    if (width < 4 || height < 2 || bin < 1) return false;
    if (std::int64_t{width} * bin > kMaxWidth || std::int64_t{height} * bin > kMaxHeight)
        return false;
    if (type != IMAGE_8BIT && type != IMAGE_RGB24 && type != IMAGE_16BIT) return false;
    if (height % 2 != 0 || width % 4 != 0) return false;
    auto lock = m_family.LockSettings();
    // The marks that GetImage repairs take pixels from two rows away.
    if ((m_hardwareBin ? height : bin * height) < 3) return false;
    m_bin = bin;
    m_height = height;
    m_width = width;
    m_imageType = type;
    m_startX = (kMaxWidth - width * bin) / 2;
    m_startY = (kMaxHeight - height * bin) / 2;
    SetStartPos(m_startX, m_startY);
    SetOutput16Bits(type == IMAGE_16BIT);
    Cam_SetResolution();
    SetCMOSClk();
    SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
    SetExp(m_exposureUs, m_autoExp);
    return true;
}

bool CCameraS136MC::Cam_SetResolution() {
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

bool CCameraS136MC::SetHighSpeedMode(bool on) {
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

void CCameraS136MC::SetOutput16Bits(bool on) {
    auto lock = m_family.LockSettings();
    m_output16Bits = on;
    const bool binning = m_family.SensorBinning();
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
    m_family.Values().bandwidthScale = m_isUSB3Host ? kBandwidthScaleUsb3 : kBandwidthScaleUsb2;
}

void CCameraS136MC::ApplyClock(const s136::ClockSetting& clock) {
    if (clock.clockMode) WriteSONYREG(kClockMode, *clock.clockMode);
    if (clock.slowClockMode) WriteSONYREG(kSlowClock, *clock.slowClockMode);
    if (m_fclk == s136::kClockSlowKHz && clock.clockKHz != s136::kClockSlowKHz)
        WriteSONYREG(kSlowClock, s136::kSlowClockOff);
    m_family.Values().minLineLength = clock.minLineLength;
    m_fclk = clock.clockKHz;
}

void CCameraS136MC::SetCMOSClk() {
    if (!m_isOpen) return;
    auto lock = m_family.LockSettings();
    ApplyClock(s136::ClockOfMode(m_family.SensorBinning(), m_highSpeedMode && !m_output16Bits));
}

bool CCameraS136MC::SetCMOSClk(int clockKHz) {
    if (!m_isOpen || !s136::UsableClock(clockKHz)) return false;
    auto lock = m_family.LockSettings();
    ApplyClock(s136::GivenClock(clockKHz, m_family.SensorBinning()));
    return true;
}

bool CCameraS136MC::SetFPSPerc(int percent, bool autoBandwidth) {
    auto lock = m_family.LockSettings();
    if (m_fclk < s136::kClockLowKHz) return false;
    percent = std::clamp(percent, kMinBandwidth, kMaxBandwidth);
    m_bandwidthPerc = autoBandwidth && !m_autoBandwidth ? kAutoBandwidthStart : percent;
    m_autoBandwidth = autoBandwidth;
    const auto hmax =
        s136::LineLength({m_bandwidthPerc, m_family.Values().bandwidthScale, m_output16Bits,
                          m_family.DeliveredRows(), m_family.DeliveredCols(), m_fclk,
                          m_family.Values().minLineLength});
    if (!hmax) return false;
    m_lineLength = static_cast<std::uint16_t>(*hmax);
    m_family.UnderRegisterHold(
        [&] { m_family.WriteSensorBytes(kLineLength, static_cast<std::uint32_t>(*hmax), 2); });
    CalcMaxFPS();
    return true;
}

void CCameraS136MC::CalcMaxFPS() {
    if (m_exposureUs >= s136::kLongExposureUs) return;
    const s136::MaxRate rate = s136::MaxFrameRate(m_lineLength, m_fclk, m_family.DeliveredRows(),
                                                  m_family.DeliveredCols());
    m_maxFps = rate.fps;
    m_maxDataRate = rate.dataRate;
}

bool CCameraS136MC::SetExp(std::uint64_t exposureUs, bool autoExp) {
    auto lock = m_family.LockSettings();
    m_autoExp = autoExp;
    m_exposureUs = std::clamp(exposureUs, kMinExposureUs, kMaxExposureUs);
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
    const s136::ExposureTiming timing = s136::ExposureRegisters(
        m_exposureUs, m_lineLength, m_fclk, m_family.DeliveredRows(), m_highSpeedMode);
    m_exposureRows = timing.exposureRows;
    return m_family.UnderRegisterHold([&] {
        m_family.WriteSensorBytes(kFrameLength, timing.vmax, 3);
        m_family.WriteSensorBytes(kShutter, timing.shs1, 3);
    });
}

bool CCameraS136MC::StartSensorStreaming() {
    WriteSONYREG(kStandby, 0);
    Sleep(10);
    WriteSONYREG(kMasterStop, 0);
    Sleep(50);
    return WriteSONYREG(kAfterStart, 10);
}

bool CCameraS136MC::StopSensorStreaming() {
    WriteSONYREG(kStandby, 1);
    return WriteSONYREG(kMasterStop, 1);
}

void CCameraS136MC::SensorStandby() {
    StopSensorStreaming();
}

void CCameraS136MC::SensorStart() {
    StartSensorStreaming();
}

std::int64_t CCameraS136MC::FrameTimeUs() {
    return s136::FrameTimeUs(m_bin * m_height, m_lineLength, m_fclk);
}

std::int64_t CCameraS136MC::FrameBytes() {
    const std::int64_t pixels = std::int64_t{m_family.DeliveredRows()} * m_family.DeliveredCols();
    return (m_output16Bits ? 2 : 1) * pixels;
}
