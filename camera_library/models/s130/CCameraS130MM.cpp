/*
 * Drives the S130 mono sensor over the early USB2 base: each setter takes the settings lock, turns
 * its value into 16-bit sensor registers through the S130 timing functions and keeps the field the
 * rest of the code reads back. Two settings are shared with the capture worker. SetExp raises
 * m_longExposure, and LongExposurePass and AfterLongExposure run that mode and end it. SetGain
 * starts the sensor's own black-level calibration, and AfterGoodFrame freezes the measured offsets
 * once enough frames have passed.
 */
#include "models/s130/CCameraS130MM.h"

#include <algorithm>
#include <climits>

#include "models/family/CCaptureWorker.h"
#include "platform/clock.h"

namespace {

using platform::clock::Sleep;
using namespace s130;

// Controller commands, sent through SendCMD, that select the 24 and 48 MHz sensor clocks.
constexpr unsigned char kSensorClock24MHz = 0xA3;
constexpr unsigned char kSensorClock48MHz = 0xA4;
// A controller that reports version 0 runs no program.
constexpr unsigned char kControllerVersion = 1;
// Below this version the controller has no 16-bit output.
constexpr unsigned char kSixteenBitVersion = 2;
// Wait between restarting the sensor in long-exposure read mode and stopping its clock.
constexpr std::int64_t kBeforeClockStopMs = 100;
// Wait per chunk, first and later alike, handed back after a long-exposure pass.
constexpr int kLongChunkWaitMs = 2000;
// Pause after the clock change before 16-bit output is switched on, and after 8-bit output is set
// during a running capture.
constexpr std::uint32_t kDepthChangePauseMs = 200;
// Given to the base with the restart and read-mode registers and the normal read mode.
constexpr std::uint32_t kRestartPauseMs = 200;

using early::Low16;

}  // namespace

// Starts with the sensor's automatic black level and zero fixed offsets, which InitSensor then
// writes.
CCameraS130::CCameraS130(const family::ModelTable& table, void*)
    : CEarlyUsb2Camera(table,
                       SensorRestart{kRestart, kReadMode, kReadModeNormal, kRestartPauseMs}) {
    m_autoBL = true;
    m_blOffsetEE = m_blOffsetOO = m_blOffsetEO = m_blOffsetOE = 0;
}

// Opens by ordinal with the Omk130MM controller image and the version its controller must report.
bool CCameraS130::OpenCamera(int openOrdinal) {
    return OpenWithControllerProgram(openOrdinal, firmware::Fx2Image::Omk130MM, kControllerVersion);
}

// The firmware version is read before InitSensor, so a controller below version 2 has 16-bit
// output cleared before SendOutputDepth writes it. The startup rows go first, and InitSensor then
// writes the stored settings over them.
bool CCameraS130::InitCamera() {
    if (!m_isOpen) return false;
    auto lock = m_family.LockSettings();
    GetFirmwareVer(&m_firmwareVersion);
    if (m_firmwareVersion < kSixteenBitVersion) m_output16Bits = false;
    m_family.WriteRows(m_family.Table().startup);
    InitSensor();
    return true;
}

// Black level goes before gain because SetGain restarts its calibration when the automatic black
// level is on. The exposure rows are computed at the stored m_fclk before SetCMOSClk sends that
// clock. The window comes last, ending with the restart write.
void CCameraS130::InitSensor() {
    SetBLOffset(m_autoBL, m_blOffsetEE, m_blOffsetOO, m_blOffsetEO, m_blOffsetOE);
    SetGain(m_gain, m_autoGain);
    SetExp(m_exposureUs, m_autoExp);
    SetGamma(m_gamma);
    SetCMOSClk(m_fclk);
    // The sensor's window and depth as the fields have them, for a camera opened again.
    SendOutputDepth(m_output16Bits);
    Cam_SetResolution();
}

