/*
 * Sets the S178 model's gain, output mode, readout window, clock and exposure on top of
 * CFpgaTimedCamera, which is built with s178::kRules. Each setter holds the family's settings lock
 * while it writes. Whether the sensor bins decides the output mode, the window registers, the
 * clock mode, and the clock that SetCMOSClk() records. SetExp turns the stored exposure into a
 * frame length and shutter with s178::ExposureRegisters, and WriteExposure writes them.
 */
#include "models/s178/CCameraS178.h"

#include <algorithm>

namespace {

// Sensor registers (8 bits each; wider values least significant byte first).
enum SensorRegister : std::uint16_t {
    kBinningMode = 0x300E,
    kBinningRows = 0x3010,
    kGainRange = 0x301B,
    kGain = 0x301F,     // 2 bytes
    kShutter = 0x3034,  // SHS, 3 bytes
    kClock = 0x3101,
    kWindowWidth = 0x319E,
    kWindowHeight = 0x31A2,
};
enum FpgaRegister : std::uint16_t {
    kFpgaReadout = 2,
    kFpgaReadoutMode = 6,
    kFpgaOutputFormat = 10,
};
// These two values go to kClock: the first for s178::kClockKHz, the second for
// s178::kBinnedClockKHz.
constexpr unsigned char kClockMode = 0x30;
constexpr unsigned char kBinnedClockMode = 0x32;
// The gain's ranges: up to this it is written as it is; above, the range register holds it
// and the fine gain the rest.
constexpr int kGainRangeStep = 30;

}  // namespace

template <class Base>
CCameraS178<Base>::CCameraS178(const family::ModelTable& table, void*)
    : CFpgaTimedCamera<Base>(table, s178::kRules) {}

template <class Base>
bool CCameraS178<Base>::SetGain(int gain, bool autoGain) {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    // A gain below 0 becomes 0, and one above the table's maximum becomes that maximum, before
    // anything is stored.
    gain = std::clamp(gain, 0, family.Table().gain.max);
    this->m_autoGain = autoGain;
    this->m_gain = gain;
    // Gain 45 writes range 30 and fine gain 15. Gain 30 itself stays in the lower range and is
    // written as range 0 with fine gain 30.
    const bool upper = gain > kGainRangeStep;
    // Both registers are written within one UnderRegisterHold call, so the range and the fine gain
    // go together.
    family.UnderRegisterHold([&] {
        this->WriteCameraRegisterByte(kGainRange, upper ? kGainRangeStep : 0);
        family.WriteSensorBytes(
            kGain, static_cast<std::uint32_t>(upper ? gain - kGainRangeStep : gain), 2);
    });
    return true;
}

template <class Base>
void CCameraS178<Base>::SetOutput16Bits(bool on) {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    this->m_output16Bits = on;
    const bool binning = family.SensorBinning();
    // High-speed mode applies only to 8-bit output without sensor binning. Otherwise binning
    // selects the binned mode over the normal one.
    const bool highSpeed8Bit = this->m_highSpeedMode && !on && !binning;
    const s178::OutputMode& mode = highSpeed8Bit ? s178::kHighSpeedMode
                                   : binning     ? s178::kBinnedMode
                                                 : s178::kNormalMode;
    // The chosen mode's line-length floor is stored in the family's values before its rows are
    // written.
    family.Values().minLineLength = mode.minLineLength;
    family.WriteRows(mode.rows);
    // In high-speed 8-bit mode the output format register is not written. The other two modes
    // write 0x11 for 16-bit output and 1 for 8-bit.
    if (!highSpeed8Bit) this->WriteFPGAREG(kFpgaOutputFormat, on ? 0x11 : 1);
    family.TakeHostBandwidthScale();
}

template <class Base>
bool CCameraS178<Base>::Cam_SetResolution() {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    const bool binning = family.SensorBinning();
    // The binning, readout and window writes all happen inside one UnderFpgaHold call, ending with
    // WriteDeliveredSize.
    this->UnderFpgaHold([&] {
        this->WriteCameraRegisterByte(kBinningMode, binning ? 0x23 : 0);
        this->WriteCameraRegisterByte(kBinningRows, binning ? 1 : 0);
        this->WriteFPGAREG(kFpgaReadout, 0);
        this->WriteFPGAREG(kFpgaReadoutMode, binning ? 0x0B : 0x0F);
        // The window is in sensor pixels: bin 2 with 640 x 480 delivered gives 1280 x 960.
        family.WriteSensorBytes(kWindowHeight,
                                static_cast<std::uint32_t>(this->m_bin * this->m_height), 2);
        family.WriteSensorBytes(kWindowWidth,
                                static_cast<std::uint32_t>(this->m_bin * this->m_width), 2);
        this->WriteDeliveredSize();
    });
    return true;
}

template <class Base>
void CCameraS178<Base>::SetCMOSClk() {
    // Nothing is written or recorded while the camera is not open.
    if (!this->m_isOpen) return;
    auto lock = this->m_family.LockSettings();
    const bool binning = this->m_family.SensorBinning();
    this->WriteCameraRegisterByte(kClock, binning ? kBinnedClockMode : kClockMode);
    this->m_fclk = binning ? s178::kBinnedClockKHz : s178::kClockKHz;
}

template <class Base>
bool CCameraS178<Base>::SetCMOSClk(int clockKHz) {
    // A clock of no cycles would make every line endless.
    if (!this->m_isOpen || clockKHz <= 0) return false;
    auto lock = this->m_family.LockSettings();
    // Only the two known clocks write the register. Any other positive clock is still recorded in
    // m_fclk with no register write, and SetExp then times with it.
    if (clockKHz == s178::kBinnedClockKHz) this->WriteCameraRegisterByte(kClock, kBinnedClockMode);
    if (clockKHz == s178::kClockKHz) this->WriteCameraRegisterByte(kClock, kClockMode);
    this->m_fclk = clockKHz;
    return true;
}

template <class Base>
bool CCameraS178<Base>::SetExp(std::uint64_t exposureUs, bool autoExp) {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    // Under hardware binning the timing counts s178::kHardwareBinRows more rows than bin x height.
    const int readRows =
        this->m_bin * this->m_height + (this->m_hardwareBin ? s178::kHardwareBinRows : 0);
    // The value StoreExposure returns, not the requested one, drives both FollowLongExposure and
    // the timing.
    const std::uint64_t exposure = family.StoreExposure(exposureUs, autoExp);
    this->FollowLongExposure(exposure);
    const family::ExposureTiming timing = s178::ExposureRegisters(
        exposure, this->m_lineLength, this->m_fclk, readRows, this->m_output16Bits);
    this->m_exposureRows = timing.exposureRows;
    this->WriteExposure(timing.vmax, kShutter, timing.shutter);
    // Returns true whatever the writes did.
    return true;
}

// Explicit instantiations for the plain and the cooled base.
template class CCameraS178<CCameraBase>;
template class CCameraS178<CCameraCool>;
