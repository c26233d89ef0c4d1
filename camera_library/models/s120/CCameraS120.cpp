/*
 * Controls these cameras on USB2 or USB3 through sensor registers at the S034 addresses and a few
 * controller requests. Each setter takes the family settings lock, stores its value through
 * m_family and writes the registers it affects. InitSensor replays stored settings with gain and
 * exposure last, since both depend on clock and line length. Exposures from s120::kSlowClockFromUs
 * run on the slow clock, shorter ones on the window clock (USB2) or the overclock (USB3). Rows
 * that overflow the register, or an exposure above s120::kLongestShortExposureUs, set
 * long-exposure mode. LongExposurePass then stops the sensor clock for the exposure, and
 * AfterLongExposure ends the mode.
 */
#include "models/s120/CCameraS120.h"

#include <algorithm>

#include "models/family/CCaptureWorker.h"
#include "models/family/ControllerProgram.h"
#include "models/s034/S034Registers.h"
#include "platform/clock.h"

namespace {

using platform::clock::Sleep;

// Requests of these cameras beyond the transport's.
constexpr unsigned char kInputClock24MHz = 0xA3;
// The USB2 controller's input-clock requests: InitCamera and FastClock send the 48 MHz one,
// SlowClock the 24 MHz one.
constexpr unsigned char kInputClock48MHz = 0xA4;
constexpr unsigned char kOutput8Bit = 0xAB;
constexpr unsigned char kOutput16Bit = 0xAC;

// The sensor's registers, at the S034 sensor's addresses.
using enum s034::Register;
constexpr std::uint16_t kStreamOff = 0x10D8;
constexpr std::uint16_t kStreamOn = 0x10DC;
constexpr std::uint16_t kStreamClockChange = 0x10DA;
// ORed into the analog gain register's current value for the slow clock; FastClock clears the top
// four bits and ORs kPllOn back in.
constexpr std::uint16_t kPllBypass = 0x5300;
constexpr std::uint16_t kPllOn = 0x1000;
constexpr std::uint16_t kDataFormatSetUp = 0x9210;

// The USB3 pair's dividers for a clock above 32 MHz: 24 MHz / 6 x clock / 4.
constexpr std::uint16_t kUsb3VtSystem = 1, kUsb3VtPixel = 4, kUsb3PreDivider = 6;
// At or below this clock the USB3 dividers are left as they stand.
constexpr int kUsb3DividedFromMHz = 32;

// The USB2 controller needs this program version.
constexpr unsigned char kControllerVersion = 3;

// USB2's fixed scale for LineLength; on USB3, CalcMaxFPS supplies the scale through the family
// values.
constexpr int kUsb2BandwidthScale = 42;
// The percent auto bandwidth starts from: 100 on a USB3 host port, 86 on a USB2 port.
constexpr int kUsb3HostBandwidth = 100;
constexpr int kUsb2HostBandwidth = 86;
constexpr int kMaxOverclockPerc = 30;
// Bad frames lengthen the line by this much, for the time the host needs.
constexpr int kUsb2LineNudge = 30;
constexpr int kUsb3LineNudge = 100;

constexpr std::uint32_t kSlowClockPauseMs = 200;
constexpr std::uint32_t kDividerPauseMs = 10;
constexpr std::uint32_t kRestartPauseMs = 200;
constexpr std::uint32_t kSilenceRestartPauseMs = 10;
// Pause before LongExposurePass stops the sensor clock. Exposures above the whole-second mark
// sleep in 500 ms steps.
constexpr std::int64_t kBeforeClockStopMs = 200;
constexpr std::int64_t kLongSleepStepMs = 500;
constexpr std::int64_t kLongSleepWholeMs = 1000;
constexpr int kLongLaterChunkMs = 500;

// The registers take 16 bits and higher bits are dropped, e.g. 70000 becomes 4464.
std::uint16_t Low16(std::uint64_t value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

}  // namespace

// m_usb3 is fixed from the table and selects every transport branch below.
CCameraS120::CCameraS120(const family::ModelTable& table, void*)
    : CFamilyModel(table), m_usb3(table.usb3Camera) {
    // A stored hardware-binning setting does not apply: the sensor bins nothing itself.
    m_hardwareBin = false;
}

// An open camera returns at once. USB3 needs nothing more, while USB2 makes sure its controller
// runs program version 3, the colour or mono image chosen by the table's colour flag.
bool CCameraS120::OpenCamera(int openOrdinal) {
    if (m_isOpen) return true;
    if (!m_family.OpenCamera(openOrdinal)) return false;
    if (m_usb3) return true;
    return family::EnsureControllerProgram(
        *this, m_family,
        m_family.Table().color ? firmware::Fx2Image::Omk120MC : firmware::Fx2Image::Omk120MM,
        kControllerVersion);
}

// On USB2 the controller is set to 48 MHz input and 8-bit output, and m_fclk is set to match.
// Streaming stops before the start-up table is written, and InitSensor then replays the stored
// settings over it.
bool CCameraS120::InitCamera() {
    if (!m_isOpen) return false;
    auto lock = m_family.LockSettings();
    if (m_usb3) {
        m_family.InitHostAndVersions(false);
    } else {
        SendCMD(kInputClock48MHz);
        m_fclk = 48;
        SendCMD(kOutput8Bit);
    }
    StopUSBStreaming();
    m_family.WriteRows(m_family.Table().startup);
    InitSensor();
    return true;
}

// Gain follows the clock setup because its analog base depends on m_fclk, and exposure comes last
// because its rows depend on clock and line length. The final SetFPSPerc writes the percent that
// auto bandwidth may have just reset.
void CCameraS120::InitSensor() {
    // The table ends a long exposure; the next SetExp starts one again if due.
    m_longExposure = false;
    GetSensorTemp();
    SetGamma(m_gamma);
    SetRGBBalance(m_wbRed, m_wbBlue, m_autoWB);
    SetBrightness(m_brightness);
    if (m_usb3) {
        if (m_exposureUs < s120::kSlowClockFromUs) {
            SetOverCLKPerc(m_overclockPerc);
            SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
        }
        if (m_autoBandwidth)
            m_bandwidthPerc = m_isUSB3Host ? kUsb3HostBandwidth : kUsb2HostBandwidth;
    } else {
        m_family.RestartAutoBandwidth();
        SetCMOSClk();
    }
    SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
    SetGain(m_gain, m_autoGain);
    SetExp(m_exposureUs, m_autoExp);
}

bool CCameraS120::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    {
        auto lock = m_family.LockSettings();
        // A region StoreRegion rejects leaves everything unchanged. SetStartPos then re-clamps the
        // stored start for the new size.
        if (!m_family.StoreRegion(width, height, bin, type)) return false;
        SetStartPos(m_startX, m_startY);
    }
    // Not under the settings lock: a running capture stops and starts around the depth.
    SetOutput16Bits(m_imageType == IMAGE_16BIT);
    auto lock = m_family.LockSettings();
    // USB3 sizes its transfers to the delivered frame; USB2 picks a window clock, which depends on
    // width and depth.
    if (m_usb3)
        SetTransferCount(m_family.DeliveredFrameBytes());
    else
        SetCMOSClk();
    SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
    // Frame length in sensor rows: delivered rows times bin, plus s120::kExtraRows.
    WriteCameraRegister(kFrameLength, Low16(m_bin * m_height + s120::kExtraRows));
    return true;
}