// Rows and columns count binned pixels times the bin. Example: bin 2, 640 x 512 at start 0,0
// writes row start 12, column start 20, height 1023 and width 1279. The result is only that of the
// restart write.
bool CCameraS130::Cam_SetResolution() {
    if (!m_isOpen) return false;
    auto lock = m_family.LockSettings();
    WriteCameraRegister(kRowStart, Low16(m_startY + 12));
    WriteCameraRegister(kColumnStart, Low16(m_startX + 20));
    WriteCameraRegister(kWindowHeight, Low16(m_bin * m_height - 1));
    WriteCameraRegister(kWindowWidth, Low16(Cols() - 1));
    return WriteCameraRegister(kRestart, 1);
}

// A full-sensor window leaves the call doing nothing. Starts are made non-negative and even, then
// pulled back so the window fits: bin 1, width 640 and x 701 give 700, and since 700 + 640 > 1280
// it moves to 640. The dark buffer is cut again for the new place before the registers move.
bool CCameraS130::SetStartPos(int x, int y) {
    auto lock = m_family.LockSettings();
    if (m_width == kSensorWidth && m_height == kSensorHeight) return true;
    const int rows = m_bin * m_height;
    x = std::max(0, x) & ~1;
    y = std::max(0, y) & ~1;
    if (y + rows > kSensorHeight) y = kSensorHeight - rows;
    if (x + Cols() > kSensorWidth) x = kSensorWidth - Cols();
    m_startX = x;
    m_startY = y;
    if (m_darkSubtract) AdjustDarkBuff(m_darkFull, m_darkRoi);
    WriteCameraRegister(kRowStart, Low16(y + 12));
    WriteCameraRegister(kColumnStart, Low16(x + 20));
    return true;
}

// Turning 16-bit on switches to 24 MHz first, recomputes the shutter rows at that clock and pauses
// before the depth changes. Turning it off changes the depth first and sends the stored clock
// again. The lock is released before capture restarts.
void CCameraS130::SetOutput16Bits(bool on) {
    m_output16Bits = on;
    const bool capturing = m_isCapturing;
    if (capturing) StopCapture();
    {
        auto lock = m_family.LockSettings();
        if (on) {
            SendCMD(kSensorClock24MHz);
            m_fclk = 24;
            SetExp(m_exposureUs, m_autoExp);
            Sleep(kDepthChangePauseMs);
            SendOutputDepth(true);
        } else {
            SendOutputDepth(false);
            SetCMOSClk(m_fclk);
            if (capturing) Sleep(kDepthChangePauseMs);
        }
    }
    if (capturing) StartCapture(false);
}

// The gain code depends on the output depth at the time of the call, since GainCode uses 50 codes
// for 16-bit and 60 otherwise. A failed write stores gain 1, not the old value. With the automatic
// black level, the timer restarts at 0 and tracking is set, so AfterGoodFrame freezes the offsets
// after 800 ms of frames.
bool CCameraS130::SetGain(int gain, bool autoGain) {
    auto lock = m_family.LockSettings();
    m_autoGain = autoGain;
    gain = std::clamp(gain, 0, 100);
    const bool written = WriteCameraRegister(kGain, GainCode(gain, m_output16Bits));
    if (m_autoBL) {
        // The sensor calibrates its black level for the new gain; the worker freezes it later.
        WriteCameraRegister(kBlackLevelMode, kBlackLevelAuto);
        m_blTimer = 0;
        m_blTracking = true;
    }
    m_gain = written ? gain : 1;
    return written;
}

