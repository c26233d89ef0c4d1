#include "models/s034/CCameraS034MC.h"

#include <algorithm>
#include <climits>

#include "models/family/CCaptureWorker.h"
#include "platform/clock.h"

namespace {

using platform::clock::Sleep;
using namespace s034;

// A controller that reports version 0 runs no program.
constexpr unsigned char kControllerVersion = 1;
constexpr std::uint32_t kDepthChangePauseMs = 200;
constexpr std::uint32_t kLongExposureModePauseMs = 100;
constexpr std::int64_t kBeforeClockStopMs = 200;
// A chunk of a long exposure's frame: 200 ms, and 200 more while its transfer is pending; the
// first one after the sensor's own part of the exposure, which runs once its clock does.
constexpr int kLongChunkWaitMs = 400;
constexpr std::uint32_t kLongExposureEndPauseMs = 100;
constexpr std::uint32_t kRestartPauseMs = 200;
// Bad frames lengthen the line by this much, for the time the host needs.
constexpr int kLineNudge = 30;

using early::Low16;

}  // namespace

CCameraS034::CCameraS034(const family::ModelTable& table, void*)
    : CEarlyUsb2Camera(table, std::nullopt) {}

bool CCameraS034::OpenCamera(int openOrdinal) {
    return OpenWithControllerProgram(openOrdinal, firmware::Fx2Image::Omk034MC, kControllerVersion);
}

bool CCameraS034::InitCamera() {
    if (!m_isOpen) return false;
    auto lock = m_family.LockSettings();
    m_fclk = kFastClockMHz;
    SendSensorClock(kFastClockMHz);
    m_output16Bits = false;
    SendOutputDepth(false);
    // The 24 MHz mode of an earlier opening ended with the 48 MHz clock just chosen.
    if (m_lineLength == kSlowLineLength && m_savedLineLength > 0)
        m_lineLength = m_savedLineLength.load();
    WriteStartup();
    // The result is not needed: a sensor that did not take its configuration shows no frames.
    changeConfig();
    InitSensor();
    return true;
}

void CCameraS034::WriteStartup() {
    for (const family::RegRow& row : m_family.Table().startup) {
        if (IsCommandRow(row))
            issueCommand(row.value);
        else
            m_family.WriteRows({&row, 1});
    }
}

void CCameraS034::InitSensor() {
    SetGain(m_gain, m_autoGain);
    SetGamma(m_gamma);
    SetRGBBalance(m_wbRed, m_wbBlue, m_autoWB);
    SetBrightness(m_brightness);
    // The window, the line of the stored share and the exposure as the fields have them, for
    // a camera opened again.
    Cam_SetResolution();
    WriteCameraRegister(kReadMode, kReadModeSetUp);
}

unsigned short CCameraS034::issueCommand(unsigned short command) {
    if (!WriteCameraRegister(kCommand, command)) return kResultTimeOut;
    for (int read = 0; read < kCommandPolls; ++read) {
        unsigned short value = 0;
        if (ReadCameraRegister(kCommand, &value) && (value & kCommandBusy) == 0) return value;
    }
    return kResultTimeOut;
}

unsigned short CCameraS034::setState(unsigned char state) {
    WriteCameraRegister(kCommandParameter, static_cast<unsigned short>(state << 8));
    return issueCommand(kSetState);
}

unsigned short CCameraS034::getState(unsigned char* state) {
    const unsigned short result = issueCommand(kGetState);
    if (result != kResultOk || state == nullptr) return result;
    unsigned short parameter = 0;
    if (!ReadCameraRegister(kCommandParameter, &parameter)) return kResultTimeOut;
    *state = static_cast<unsigned char>(parameter >> 8);
    return result;
}

unsigned short CCameraS034::changeConfig() {
    const unsigned short set = setState(kChangeConfigState);
    if (set != kResultOk) return set;
    for (int poll = 0; poll < kCommandPolls; ++poll) {
        unsigned char state = 0;
        const unsigned short result = getState(&state);
        if (result == kResultBusy) continue;
        if (result != kResultOk) return result;
        return state == kStreamingState ? kResultOk : kResultWrongState;
    }
    return kResultTimeOut;
}

namespace {
std::uint16_t VariableRegister(unsigned char var, unsigned short offset) {
    return static_cast<std::uint16_t>(0x8000 | (var & 0x1F) << 10 | (offset & 0x3FF));
}
}  // namespace

bool CCameraS034::WriteVar16(unsigned char var, unsigned short offset, unsigned short value) {
    return WriteCameraRegister(VariableRegister(var, offset), value);
}

std::optional<unsigned short> CCameraS034::ReadVar16(unsigned char var, unsigned short offset) {
    unsigned short value = 0;
    if (!ReadCameraRegister(VariableRegister(var, offset), &value)) return std::nullopt;
    return value;
}

