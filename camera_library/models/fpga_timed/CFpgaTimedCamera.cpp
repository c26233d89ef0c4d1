/*
 * Gives the FPGA-timed models their shared settings paths: each setter takes the settings lock,
 * stores through the family operations, then writes sensor and FPGA registers and runs again the
 * later steps that depend on what it changed. Values wider than a byte go through WriteFpgaBytes
 * into consecutive FPGA registers, under the FPGA hold so they take effect together, and the
 * timing comes from the pure rules fed with the model's Rules.
 */
#include "models/fpga_timed/CFpgaTimedCamera.h"

#include "models/family/LongExposure.h"

namespace {

// Requests sent directly: the transport's stopped-clock flag stays as it is.
constexpr unsigned char kStartSensorClock = 0xAF;

// Sensor register 0 is told of long-exposure mode.
constexpr std::uint16_t kExposureMode = 0x0000;
constexpr unsigned char kLongExposureOn = 0xE1;
constexpr unsigned char kLongExposureOff = 0x21;

// A value wider than a byte takes consecutive registers from the one named, low byte first, as
// WriteFpgaBytes writes it: width 4-5, height 8-9, frame length 16-18, line length 19-20.
enum FpgaRegister : std::uint16_t {
    kFpgaMode = 0,
    kFpgaWidth = 4,  // 2 registers, low byte first
    kFpgaHeight = 8,
    kFpgaExposureGate = 11,
    kFpgaFrameLength = 16,  // 3 registers
    kFpgaLineLength = 19,   // 2 registers
};
// The FPGA's modes; the long-exposure form of each has these bits as well.
constexpr unsigned short kFpgaStreaming = 0x21;
constexpr unsigned short kFpgaStopped = 0x31;
constexpr unsigned short kFpgaLongExposure = 0xC0;

// After the sensor clock's start: the FPGA's streaming set-up and unity white-balance gains.
constexpr family::RegRow kFpgaSetUp[] = {
    family::FpgaRow(kFpgaMode, 0x30), family::FpgaRow(10, 1),    family::FpgaRow(1, 1),
    family::FpgaRow(12, 0x80),        family::FpgaRow(13, 0x80), family::FpgaRow(14, 0x80),
    family::FpgaRow(15, 0x80),        family::FpgaRow(1, 0),
};

}  // namespace

// Only a reference to rules is kept, so the Rules object must outlive the camera.
template <class Base>
CFpgaTimedCamera<Base>::CFpgaTimedCamera(const family::ModelTable& table,
                                         const fpga_timed::Rules& rules)
    : CFamilyModel<Base>(table), m_rules(rules) {}

template <class Base>
void CFpgaTimedCamera<Base>::InitSensor() {
    CFamilyOperations& family = this->m_family;
    // Rows before the clock starts, the direct clock command, rows after it, then the FPGA set-up;
    // only then are the stored settings written again, the exposure last so it follows the clock
    // and bandwidth left by the earlier steps.
    family.WriteRows(m_rules.beforeClockStart);
    this->SendCMD(kStartSensorClock);
    family.WriteRows(m_rules.afterClockStart);
    family.WriteRows(kFpgaSetUp);
    this->SetGamma(this->m_gamma);
    SetRGBBalance(this->m_wbRed, this->m_wbBlue, this->m_autoWB);
    this->SetBrightness(this->m_brightness);
    family.RestartAutoBandwidth(AutoBandwidthStart());
    SetCMOSClk();
    this->SetGain(this->m_gain, this->m_autoGain);
    this->SetExp(this->m_exposureUs, this->m_autoExp);
}

template <class Base>
bool CFpgaTimedCamera<Base>::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    CFamilyOperations& family = this->m_family;
    // Held over the whole sequence; the setters called below take the same lock again.
    auto lock = family.LockSettings();
    if (!family.StoreRegion(width, height, bin, type)) return false;
    this->SetStartPos(this->m_startX, this->m_startY);
    // Output depth, window and clock come before the line length, which is figured from the
    // delivered rows, columns and clock these leave.
    SetOutput16Bits(this->m_imageType == IMAGE_16BIT);
    Cam_SetResolution();
    SetCMOSClk();
    SetFPSPerc(this->m_bandwidthPerc, this->m_autoBandwidth);
    this->SetExp(this->m_exposureUs, this->m_autoExp);
    return true;
}

template <class Base>
bool CFpgaTimedCamera<Base>::SetHighSpeedMode(bool on) {
    auto lock = this->m_family.LockSettings();
    this->m_highSpeedMode = on;
    if (this->m_family.SensorBinning()) return true;
    SetOutput16Bits(this->m_output16Bits);
    SetCMOSClk();
    SetFPSPerc(this->m_bandwidthPerc, this->m_autoBandwidth);
    this->SetExp(this->m_exposureUs, this->m_autoExp);
    this->SetBrightness(this->m_brightness);
    return true;
}

template <class Base>
int CFpgaTimedCamera<Base>::AutoBandwidthStart() const {
    return this->m_isUSB3Host ? m_rules.autoBandwidthUsb3 : m_rules.autoBandwidthUsb2;
}