// Automatic mode writes only the mode register and leaves the stored offsets as they were. Fixed
// mode returns just the mode write's result. Each offset passes through signed char, so -3 is
// written as 0xFFFD whichever way char is signed. Tracking follows autoBL, so fixed offsets end
// any pending freeze.
bool CCameraS130::SetBLOffset(bool autoBL, char ee, char oo, char eo, char oe) {
    auto lock = m_family.LockSettings();
    m_autoBL = autoBL;
    m_blTracking = autoBL;
    if (autoBL) return WriteCameraRegister(kBlackLevelMode, kBlackLevelAuto);
    const bool result = WriteCameraRegister(kBlackLevelMode, kBlackLevelFixed);
    const auto offset = [](char c) { return OffsetRegister(static_cast<signed char>(c)); };
    WriteCameraRegister(kOffsetEE, offset(ee));
    WriteCameraRegister(kOffsetOO, offset(oo));
    WriteCameraRegister(kOffsetEO, offset(eo));
    WriteCameraRegister(kOffsetOE, offset(oe));
    m_blOffsetEE = static_cast<signed char>(ee);
    m_blOffsetOO = static_cast<signed char>(oo);
    m_blOffsetEO = static_cast<signed char>(eo);
    m_blOffsetOE = static_cast<signed char>(oe);
    return result;
}

// Takes no lock. Each register's low byte becomes the offset, so 0xFFFD reads back as -3. A failed
// read gives the stored field instead and makes the result false, and the remaining registers are
// still read.
bool CCameraS130::GetBLOffset(bool* autoBL, char* ee, char* oo, char* eo, char* oe) {
    if (autoBL != nullptr) *autoBL = m_autoBL;
    bool all = true;
    const auto read = [&](std::uint16_t reg, const std::atomic<signed char>& stored, char* out) {
        unsigned short value = 0;
        char byte = static_cast<char>(stored.load());
        if (ReadCameraRegister(reg, &value))
            byte = static_cast<char>(value & 0xFF);
        else
            all = false;
        if (out != nullptr) *out = byte;
    };
    read(kOffsetEE, m_blOffsetEE, ee);
    read(kOffsetOO, m_blOffsetOO, oo);
    read(kOffsetEO, m_blOffsetEO, eo);
    read(kOffsetOE, m_blOffsetOE, oe);
    return all;
}

// Rows come from the exposure StoreExposure returns; values beyond INT_MAX are stored as INT_MAX.
// Entering and leaving long mode use strict tests on both sides, so exactly 16383 rows or 10 s
// keep the current mode. With 1280 columns, 1 s at 24 MHz is (24,000,000 + 180) / 1524 = 15748
// rows, a short exposure. At 48 MHz it is 31496 rows, above 16383, so long mode starts.
bool CCameraS130::SetExp(std::uint64_t exposureUs, bool autoExp) {
    auto lock = m_family.LockSettings();
    const std::uint64_t exposure = m_family.StoreExposure(exposureUs, autoExp);
    const std::uint64_t rows = ExposureRows(m_fclk, exposure, Cols());
    m_exposureRows = static_cast<int>(std::min<std::uint64_t>(rows, INT_MAX));
    if (!LongExposure(rows, exposure)) {
        // The worker leaves long-exposure mode after its frame.
        if (m_longExposure) return true;
        return WriteCameraRegister(kShutterRows, Low16(rows));
    }
    // The 24 MHz command is sent only on entering long mode; the shutter register is left for
    // LongExposurePass to write.
    if (!m_longExposure) {
        SendCMD(kSensorClock24MHz);
        m_longExposure = true;
    }
    return true;
}

// The clock reaches the sensor and m_fclk before SetExp, so the shutter rows are recomputed at the
// new clock; the result is always true.
bool CCameraS130::SetHighSpeedMode(bool on) {
    auto lock = m_family.LockSettings();
    m_highSpeedMode = on;
    SendCMD(on ? kSensorClock48MHz : kSensorClock24MHz);
    m_fclk = on ? 48 : 24;
    SetExp(m_exposureUs, m_autoExp);
    return true;
}

// Only speed 1 or 2 changes the clock, as SetHighSpeedMode does; any other value is still kept in
// m_bandwidthPerc and returns false.
bool CCameraS130::SetFPSPerc(int speed, bool) {
    auto lock = m_family.LockSettings();
    m_bandwidthPerc = speed;
    if (speed != 1 && speed != 2) return false;
    SendCMD(speed == 1 ? kSensorClock24MHz : kSensorClock48MHz);
    m_fclk = speed == 1 ? 24 : 48;
    SetExp(m_exposureUs, m_autoExp);
    return true;
}