void CCameraS034::WriteWindow(bool frameLength) {
    const int rows = m_bin * m_height;
    const int cols = m_bin * m_width;
    WriteCameraRegister(kWindowStartRow, Low16(m_startY));
    WriteCameraRegister(kWindowStartColumn, Low16(m_startX));
    if (frameLength) WriteCameraRegister(kFrameLength, Low16(rows + kExtraRows));
    WriteCameraRegister(kWindowEndRow, Low16(rows + m_startY - 1));
    WriteCameraRegister(kWindowEndColumn, Low16(cols + m_startX - 1));
}

bool CCameraS034::SetResolution(int width, int height, int bin, IMAGE_TYPE type) {
    if (!m_isOpen) return false;
    return CEarlyUsb2Camera::SetResolution(width, height, bin, type);
}

bool CCameraS034::Cam_SetResolution() {
    if (!m_isOpen) return false;
    auto lock = m_family.LockSettings();
    // The stream pauses while the window changes, and goes on with it.
    const bool capturing = m_isCapturing;
    if (capturing) StopUSBStreaming();
    WriteWindow(true);
    if (capturing) StartUSBStreaming();
    SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
    SetExp(m_exposureUs, m_autoExp);
    return true;
}

bool CCameraS034::SetStartPos(int x, int y) {
    auto lock = m_family.LockSettings();
    if (m_width == kSensorWidth && m_height == kSensorHeight) return true;
    const int rows = m_bin * m_height;
    const int cols = m_bin * m_width;
    x = std::max(0, x) & ~1;
    y = std::max(0, y) & ~1;
    if (y + rows > kSensorHeight) y = kSensorHeight - rows;
    if (x + cols > kSensorWidth) x = kSensorWidth - cols;
    m_startX = x;
    m_startY = y;
    if (m_darkSubtract) AdjustDarkBuff(m_darkFull, m_darkRoi);
    const bool capturing = m_isCapturing;
    if (capturing) StopUSBStreaming();
    WriteWindow(false);
    if (capturing) StartUSBStreaming();
    return true;
}

void CCameraS034::SetOutput16Bits(bool on) {
    m_output16Bits = on;
    const bool capturing = m_isCapturing;
    if (capturing) StopCapture();
    if (on && !capturing) Sleep(kDepthChangePauseMs);
    SendOutputDepth(on);
    if (capturing) StartCapture(false);
}

bool CCameraS034::SetGain(int gain, bool autoGain) {
    auto lock = m_family.LockSettings();
    m_autoGain = autoGain;
    m_gain = std::clamp(gain, 0, 100);
    // The auto-exposure thread writes it.
    if (m_isCapturing) return true;
    return SetGain();
}

bool CCameraS034::WriteChannelGains(float factor) {
    WriteCameraRegister(kRedGain, GainValue2Reg(ChannelFactor(m_wbRed, factor)));
    return WriteCameraRegister(kBlueGain, GainValue2Reg(ChannelFactor(m_wbBlue, factor)));
}

bool CCameraS034::SetGain() {
    auto lock = m_family.LockSettings();
    const int gain = m_gain;
    if (gain == m_lastAppliedGain && !m_longExposure && m_isCapturing) return true;
    const float factor = GainFactor(gain);
    const std::uint16_t green = GainValue2Reg(factor);
    WriteCameraRegister(kGreenRedGain, green);
    WriteCameraRegister(kGreenBlueGain, green);
    const bool written = WriteChannelGains(factor);
    // A gain that did not reach the sensor is written again at the next pass.
    if (written) m_lastAppliedGain = gain;
    return written;
}

void CCameraS034::SetRGBBalance(int red, int blue, bool autoWB) {
    auto lock = m_family.LockSettings();
    m_autoWB = autoWB;
    const family::WhiteBalanceLimits& limits = m_family.Table().whiteBalance;
    m_wbRed = std::clamp(red, limits.min, limits.max);
    m_wbBlue = std::clamp(blue, limits.min, limits.max);
    WriteChannelGains(GainFactor(m_gain));
}

bool CCameraS034::SetBrightness(int value) {
    auto lock = m_family.LockSettings();
    m_brightness = value;
    return WriteCameraRegister(kBlackLevel, Low16(static_cast<std::uint64_t>(value) * 16));
}

bool CCameraS034::SetExp(std::uint64_t exposureUs, bool autoExp) {
    auto lock = m_family.LockSettings();
    m_family.StoreExposure(exposureUs, autoExp);
    // The auto-exposure thread writes it.
    if (m_isCapturing) return true;
    return SetExp();
}