void CCameraS120::SetOutput16Bits(bool on) {
    m_output16Bits = on;
    const bool capturing = m_isCapturing;
    // A capture in progress is stopped and restarted around the depth request.
    if (capturing) StopCapture();
    SendCMD(on ? kOutput16Bit : kOutput8Bit);
    // The USB3 controller starts its frames afresh; before the capture begins its transfers.
    if (m_usb3 && m_isOpen) ResetEndPoint(0);
    if (capturing) StartCapture(false);
}

bool CCameraS120::Cam_SetResolution() {
    auto lock = m_family.LockSettings();
    const int rows = m_bin * m_height;
    const int cols = m_bin * m_width;
    // Example: 960 rows from y 0 run from start row 2 (SetStartPos) to end row 961 inclusive, so
    // exactly 960 rows.
    WriteCameraRegister(kResolutionSetUp, 0);
    WriteCameraRegister(kFrameLength, Low16(rows + s120::kExtraRows));
    WriteCameraRegister(kWindowEndRow, Low16(rows + m_startY + 1));
    WriteCameraRegister(kWindowEndColumn, Low16(cols + m_startX - 1));
    WriteCameraRegister(kDataFormat, kDataFormatSetUp);
    if (!m_usb3) SetCMOSClk();
    return true;
}

