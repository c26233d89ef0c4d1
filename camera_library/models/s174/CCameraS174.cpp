#include "models/s174/CCameraS174.h"

#include <algorithm>

#include "models/family/LongExposure.h"

namespace {

// Requests sent directly: the stopped-clock flag of the transport stays as it is, so the
// worker's own writes still reach the sensor.
constexpr unsigned char kStopSensorClock = 0xAE;
constexpr unsigned char kStartSensorClock = 0xAF;

// The sensor's register map (8 bits each; wider values least significant byte first) and the
// FPGA's.
enum SensorRegister : std::uint16_t {
    kLongExposureMode = 0x213,
    kFrameLength = 0x217,  // VMAX, 2 bytes
    kLineLength = 0x21A,   // HMAX, 2 bytes
    kClockMode = 0x221,
    kLongFrame = 0x22A,
    kLongFrameRows = 0x244,  // 3 bytes
    kLongFrameEnd = 0x247,   // 3 bytes
    kShutter = 0x29A,        // SHS, 2 bytes
    kWindowWidth = 0x305,
    kWindowHeight = 0x307,
};
enum FpgaRegister : std::uint16_t {
    kFpgaReadoutX = 2,     // and 3
    kFpgaWidth = 4,        // 2 registers, low byte first
    kFpgaReadoutMode = 6,  // and 7
    kFpgaHeight = 8,       // 2 registers
    kFpgaOutputWidth = 10,
};
// A long frame's window: the rows plus this, and the frame length less this.
constexpr std::uint32_t kLongFrameRowsPast = 37;
constexpr std::uint32_t kLongFrameEndBefore = 18;

}  // namespace

template <class Base>
CCameraS174<Base>::CCameraS174(const family::ModelTable& table, void*)
    : CFamilyModel<Base>(table) {}

template <class Base>
void CCameraS174<Base>::InitSensor() {
    // The table below ends the long-exposure mode; the next SetExp enters it again if due.
    this->m_longExposure = false;
    this->m_family.WriteRows(s174::kInitialise);
    this->SetGamma(this->m_gamma);
    this->SetRGBBalance(this->m_wbRed, this->m_wbBlue, this->m_autoWB);
    this->SetBrightness(this->m_brightness);
    SetOutput16Bits(this->m_output16Bits);
    SetCMOSClk();
    this->m_family.RestartAutoBandwidth();
    SetFPSPerc(this->m_bandwidthPerc, this->m_autoBandwidth);
    this->SetGain(this->m_gain, this->m_autoGain);
    SetExp(this->m_exposureUs, this->m_autoExp);
}

template <class Base>
bool CCameraS174<Base>::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    auto lock = this->m_family.LockSettings();
    if (!this->m_family.StoreRegion(width, height, bin, type)) return false;
    this->SetStartPos(this->m_startX, this->m_startY);
    // Type 3 is stored as 16-bit output and given it, where the documented SetResolution
    // gives 16-bit output only for IMAGE_16BIT: the 8-bit frame of a region stored as 16-bit
    // would be copied out as twice its size.
    SetOutput16Bits(this->m_imageType == IMAGE_16BIT);
    Cam_SetResolution();
    SetFPSPerc(this->m_bandwidthPerc, this->m_autoBandwidth);
    SetExp(this->m_exposureUs, this->m_autoExp);
    return true;
}

template <class Base>
bool CCameraS174<Base>::Cam_SetResolution() {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    const auto rows = static_cast<std::uint32_t>(this->m_bin * this->m_height);
    const auto cols = static_cast<std::uint32_t>(this->m_bin * this->m_width);
    family.WriteSensorBytes(kFrameLength, rows + s174::kExtraLines, 2);
    family.WriteSensorBytes(kWindowHeight, rows, 2);
    family.WriteSensorBytes(kWindowWidth, cols, 2);
    this->WriteFPGAREG(kFpgaReadoutX, 0);
    this->WriteFPGAREG(kFpgaReadoutX + 1, 0);
    this->WriteFPGAREG(kFpgaReadoutMode, 11);
    this->WriteFPGAREG(kFpgaReadoutMode + 1, 0);
    this->WriteFPGAREG(kFpgaHeight, static_cast<unsigned short>(rows & 0xFF));
    this->WriteFPGAREG(kFpgaHeight + 1, static_cast<unsigned short>(rows >> 8));
    this->WriteFPGAREG(kFpgaWidth, static_cast<unsigned short>(cols & 0xFF));
    this->WriteFPGAREG(kFpgaWidth + 1, static_cast<unsigned short>(cols >> 8));
    return true;
}

template <class Base>
void CCameraS174<Base>::SetOutput16Bits(bool on) {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    this->m_output16Bits = on;
    const s174::OutputMode& mode =
        this->m_highSpeedMode && !on ? s174::kHighSpeedMode : s174::kNormalMode;
    family.Values().minLineLength = mode.minLineLength;
    family.WriteRows(mode.rows);
    this->WriteFPGAREG(kFpgaOutputWidth, on ? 1 : 0);
    family.TakeHostBandwidthScale();
}