template <class Base>
bool CFpgaTimedCamera<Base>::SetFPSPerc(int percent, bool autoBandwidth) {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    // Returns before StoreBandwidth, so below the lowest clock neither the percent nor the
    // automatic flag is stored.
    if (this->m_fclk < m_rules.lowestClockKHz) return false;
    family.StoreBandwidth(percent, autoBandwidth, AutoBandwidthStart());
    const auto hmax = fpga_timed::LineLength(
        {this->m_bandwidthPerc, family.Values().bandwidthScale, this->m_output16Bits,
         family.DeliveredRows(), family.DeliveredCols(), this->m_fclk,
         family.Values().minLineLength},
        m_rules.extraLines);
    // With no usable line, the stored line length, the registers, the exposure and the maximum
    // rate stay as they were, though the percent is already stored.
    if (!hmax) return false;
    this->m_lineLength = static_cast<std::uint16_t>(*hmax);
    // Both bytes land in FPGA 19 and 20 under the hold, so the FPGA never runs with half a new
    // line length.
    UnderFpgaHold([&] { WriteFpgaBytes(kFpgaLineLength, static_cast<std::uint32_t>(*hmax), 2); });
    // Exposure and maximum rate are figured again only after the new line length is stored.
    this->SetExp(this->m_exposureUs, this->m_autoExp);
    CalcMaxFPS();
    return true;
}

template <class Base>
void CFpgaTimedCamera<Base>::CalcMaxFPS() {
    CFamilyOperations& family = this->m_family;
    // From the threshold on, m_maxFps and m_maxDataRate keep their earlier values.
    if (this->m_exposureUs >= m_rules.maxRateBelowUs) return;
    const family::MaxRate rate =
        fpga_timed::MaxFrameRate(this->m_lineLength, this->m_fclk, family.DeliveredRows(),
                                 family.DeliveredCols(), m_rules.extraLines);
    this->m_maxFps = rate.fps;
    this->m_maxDataRate = rate.dataRate;
}

template <class Base>
void CFpgaTimedCamera<Base>::SetRGBBalance(int red, int blue, bool autoWB) {
    // A mono sensor has no white balance to hold.
    if (!this->m_family.Table().color) return;
    auto lock = this->m_family.LockSettings();
    // The family writes the gains inside the FPGA hold, so red and blue change together.
    UnderFpgaHold([&] { this->m_family.SetRGBBalance(red, blue, autoWB); });
}

template <class Base>
bool CFpgaTimedCamera<Base>::StartSensorStreaming() {
    this->m_family.WriteRows(this->m_family.Table().sensorStart);
    // Only the FPGA mode write's result is returned and the sensor rows' result is dropped; the
    // stop below does the reverse.
    return this->WriteFPGAREG(
        kFpgaMode, this->m_longExposure ? kFpgaStreaming | kFpgaLongExposure : kFpgaStreaming);
}

template <class Base>
bool CFpgaTimedCamera<Base>::StopSensorStreaming() {
    this->WriteFPGAREG(kFpgaMode,
                       this->m_longExposure ? kFpgaStopped | kFpgaLongExposure : kFpgaStopped);
    return this->m_family.WriteRows(this->m_family.Table().sensorStandby);
}

template <class Base>
std::int64_t CFpgaTimedCamera<Base>::FrameTimeUs() {
    return fpga_timed::FrameTimeUs(this->m_bin * this->m_height, this->m_lineLength, this->m_fclk,
                                   m_rules.extraLines);
}

template <class Base>
std::optional<family::TurnWaits> CFpgaTimedCamera<Base>::LongExposurePass() {
    if (!this->m_longExposure) return std::nullopt;
    // The sensor exposes while the gate is open; closing it reads the frame out.
    return family::HostTimedExposure(
        *this, [this] { this->WriteFPGAREG(kFpgaExposureGate, 1); },
        [this] { this->WriteFPGAREG(kFpgaExposureGate, 0); });
}

template <class Base>
bool CFpgaTimedCamera<Base>::FollowLongExposure(std::uint64_t exposureUs) {
    const bool wanted = exposureUs >= m_rules.longExposureFromUs;
    if (wanted == this->m_longExposure) return false;
    this->WriteCameraRegisterByte(kExposureMode, wanted ? kLongExposureOn : kLongExposureOff);
    this->m_longExposure = wanted;
    // True only when long-exposure mode was just left, e.g. an exposure falling from above the
    // threshold to below it.
    return !wanted;
}

template <class Base>
bool CFpgaTimedCamera<Base>::WriteExposure(std::uint32_t frameLength, std::uint16_t shutterRegister,
                                           std::uint32_t shutter) {
    CFamilyOperations& family = this->m_family;
    // The FPGA hold nests inside the register hold, so the frame length and the shutter are
    // released together; the result is the register hold's.
    return family.UnderRegisterHold([&] {
        UnderFpgaHold([&] { WriteFpgaBytes(kFpgaFrameLength, frameLength, 3); });
        family.WriteSensorBytes(shutterRegister, shutter, 3);
        family.WriteRows(m_rules.afterShutter);
    });
}

template <class Base>
void CFpgaTimedCamera<Base>::WriteDeliveredSize() {
    const CFamilyOperations& family = this->m_family;
    WriteFpgaBytes(kFpgaHeight, static_cast<std::uint32_t>(family.DeliveredRows()), 2);
    WriteFpgaBytes(kFpgaWidth, static_cast<std::uint32_t>(family.DeliveredCols()), 2);
}

template <class Base>
void CFpgaTimedCamera<Base>::WriteFpgaBytes(std::uint16_t reg, std::uint32_t value, int bytes) {
    // Example: value 0x012345 in 3 bytes from register 16 writes 0x45 to 16, 0x23 to 17 and 0x01
    // to 18.
    for (int i = 0; i < bytes; ++i)
        this->WriteFPGAREG(static_cast<std::uint16_t>(reg + i),
                           static_cast<unsigned short>((value >> (8 * i)) & 0xFF));
}

template class CFpgaTimedCamera<CCameraBase>;
template class CFpgaTimedCamera<CCameraCool>;