bool CCameraS120::SetStartPos(int x, int y) {
    auto lock = m_family.LockSettings();
    const int rows = m_bin * m_height;
    const int cols = m_bin * m_width;
    // Negative starts become 0 and odd ones round down to even, e.g. 101 becomes 100. The window
    // is then pulled back to fit inside the sensor.
    x = std::max(0, x) & ~1;
    y = std::max(0, y) & ~1;
    if (rows + y > s120::kSensorHeight) y = s120::kSensorHeight - rows;
    if (cols + x > s120::kSensorWidth) x = s120::kSensorWidth - cols;
    m_startX = x;
    m_startY = y;
    // The dark frame and, on USB3, the hot-pixel map are cut again to the new window.
    if (m_darkSubtract) AdjustDarkBuff(m_darkFull, m_darkRoi);
    if (m_usb3 && m_hpcEnabled) AdjustHPCTable(m_hpcMapFull, m_hpcMapRoi);
    // The window moves between frames.
    const bool capturing = m_isCapturing;
    if (capturing) WriteCameraRegister(kStreamControl, kStreamOff);
    WriteCameraRegister(kWindowStartRow, Low16(y + 2));
    WriteCameraRegister(kWindowStartColumn, Low16(x));
    WriteCameraRegister(kWindowEndRow, Low16(rows + y + 1));
    WriteCameraRegister(kWindowEndColumn, Low16(cols + x - 1));
    if (capturing) WriteCameraRegister(kStreamControl, kStreamOn);
    return true;
}

bool CCameraS120::SetGain(int gain, bool autoGain) {
    auto lock = m_family.LockSettings();
    gain = std::clamp(gain, 0, m_family.Table().gain.max);
    m_autoGain = autoGain;
    m_gain = gain;
    // GainOf splits the gain into an analog step, added to the clock's base, and a digital factor
    // k.
    const s120::GainSteps steps = s120::GainOf(gain, m_isColor);
    WriteCameraRegister(
        kAnalogGain, static_cast<std::uint16_t>(s120::AnalogGainBase(m_fclk) + steps.analogStep));
    // Mono writes one global gain. Colour writes k to both greens and a white-balance-scaled k to
    // red and blue; the result is that of the last write.
    if (!m_isColor) return WriteCameraRegister(kGlobalGain, Low16(steps.k));
    WriteCameraRegister(kGreenRedGain, Low16(steps.k));
    WriteCameraRegister(kGreenBlueGain, Low16(steps.k));
    WriteCameraRegister(kRedGain, Low16(s120::ChannelGain(steps.k, m_wbRed)));
    return WriteCameraRegister(kBlueGain, Low16(s120::ChannelGain(steps.k, m_wbBlue)));
}

void CCameraS120::SetRGBBalance(int red, int blue, bool autoWB) {
    // Mono cameras return without storing the balance.
    if (!m_isColor) return;
    auto lock = m_family.LockSettings();
    const family::WhiteBalanceLimits& limits = m_family.Table().whiteBalance;
    m_autoWB = autoWB;
    red = std::clamp(red, limits.min, limits.max);
    blue = std::clamp(blue, limits.min, limits.max);
    m_wbRed = red;
    m_wbBlue = blue;
    // A stored gain outside the range takes the gain of its end.
    const int k = s120::GainOf(m_gain, true).k;
    WriteCameraRegister(kRedGain, Low16(s120::ChannelGain(k, red)));
    WriteCameraRegister(kBlueGain, Low16(s120::ChannelGain(k, blue)));
}