template <class Base>
void CCameraS174<Base>::ApplyClock(int clockKHz) {
    this->WriteCameraRegisterByte(kClockMode, clockKHz == s174::kClockFastKHz ? 0 : 2);
    this->m_fclk = clockKHz;
}

template <class Base>
void CCameraS174<Base>::SetCMOSClk() {
    if (!this->m_isOpen) return;
    auto lock = this->m_family.LockSettings();
    ApplyClock(s174::ClockForExposure(this->m_exposureUs));
}

template <class Base>
bool CCameraS174<Base>::SetCMOSClk(int clockKHz) {
    // Any other clock would divide the line time by zero or by a count the sensor lacks.
    return this->TakeClock([&] {
        if (!this->m_isOpen || (clockKHz != s174::kClockFastKHz && clockKHz != s174::kClockSlowKHz))
            return false;
        ApplyClock(clockKHz);
        return true;
    });
}

template <class Base>
bool CCameraS174<Base>::SetHighSpeedMode(bool on) {
    auto lock = this->m_family.LockSettings();
    this->m_highSpeedMode = on;
    SetOutput16Bits(this->m_output16Bits);
    SetCMOSClk();
    SetFPSPerc(this->m_bandwidthPerc, this->m_autoBandwidth);
    SetExp(this->m_exposureUs, this->m_autoExp);
    this->SetBrightness(this->m_brightness);
    return true;
}

template <class Base>
bool CCameraS174<Base>::SetFPSPerc(int percent, bool autoBandwidth) {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    family.StoreBandwidth(percent, autoBandwidth);
    const auto hmax = s174::LineLength(family.LineLengthInputs());
    if (!hmax) return false;
    this->m_lineLength = static_cast<std::uint16_t>(*hmax);
    family.UnderRegisterHold(
        [&] { family.WriteSensorBytes(kLineLength, static_cast<std::uint32_t>(*hmax), 2); });
    SetExp(this->m_exposureUs, this->m_autoExp);
    CalcMaxFPS();
    return true;
}

template <class Base>
void CCameraS174<Base>::CalcMaxFPS() {
    CFamilyOperations& family = this->m_family;
    const family::MaxRate rate = s174::MaxFrameRate(this->m_lineLength, this->m_fclk,
                                                    family.DeliveredRows(), family.DeliveredCols());
    this->m_maxFps = rate.fps;
    this->m_maxDataRate = rate.dataRate;
}

template <class Base>
bool CCameraS174<Base>::SetExp(std::uint64_t exposureUs, bool autoExp) {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    const std::uint64_t exposure = family.StoreExposure(exposureUs, autoExp);
    if (exposure >= s174::kLongExposureUs && !this->m_longExposure) {
        this->WriteCameraRegisterByte(kLongExposureMode, 1);
        this->SendCMD(kStartSensorClock);
        this->m_longExposure = true;
    } else if (exposure < s174::kLongExposureUs && this->m_longExposure) {
        this->WriteCameraRegisterByte(kLongExposureMode, 0);
        this->m_longExposure = false;
    }
    const s174::ExposureTiming timing =
        s174::ExposureRegisters(exposure, this->m_lineLength, this->m_fclk, family.DeliveredRows());
    this->m_exposureRows = timing.exposureRows;
    return family.UnderRegisterHold([&] {
        family.WriteSensorBytes(kFrameLength, timing.vmax, 2);
        if (exposure >= s174::kLongFrameUs) {
            family.WriteSensorBytes(
                kLongFrameRows,
                static_cast<std::uint32_t>(this->m_bin * this->m_height) + kLongFrameRowsPast, 3);
            family.WriteSensorBytes(kLongFrameEnd, timing.vmax - kLongFrameEndBefore, 3);
            this->WriteCameraRegisterByte(kLongFrame, 1);
        } else {
            this->WriteCameraRegisterByte(kLongFrame, 0);
        }
        family.WriteSensorBytes(kShutter, timing.shutter, 2);
    });
}

template <class Base>
std::int64_t CCameraS174<Base>::FrameTimeUs() {
    return s174::FrameTimeUs(this->m_bin * this->m_height, this->m_lineLength, this->m_fclk);
}

template <class Base>
std::optional<family::TurnWaits> CCameraS174<Base>::LongExposurePass() {
    if (!this->m_longExposure) return std::nullopt;
    // The sensor exposes while its clock stands; starting it again reads the frame out.
    return family::HostTimedExposure(
        *this, [this] { this->SendCMD(kStopSensorClock); },
        [this] { this->SendCMD(kStartSensorClock); });
}

template <class Base>
void CCameraS174<Base>::AfterReconnect() {
    // The lost device was in the middle of a long exposure with its clock stopped.
    this->SendCMD(kStartSensorClock);
}

template class CCameraS174<CCameraBase>;
template class CCameraS174<CCameraCool>;