bool CCameraS034::SetExp() {
    auto lock = m_family.LockSettings();
    if (m_savedLineLength < 0) m_savedLineLength = m_lineLength.load();
    const std::uint64_t exposure = m_exposureUs;
    if (exposure == m_lastAppliedExposure && m_isCapturing) return true;
    // The worker leaves long-exposure mode after its frame.
    if (m_longExposure) return true;
    if (exposure >= kSlowClockFromUs) {
        if (m_lineLength != kSlowLineLength) {
            SendSensorClock(kSlowClockMHz);
            m_fclk = kSlowClockMHz;
            m_savedLineLength = m_lineLength.load();
            m_lineLength = kSlowLineLength;
            WriteCameraRegister(kLineLength, kSlowLineLength);
        }
    } else if (m_lineLength == kSlowLineLength) {
        SendSensorClock(kFastClockMHz);
        m_fclk = kFastClockMHz;
        SetFPSPerc(m_bandwidthPerc, m_autoBandwidth);
        m_lineLength = m_savedLineLength.load();
        WriteCameraRegister(kLineLength, Low16(m_savedLineLength));
    }
    const std::uint64_t rows = ExposureRows(m_fclk, exposure, m_lineLength);
    m_exposureRows = static_cast<int>(std::min<std::uint64_t>(rows, INT_MAX));
    bool written = true;
    if (!LongExposure(rows, exposure)) {
        written = WriteCameraRegister(kExposureRows, Low16(rows));
    } else {
        WriteCameraRegister(kExposureRows, kLongExposureRows);
        m_longExposure = true;
        Sleep(kLongExposureModePauseMs);
    }
    // An exposure that did not reach the sensor is written again at the next pass.
    if (written) m_lastAppliedExposure = exposure;
    return written;
}

bool CCameraS034::SetFPSPerc(int percent, bool autoBandwidth) {
    auto lock = m_family.LockSettings();
    if (m_exposureUs > kSlowClockFromUs) return false;
    percent = std::clamp(percent, m_family.Table().bandwidthMin, m_family.Table().bandwidthMax);
    m_bandwidthPerc =
        autoBandwidth && !m_autoBandwidth ? CFamilyOperations::kAutoBandwidthStart : percent;
    m_autoBandwidth = false;
    const int line =
        LineLength({m_bandwidthPerc, m_output16Bits, m_width, m_height, m_bin, m_fclk});
    m_lineLength = line;
    WriteCameraRegister(kLineLength, Low16(line / 2));
    const std::uint16_t rows = BandwidthExposureRows(m_fclk, m_exposureUs, line);
    m_exposureRows = rows;
    WriteCameraRegister(kExposureRows, rows);
    // The rows just written are of the new line and at most 4095: the exposure is written
    // again at the next pass.
    m_lastAppliedExposure = 0;
    return true;
}

// No pause before the stream's start: the worker queues the transfers only after it (and the
// endpoint reset), so there is nothing for a pause to let settle.
void CCameraS034::SensorStart() {
    CEarlyUsb2Camera::SensorStart();
    if (m_longExposure) return;
    SetExp();
    SetGain();
}

std::int64_t CCameraS034::StreamFrameUs() {
    return s034::FrameTimeUs(m_bin * m_height, m_lineLength, m_fclk);
}

std::optional<family::TurnWaits> CCameraS034::LongExposurePass() {
    if (!m_longExposure) return std::nullopt;
    const std::uint64_t exposure = m_exposureUs;
    WriteCameraRegister(kExposureRows, kLongExposureRows);
    family::SleepWhileCapturing(*this, kBeforeClockStopMs);
    StopSensorCLK();
    const std::int64_t sensorMs = SensorExposureMs(m_lineLength, m_fclk);
    SleepLongExposure(exposure, sensorMs);
    StartSensorCLK();
    return family::TurnWaits{.firstChunkMs = static_cast<int>(sensorMs) + kLongChunkWaitMs,
                             .laterChunkMs = kLongChunkWaitMs,
                             .pollAfterFailure = false};
}

void CCameraS034::AfterLongExposure() {
    SetGain();
    // Under the settings lock, so that an exposure set meanwhile either is seen here or finds
    // the mode ended.
    auto lock = m_family.LockSettings();
    const std::uint64_t exposure = m_exposureUs;
    const std::uint64_t rows = ExposureRows(m_fclk, exposure, m_lineLength);
    if (!LongExposureEnds(rows, exposure)) return;
    StartSensorCLK();
    Sleep(kLongExposureEndPauseMs);
    WriteCameraRegister(kExposureRows, Low16(rows));
    StartUSBStreaming();
    m_longExposure = false;
}

void CCameraS034::RewriteExposure() {
    m_lastAppliedExposure = 0;
    SetExp(m_exposureUs, m_autoExp);
}

void CCameraS034::AfterAutoExposurePass() {
    if (m_longExposure) return;
    SetExp();
    SetGain();
}

void CCameraS034::NudgeAfterBadFrames(family::BadFrame) {
    WriteCameraRegister(kLineLength, Low16(m_lineLength + kLineNudge));
    if (m_isOpen) ResetEndPoint(0);
}

void CCameraS034::RestartAfterBadFrames(family::BadFrame kind) {
    if (kind == family::BadFrame::Marks) {
        WriteCameraRegister(kLineLength, Low16(m_lineLength + kLineNudge));
        if (m_isOpen) ResetDevice();
        StartUSBStreaming();
        return;
    }
    if (m_isOpen) ResetDevice();
    StartSensorCLK();
    StartUSBStreaming();
    Sleep(kRestartPauseMs);
}