bool CCameraS120::SetBrightness(int value) {
    auto lock = m_family.LockSettings();
    m_brightness = value;
    // Example: brightness 10 writes 160.
    return WriteCameraRegister(kBlackLevel, Low16(static_cast<std::uint64_t>(value) * 16));
}

bool CCameraS120::SetHighSpeedMode(bool on) {
    auto lock = m_family.LockSettings();
    // Refused while the exposure keeps the slow clock. Otherwise the flag selects the pre-divider
    // and the resulting clock, so the window clock is applied again.
    if (m_exposureUs >= s120::kSlowClockFromUs) return false;
    m_highSpeedMode = on;
    SetCMOSClk();
    return true;
}

void CCameraS120::SetCMOSClk() {
    auto lock = m_family.LockSettings();
    // Slow-clock exposures keep their clock. USB3 applies overclock and then bandwidth. USB2
    // derives the clock from sensor columns and depth.
    if (m_exposureUs >= s120::kSlowClockFromUs) return;
    if (m_usb3) {
        SetOverCLKPerc(m_overclockPerc);
        SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
        return;
    }
    ApplyClock(s120::Usb2WindowClock(m_bin * m_width, m_output16Bits));
    // Bandwidth and exposure rows are rewritten because both are counted in lines at the clock
    // just set.
    SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
    SetExp(m_exposureUs, m_autoExp);
}

bool CCameraS120::SetCMOSClk(int clockMHz) {
    return TakeClock([&] { return ApplyClock(clockMHz); });
}

bool CCameraS120::ApplyClock(int clockMHz) {
    if (!m_isOpen) return false;
    auto lock = m_family.LockSettings();
    if (clockMHz == s120::kSlowClockMHz)
        SlowClock();
    else
        FastClock(clockMHz);
    return true;
}

void CCameraS120::SlowClock() {
    unsigned short analogGain = 0;
    // Read first so the bypass bits are ORed into the current value. The stream is off for the
    // change, with a 200 ms pause.
    ReadCameraRegister(kAnalogGain, &analogGain);
    WriteCameraRegister(kStreamControl, kStreamOff);
    Sleep(kSlowClockPauseMs);
    WriteCameraRegister(kAnalogGain, static_cast<std::uint16_t>(analogGain | kPllBypass));
    WriteCameraRegister(kStreamControl, kStreamOn);
    if (!m_usb3) SendCMD(kInputClock24MHz);
    m_fclk = s120::kSlowClockMHz;
}

void CCameraS120::FastClock(int clockMHz) {
    // Leaving the slow clock: USB2 input returns to 48 MHz and the PLL is switched back on.
    if (m_fclk == s120::kSlowClockMHz) {
        if (!m_usb3) SendCMD(kInputClock48MHz);
        unsigned short analogGain = 0;
        ReadCameraRegister(kAnalogGain, &analogGain);
        WriteCameraRegister(kAnalogGain,
                            static_cast<std::uint16_t>((analogGain & 0x0FFF) | kPllOn));
    }
    // Exposure rows for the new clock go in before the clock-change state, and ClockChangeSleep
    // then waits them out.
    WriteCameraRegister(kExposureRows,
                        Low16(s120::ExposureRows(clockMHz, m_exposureUs, m_lineLength)));
    WriteCameraRegister(kStreamControl, kStreamClockChange);
    ClockChangeSleep(LongExposureRows());
    if (m_usb3) {
        if (clockMHz > kUsb3DividedFromMHz) {
            WriteCameraRegister(kVtSystemDivider, kUsb3VtSystem);
            WriteCameraRegister(kVtPixelDivider, kUsb3VtPixel);
            WriteCameraRegister(kPreDivider, kUsb3PreDivider);
            WriteCameraRegister(kMultiplier, Low16(clockMHz));
            Sleep(kDividerPauseMs);
        }
    } else {
        // When Usb2Dividers has no entry for the clock, the dividers stay as they are, but the
        // pause still follows.
        if (const auto dividers = s120::Usb2Dividers(clockMHz)) {
            WriteCameraRegister(kVtSystemDivider, dividers->vtSys);
            WriteCameraRegister(kVtPixelDivider, dividers->vtPix);
            WriteCameraRegister(kPreDivider,
                                m_highSpeedMode ? dividers->preHighSpeed : dividers->preNormal);
            WriteCameraRegister(kMultiplier, dividers->multiplier);
        }
        Sleep(kDividerPauseMs);
    }
    WriteCameraRegister(kStreamControl, kStreamOn);
    // USB2 records the clock Usb2ClockOf derives from the request and the high-speed flag; USB3
    // records the request itself.
    m_fclk = m_usb3 ? clockMHz : s120::Usb2ClockOf(clockMHz, m_highSpeedMode);
}

