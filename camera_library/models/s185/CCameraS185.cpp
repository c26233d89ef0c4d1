/*
 * Camera operations of the S185 design over CFpgaTimedCamera, driven by the Design the constructor
 * binds, which is the S185's own or the S224's. Every setter but ApplyClock first takes the
 * family's settings lock, then writes sensor bytes and FPGA registers. Sensor binning, high-speed
 * mode and the output depth together choose the clock, the output mode register and the ADC depth.
 * SetExp depends on the clock and line length those leave behind, because it turns the stored
 * exposure into VMAX and SHS1 from them.
 */
#include "models/s185/CCameraS185.h"

#include <algorithm>

namespace {

// Sensor registers (8 bits each; wider values least significant byte first).
enum SensorRegister : std::uint16_t {
    kAdBits = 0x3005,
    kBinningMode = 0x3006,
    kClockMode = 0x3009,
    kGain = 0x3014,
    kShutter = 0x3020,  // SHS1, 3 bytes
    kWindowHeight = 0x303A,
    kWindowWidth = 0x303E,
    kOutputMode = 0x3044,
};
enum FpgaRegister : std::uint16_t {
    kFpgaReadout = 2,
    kFpgaReadoutMode = 6,
    kFpgaOutputFormat = 10,
};
constexpr unsigned char kBinnedReadout = 0x22;
constexpr int kGainStep = 3;

}  // namespace

template <class Base>
CCameraS185<Base>::CCameraS185(const family::ModelTable& table, void*)
    : CCameraS185(table, s185::kDesign) {}

// m_design is a reference, so the design passed must outlive the camera; the kDesign tables are
// namespace constants.
template <class Base>
CCameraS185<Base>::CCameraS185(const family::ModelTable& table, const s185::Design& design)
    : CFpgaTimedCamera<Base>(table, design.rules), m_design(design) {}

template <class Base>
bool CCameraS185<Base>::SetGain(int gain, bool autoGain) {
    // Without thirds (S224) the family's own gain path is used. Otherwise the gain is clamped to
    // the table's maximum and written as gain / 3 with truncation, so 480 writes 160 and 100, like
    // 99, writes 33; the call reports true even after clamping.
    if (!m_design.gainInThirds) return this->m_family.SetGain(gain, autoGain);
    auto lock = this->m_family.LockSettings();
    gain = std::clamp(gain, 0, this->m_family.Table().gain.max);
    this->m_autoGain = autoGain;
    this->m_gain = gain;
    this->WriteCameraRegisterByte(kGain, static_cast<unsigned char>(gain / kGainStep));
    return true;
}

template <class Base>
void CCameraS185<Base>::SetOutput16Bits(bool on) {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    this->m_output16Bits = on;
    const bool binning = family.SensorBinning();
    // Sensor binning overrides high-speed mode, and 16-bit output never counts as high-speed.
    const bool highSpeed8Bit = this->m_highSpeedMode && !on && !binning;
    this->WriteCameraRegisterByte(kOutputMode,
                                  highSpeed8Bit ? m_design.outputHighSpeed : m_design.outputNormal);
    // The ADC's depth: 10 bits in high-speed 8-bit mode and in sensor binning.
    this->WriteCameraRegisterByte(kAdBits, highSpeed8Bit || binning ? 0 : 1);
    // FPGA 10 is 0 in high-speed 8-bit mode, 0x11 for 16-bit output and 1 for normal 8-bit output.
    this->WriteFPGAREG(kFpgaOutputFormat, highSpeed8Bit ? 0 : on ? 0x11 : 1);
    family.TakeHostBandwidthScale();
}

template <class Base>
bool CCameraS185<Base>::Cam_SetResolution() {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    const bool binning = family.SensorBinning();
    // The readout set-up and the binning register both follow whether the sensor bins, and the
    // window registers take sensor pixels: bin 2 and width 972 write 1944, in two bytes.
    const s185::Readout& readout = binning ? m_design.binnedReadout : m_design.normalReadout;
    this->UnderFpgaHold([&] {
        this->WriteCameraRegisterByte(kBinningMode, binning ? kBinnedReadout : 0);
        this->WriteFPGAREG(kFpgaReadout, readout.fpga2);
        this->WriteFPGAREG(kFpgaReadoutMode, readout.fpga6);
        family.WriteSensorBytes(kWindowWidth,
                                static_cast<std::uint32_t>(this->m_bin * this->m_width), 2);
        family.WriteSensorBytes(kWindowHeight,
                                static_cast<std::uint32_t>(this->m_bin * this->m_height), 2);
        this->WriteDeliveredSize();
    });
    return true;
}

template <class Base>
void CCameraS185<Base>::ApplyClock(const s185::ClockSetting& clock) {
    this->WriteCameraRegisterByte(kClockMode, clock.clockMode);
    // m_fclk is the clock that SetExp's timing reads; the clock's line-length floor goes into the
    // family values.
    this->m_family.Values().minLineLength = clock.minLineLength;
    this->m_fclk = clock.clockKHz;
}

template <class Base>
void CCameraS185<Base>::SetCMOSClk() {
    if (!this->m_isOpen) return;
    auto lock = this->m_family.LockSettings();
    // The mode test matches SetOutput16Bits: high-speed mode with 8-bit output, and ClockOfMode
    // lets sensor binning take precedence.
    ApplyClock(s185::ClockOfMode(m_design, this->m_family.SensorBinning(),
                                 this->m_highSpeedMode && !this->m_output16Bits));
}

template <class Base>
bool CCameraS185<Base>::SetCMOSClk(int clockKHz) {
    // A clock of no cycles would make every line endless.
    if (!this->m_isOpen || clockKHz <= 0) return false;
    auto lock = this->m_family.LockSettings();
    // E.g. on the S185, 9280 kHz takes the normal setting (mode 1), while 12000 kHz takes clock
    // mode 2 at the normal floor of 138.
    ApplyClock(s185::GivenClock(m_design, clockKHz, this->m_family.SensorBinning()));
    return true;
}

template <class Base>
bool CCameraS185<Base>::SetExp(std::uint64_t exposureUs, bool autoExp) {
    CFamilyOperations& family = this->m_family;
    auto lock = family.LockSettings();
    // The value StoreExposure returns, not the raw argument, drives the timing.
    const std::uint64_t exposure = family.StoreExposure(exposureUs, autoExp);
    // Out of long-exposure mode the mode's clock comes back.
    if (this->FollowLongExposure(exposure)) SetCMOSClk();
    // This runs after any clock change, since m_fclk feeds the line time.
    const family::ExposureTiming timing = s185::ExposureRegisters(
        m_design, exposure, this->m_lineLength, this->m_fclk, family.DeliveredRows());
    this->m_exposureRows = timing.exposureRows;
    return this->WriteExposure(timing.vmax, kShutter, timing.shutter);
}

// Explicit instantiations matching the header's extern declarations for the plain and cooled
// bases.
template class CCameraS185<CCameraBase>;
template class CCameraS185<CCameraCool>;