bool CCameraS130::GetFPSPerc(int* speed, bool* autoBandwidth) {
    if (speed != nullptr) *speed = m_bandwidthPerc;
    // Automatic bandwidth is always reported off.
    if (autoBandwidth != nullptr) *autoBandwidth = false;
    return true;
}

// Full sensor at 48 MHz: (1280 + 244) x (1024 + 32) / 48 = 33528 us.
std::int64_t CCameraS130::StreamFrameUs() {
    return s130::FrameTimeUs(m_bin * m_height, Cols(), m_fclk);
}

void CCameraS130::SensorStart() {
    CEarlyUsb2Camera::SensorStart();
    // The read mode follows m_longExposure and is written after the base's own start.
    WriteCameraRegister(kReadMode, m_longExposure ? kReadModeLong : kReadModeNormal);
}

// Returns nullopt outside long mode. The exposure is read once, so the clock stays stopped for the
// value the pass began with. The sensor gets the fixed long shutter, long read mode and a restart,
// then 100 ms of capture before its clock stops.
std::optional<family::TurnWaits> CCameraS130::LongExposurePass() {
    if (!m_longExposure) return std::nullopt;
    const std::uint64_t exposure = m_exposureUs;
    WriteCameraRegister(kShutterRows, kLongExposureRows);
    WriteCameraRegister(kReadMode, kReadModeLong);
    WriteCameraRegister(kRestart, 1);
    family::SleepWhileCapturing(*this, kBeforeClockStopMs);
    StopSensorCLK();
    SleepLongExposure(exposure);
    StartSensorCLK();
    // Each chunk of the long frame is waited 2000 ms, with polling after a failure turned off.
    return family::TurnWaits{.firstChunkMs = kLongChunkWaitMs,
                             .laterChunkMs = kLongChunkWaitMs,
                             .pollAfterFailure = false};
}

void CCameraS130::AfterLongExposure() {
    // Rewrites the gain and, with the automatic black level, starts its calibration again after
    // the long frame.
    SetGain(m_gain, m_autoGain);
    // Under the settings lock, so that an exposure set meanwhile either is seen here or finds
    // the mode ended.
    auto lock = m_family.LockSettings();
    const std::uint64_t exposure = m_exposureUs;
    const std::uint64_t rows = ExposureRows(m_fclk, exposure, Cols());
    // Long mode stays while the stored exposure still needs it. Otherwise the stored clock, normal
    // read mode and shutter rows are restored before the flag clears, so SetExp writes shutter
    // rows itself from then on.
    if (!LongExposureEnds(rows, exposure)) return;
    SetCMOSClk(m_fclk);
    WriteCameraRegister(kReadMode, kReadModeNormal);
    WriteCameraRegister(kShutterRows, Low16(rows));
    m_longExposure = false;
}

void CCameraS130::AfterGoodFrame(int waitMs) {
    if (!m_blTracking) return;
    // Frames add their wait times until the timer passes 800 ms: with 100 ms waits, nine frames
    // bring it to 900 and the tenth freezes the offsets.
    if (m_blTimer <= kBlackLevelCalibrationMs) {
        m_blTimer += waitMs;
        return;
    }
    bool autoBL = false;
    char ee = 0, oo = 0, eo = 0, oe = 0;
    // The measured offsets are read back and each pair takes its larger value: ee 5, oo 7, eo -2,
    // oe -4 become 7, 7, -2, -2. SetBLOffset with false writes them as fixed and stops tracking.
    GetBLOffset(&autoBL, &ee, &oo, &eo, &oe);
    const Offsets frozen =
        FrozenOffsets({static_cast<signed char>(ee), static_cast<signed char>(oo),
                       static_cast<signed char>(eo), static_cast<signed char>(oe)});
    SetBLOffset(false, frozen.ee, frozen.oo, frozen.eo, frozen.oe);
    // The next gain change calibrates again.
    m_autoBL = true;
}