void CCameraS120::ClockChangeSleep(int registerRows) {
    // Two exposures pass before the new clock is taken; in long-exposure mode the register's.
    if (m_longExposure)
        Sleep(static_cast<std::uint32_t>(
            s120::SensorExposureMs(m_lineLength, registerRows, s120::kSlowClockMHz)));
    else
        Sleep(static_cast<std::uint32_t>(std::min<std::uint64_t>(m_exposureUs / 500, UINT32_MAX)));
}

bool CCameraS120::SetFPSPerc(int percent, bool autoBandwidth) {
    auto lock = m_family.LockSettings();
    // Only an off-to-on switch resets the USB3 percent to the host port's default.
    const bool switchingOn = autoBandwidth && !m_autoBandwidth;
    m_family.StoreBandwidth(percent, autoBandwidth);
    if (switchingOn && m_usb3)
        m_bandwidthPerc = m_isUSB3Host ? kUsb3HostBandwidth : kUsb2HostBandwidth;
    int scale = kUsb2BandwidthScale;
    if (m_usb3) {
        // CalcMaxFPS updates the family scale first, so LineLength uses the current one.
        CalcMaxFPS();
        scale = m_family.Values().bandwidthScale;
    }
    const std::optional<int> lineLength = s120::LineLength(
        {m_bandwidthPerc, scale, m_output16Bits, m_bin * m_height, m_bin * m_width, m_fclk});
    // Exposures above 100 ms keep their line: the share is stored for later.
    if (m_exposureUs > s120::kSlowClockFromUs || !lineLength) return false;
    m_lineLength = static_cast<std::uint16_t>(*lineLength);
    WriteCameraRegister(kLineLength, Low16(*lineLength));
    // Rows are counted in lines, so a new line length needs them again, clamped to 1 ..
    // s120::kMaxExposureRows.
    const std::uint64_t rows = std::clamp<std::uint64_t>(
        s120::ExposureRows(m_fclk, m_exposureUs, *lineLength), 1, s120::kMaxExposureRows);
    m_exposureRows = static_cast<int>(rows);
    WriteCameraRegister(kExposureRows, Low16(rows));
    return true;
}

void CCameraS120::CalcMaxFPS() {
    if (m_exposureUs >= s120::kSlowClockFromUs) return;
    // The pixel count is computed in 64 bits, since width x height x bin x bin starts from an
    // int64.
    const s120::MaxRate rate = s120::MaxFrameRate(m_fclk, m_bin * m_height,
                                                  std::int64_t{m_width} * m_height * m_bin * m_bin,
                                                  m_output16Bits, m_isUSB3Host);
    m_maxFps = static_cast<float>(rate.fps);
    m_maxDataRate = rate.dataRate;
    m_family.Values().bandwidthScale = rate.bandwidthScale;
}

bool CCameraS120::SetOverCLKPerc(int percent) {
    if (!m_usb3) return false;
    auto lock = m_family.LockSettings();
    if (m_exposureUs >= s120::kSlowClockFromUs) return false;
    // Clamped to 0 .. 30. The clock is applied and the rate recalculated before the percent is
    // stored.
    percent = std::clamp(percent, 0, kMaxOverclockPerc);
    ApplyClock(s120::OverclockMHz(percent, m_highSpeedMode));
    CalcMaxFPS();
    m_overclockPerc = percent;
    return true;
}

bool CCameraS120::SetExp(std::uint64_t exposureUs, bool autoExp) {
    auto lock = m_family.LockSettings();
    // StoreExposure returns the value it kept, which the branches below use.
    const std::uint64_t exposure = m_family.StoreExposure(exposureUs, autoExp);
    // The worker ends the mode after its frame, and takes the new exposure then.
    if (m_longExposure) return true;
    if (exposure >= s120::kSlowClockFromUs) {
        if (m_fclk != s120::kSlowClockMHz) ApplyClock(s120::kSlowClockMHz);
    } else if (m_fclk == s120::kSlowClockMHz && m_isOpen) {
        // Only while open: closed, the window's clock cannot be set and this would come back
        // here from its own SetExp without end.
        SetCMOSClk();
    }
    return WriteExposure();
}

void CCameraS120::RewriteExposure() {
    // The worker ends the mode after its frame, and takes the exposure then.
    if (!m_longExposure) WriteExposure();
}

bool CCameraS120::WriteExposure() {
    const std::uint64_t exposure = m_exposureUs;
    // Masked to 32 bits and at least 1. m_exposureRows is capped at INT32_MAX.
    const std::uint64_t rows =
        std::max<std::uint64_t>(s120::ExposureRows(m_fclk, exposure, m_lineLength) & 0xFFFFFFFF, 1);
    m_exposureRows = static_cast<int>(std::min<std::uint64_t>(rows, INT32_MAX));
    // Anything else writes the long-exposure rows and sets the mode; true is returned whatever
    // that write did.
    if (rows <= s120::kMaxExposureRows && exposure <= s120::kLongestShortExposureUs)
        return WriteCameraRegister(kExposureRows, Low16(rows));
    WriteCameraRegister(kExposureRows, Low16(LongExposureRows()));
    m_longExposure = true;
    return true;
}

float CCameraS120::GetSensorTemp() {
    // A failed read leaves 0: the calibration is read again next time.
    unsigned short value = 0;
    // Each calibration value is read once and retried while it is still 0.
    if (m_tempCalib70 == 0 && ReadCameraRegister(kTemperatureAt70, &value)) m_tempCalib70 = value;
    value = 0;
    if (m_tempCalib55 == 0 && ReadCameraRegister(kTemperatureAt55, &value)) m_tempCalib55 = value;
    unsigned short reading = 0;
    ReadCameraRegister(kTemperature, &reading);
    // A zero reading reports the cached temperature instead.
    if (reading == 0) {
        m_sensorTemp = m_tempCache.load();
        return m_sensorTemp;
    }
    const float celsius = s120::Temperature(reading, m_tempCalib70, m_tempCalib55);
    m_tempCache = celsius;
    m_sensorTemp = celsius;
    return celsius;
}

void CCameraS120::SensorStart() {
    // USB2 sends the 16-bit request again before streaming starts.
    if (!m_usb3 && m_output16Bits) SendCMD(kOutput16Bit);
    StartSensorStreaming();
}

std::int64_t CCameraS120::FrameTimeUs() {
    // The frame time of the delivered rows at the current line length and clock.
    return s120::FrameTimeUs(m_bin * m_height, m_lineLength, m_fclk);
}

void CCameraS120::RestartAfterSilence() {
    StopUSBStreaming();
    // A 10 ms pause separates stopping and restarting the stream.
    Sleep(kSilenceRestartPauseMs);
    StartUSBStreaming();
}

int CCameraS120::LongExposureRows() const {
    return m_usb3 ? s120::kLongExposureRowsUsb3 : s120::kLongExposureRowsUsb2;
}

std::optional<family::TurnWaits> CCameraS120::LongExposurePass() {
    if (!m_longExposure) return std::nullopt;
    const std::uint64_t exposure = m_exposureUs;
    // Recorded so AfterLongExposure rewrites the gain only if it changed meanwhile.
    m_longExposureGain = m_gain;
    family::SleepWhileCapturing(*this, kBeforeClockStopMs);
    StopSensorCLK();
    // leadMs also becomes the worker's first chunk wait.
    const std::int64_t leadMs = s120::LongExposureLeadMs(m_lineLength, LongExposureRows(), m_fclk);
    const auto exposureMs = [this] { return static_cast<std::int64_t>(m_exposureUs / 1000); };
    // Exposures up to one second sleep in one piece.
    if (static_cast<std::int64_t>(exposure / 1000) > kLongSleepWholeMs) {
        // In steps that end on a stop or a new exposure.
        for (int step = 0; step < s120::LongExposurePlan(exposureMs(), leadMs).steps &&
                           m_isCapturing && m_exposureUs == exposure;
             ++step)
            family::SleepWhileCapturing(*this, kLongSleepStepMs);
        // The rest is planned from the exposure as it now stands.
        family::SleepWhileCapturing(*this, s120::LongExposurePlan(exposureMs(), leadMs).restMs);
    } else {
        family::SleepWhileCapturing(*this, static_cast<std::int64_t>(exposure / 1000));
    }
    StartSensorCLK();
    return family::TurnWaits{.firstChunkMs = static_cast<int>(leadMs),
                             .laterChunkMs = kLongLaterChunkMs,
                             .pollAfterFailure = false};
}

void CCameraS120::AfterLongExposure() {
    // What was set while the sensor clock was stopped did not reach the sensor.
    SetBrightness(m_brightness);
    // Brightness is always rewritten; gain only when it changed.
    if (m_gain != m_longExposureGain) SetGain(m_gain, m_autoGain);
    GetSensorTemp();
    // Under the settings lock, so that an exposure set meanwhile is either seen here or finds
    // the mode ended.
    auto lock = m_family.LockSettings();
    const std::uint64_t exposure = m_exposureUs;
    const std::uint64_t rows = s120::ExposureRows(s120::kSlowClockMHz, exposure, m_lineLength);
    // Still long: the clock stays as LongExposurePass left it and the mode continues.
    if (rows >= s120::kMaxExposureRows || exposure >= s120::kLongestShortExposureUs) return;
    StartSensorCLK();
    m_longExposure = false;
    // The window's or the overclock's clock writes the exposure's rows at that clock; at the
    // 24 MHz clock they are the rows above.
    if (exposure < s120::kSlowClockFromUs)
        SetCMOSClk();
    else
        WriteCameraRegister(kExposureRows, Low16(rows));
}

void CCameraS120::NudgeAfterBadFrames(family::BadFrame) {
    // A longer line gives the host more time for each row. m_lineLength keeps its value, so
    // the next bandwidth setting takes the nudge back.
    WriteCameraRegister(kLineLength,
                        Low16(m_lineLength + (m_usb3 ? kUsb3LineNudge : kUsb2LineNudge)));
    // On USB2, endpoint 0 is also reset.
    if (!m_usb3) ResetEndPoint(0);
}

void CCameraS120::RestartAfterBadFrames(family::BadFrame kind) {
    // Empty frames restart the device, sensor clock and stream, then pause 200 ms.
    if (kind == family::BadFrame::Empty) {
        // Nothing comes: the sensor clock may be the one that stopped.
        ResetDevice();
        StartSensorCLK();
        StartUSBStreaming();
        Sleep(kRestartPauseMs);
        return;
    }
    // Other kinds lengthen the line by the USB2 step on either transport before the reset.
    WriteCameraRegister(kLineLength, Low16(m_lineLength + kUsb2LineNudge));
    ResetDevice();
    StartUSBStreaming();
}
