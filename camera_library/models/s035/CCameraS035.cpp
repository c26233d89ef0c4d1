#include "models/s035/CCameraS035.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "models/family/CCaptureWorker.h"
#include "platform/clock.h"

namespace {

using namespace s035;

// What the exposure register holds while the host times a long exposure.
constexpr std::uint16_t kLongExposureRows = 0x6000;
constexpr std::int64_t kAroundClockStopMs = 100;
constexpr int kLongChunkWaitMs = 2000;

using early::Low16;

}  // namespace

CCameraS035::CCameraS035(const family::ModelTable& table, void*)
    : CEarlyUsb2Camera(table, SensorRestart{kRestart, kReadMode, kReadModeRestart, 0}),
      m_minBlank(MinBlank(table.maxWidth)),
      m_balanceFrame(table.color ? std::size_t(table.maxWidth) * table.maxHeight * 3 : 1) {
    // The S035 colour class puts its stored balance into the demosaic at once; the S030 does
    // so when it is initialised.
    if (m_isColor && table.maxWidth == kS035Width) SetRGBBalance(m_wbRed, m_wbBlue, m_autoWB);
}

bool CCameraS035::InitCamera() {
    if (!m_isOpen) return false;
    auto lock = m_family.LockSettings();
    m_family.WriteRows(m_family.Table().startup);
    GetFirmwareVer(&m_firmwareVersion);
    InitSensor();
    return true;
}

void CCameraS035::InitSensor() {
    SetGain(m_gain, m_autoGain);
    SetExp(m_exposureUs, m_autoExp);
    SetGamma(m_gamma);
    // Refused for the S035's own 30 MHz: no request selects it.
    SetCMOSClk(m_fclk);
    if (m_isColor && m_maxWidth == kS030Width) SetRGBBalance(m_wbRed, m_wbBlue, m_autoWB);
    // The sensor's window and depth as the fields have them, for a camera opened again.
    SendOutputDepth(m_output16Bits);
    Cam_SetResolution();
}

int CCameraS035::LineLength() const {
    return s035::LineLength(Cols(), m_minBlank);
}

void CCameraS035::SetOutput16Bits(bool on) {
    m_output16Bits = on;
    const bool capturing = m_isCapturing;
    if (capturing) StopCapture();
    SendOutputDepth(on);
    if (capturing) StartCapture(false);
}

bool CCameraS035::Cam_SetResolution() {
    if (!m_isOpen) return false;
    auto lock = m_family.LockSettings();
    const int cols = Cols();
    WriteCameraRegister(kRowStart, Low16(m_startY + 4));
    // Columns count from the far side: for a centred window this is the start column + 1.
    WriteCameraRegister(kColumnStart, Low16(m_maxWidth + 1 - m_startX - cols));
    WriteCameraRegister(kWindowHeight, Low16(m_bin * m_height));
    WriteCameraRegister(kWindowWidth, Low16(cols));
    WriteCameraRegister(kHorizontalBlank, Low16(HorizontalBlank(cols, m_minBlank)));
    return WriteCameraRegister(kRestart, 1);
}

bool CCameraS035::SetStartPos(int x, int y) {
    auto lock = m_family.LockSettings();
    const int cols = Cols();
    const int rows = m_bin * m_height;
    if (cols == m_maxWidth && rows == kSensorHeight) return true;
    x = std::max(0, x) & ~1;
    y = std::max(0, y) & ~1;
    if (y + rows > kSensorHeight) y = kSensorHeight - rows;
    if (x + cols > m_maxWidth) x = m_maxWidth - cols;
    m_startX = x;
    m_startY = y;
    if (m_darkSubtract) AdjustDarkBuff(m_darkFull, m_darkRoi);
    WriteCameraRegister(kRowStart, Low16(y + 4));
    WriteCameraRegister(kColumnStart, Low16(m_maxWidth + 1 - x - cols));
    return true;
}

bool CCameraS035::SetGain(int gain, bool autoGain) {
    auto lock = m_family.LockSettings();
    m_autoGain = autoGain;
    gain = std::clamp(gain, 1, 100);
    const int index = GainIndex(gain);
    bool result = false;
    for (const RegWrite& w : GainWrites(index, m_lastGainIndex))
        result = WriteCameraRegister(w.reg, w.value);
    m_gain = gain;
    m_lastGainIndex = index;
    return result;
}

void CCameraS035::SetRGBBalance(int red, int blue, bool autoWB) {
    auto lock = m_family.LockSettings();
    m_autoWB = autoWB;
    if (!m_isColor) return CEarlyUsb2Camera::SetRGBBalance(red, blue, autoWB);
    // Clamped also at construction, where the stored settings come in: a value beyond the
    // limits would reach the balance tables.
    const family::WhiteBalanceLimits& limits = m_family.Table().whiteBalance;
    red = std::clamp(red, limits.min, limits.max);
    blue = std::clamp(blue, limits.min, limits.max);
    m_wbRed = red;
    m_wbBlue = blue;
    m_algorithm.SetRGBWB(red, blue);
}

bool CCameraS035::SetExp(std::uint64_t exposureUs, bool autoExp) {
    auto lock = m_family.LockSettings();
    const std::uint64_t exposure = m_family.StoreExposure(exposureUs, autoExp);
    const std::uint64_t rows = ExposureRows(m_fclk, exposure, LineLength());
    m_exposureRows = static_cast<int>(std::min<std::uint64_t>(rows, INT_MAX));
    if (LongExposure(rows, exposure)) {
        // The worker ends the mode after a frame whose exposure fits the sensor again.
        m_longExposure = true;
        return true;
    }
    if (m_longExposure) return true;
    return WriteCameraRegister(kExposureRows, Low16(rows));
}

std::int64_t CCameraS035::StreamFrameUs() {
    return s035::FrameTimeUs(m_bin * m_height, LineLength(), m_fclk);
}

std::optional<family::TurnWaits> CCameraS035::LongExposurePass() {
    if (!m_longExposure) return std::nullopt;
    const std::uint64_t exposure = m_exposureUs;
    m_longExposureUs = exposure;
    m_longExposureGain = m_gain;
    WriteCameraRegister(kExposureRows, kLongExposureRows);
    family::SleepWhileCapturing(*this, kAroundClockStopMs);
    StopSensorCLK();
    SleepLongExposure(exposure);
    StartSensorCLK();
    family::SleepWhileCapturing(*this, kAroundClockStopMs);
    return family::TurnWaits{.firstChunkMs = kLongChunkWaitMs,
                             .laterChunkMs = kLongChunkWaitMs,
                             .pollAfterFailure = true};
}

void CCameraS035::AfterLongExposure() {
    // A gain set while the clock was stopped did not reach the sensor.
    if (m_gain != m_longExposureGain) SetGain(m_gain, m_autoGain);
    // Under the settings lock, so that an exposure set meanwhile either is seen here or finds
    // the mode ended.
    auto lock = m_family.LockSettings();
    const std::uint64_t exposure = m_exposureUs;
    const std::uint64_t rows = ExposureRows(m_fclk, exposure, LineLength());
    if (!LongExposureEnds(rows, exposure)) return;
    WriteCameraRegister(kRestart, 1);
    WriteCameraRegister(kExposureRows, Low16(rows));
    m_longExposure = false;
}

s035::ChannelLevels CCameraS035::WhiteBalanceLevels(const unsigned char* rgb) const {
    const int width = m_width;
    const int height = m_height;
    const int blockWidth = width / 16;
    const int blockHeight = height / 16;
    double weighted[3] = {};
    std::int64_t deviations[3] = {};
    struct Block {
        int mean[3], deviation[3];
    };
    // Two passes over the blocks: the levels weigh each block's mean by its texture.
    const auto blockAt = [&](int bx, int by) {
        Block b{};
        const int x0 = width * bx / 16;
        const int y0 = height * by / 16;
        const std::int64_t pixels = std::int64_t{blockWidth} * blockHeight;
        std::int64_t sums[3] = {};
        for (int y = y0; y < y0 + blockHeight; ++y)
            for (int x = x0; x < x0 + blockWidth; ++x)
                for (int c = 0; c < 3; ++c) sums[c] += rgb[(std::int64_t{y} * width + x) * 3 + c];
        for (int c = 0; c < 3; ++c) b.mean[c] = static_cast<int>(sums[c] / pixels + 1);
        std::int64_t spread[3] = {};
        for (int y = y0; y < y0 + blockHeight; ++y)
            for (int x = x0; x < x0 + blockWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    spread[c] += std::abs(rgb[(std::int64_t{y} * width + x) * 3 + c] - b.mean[c]);
        for (int c = 0; c < 3; ++c) b.deviation[c] = static_cast<int>(spread[c] / pixels);
        return b;
    };
    // A window narrower or lower than the grid has blocks without pixels: nothing to measure.
    if (blockWidth > 0 && blockHeight > 0) {
        for (int by = 0; by < 16; ++by)
            for (int bx = 0; bx < 16; ++bx) {
                const Block b = blockAt(bx, by);
                for (int c = 0; c < 3; ++c) deviations[c] += b.deviation[c];
            }
        for (int by = 0; by < 16; ++by)
            for (int bx = 0; bx < 16; ++bx) {
                const Block b = blockAt(bx, by);
                for (int c = 0; c < 3; ++c)
                    weighted[c] += double(b.deviation[c]) * b.mean[c] / double(deviations[c] + 1);
            }
    }
    // Bytes are blue, green, red.
    return {static_cast<int>(weighted[2]), static_cast<int>(weighted[1]),
            static_cast<int>(weighted[0])};
}

void CCameraS035::AutoWhiBal(const unsigned char* raw) {
    if (!m_isColor || m_output16Bits || raw == nullptr || !m_autoWB) return;
    const int width = m_width;
    const int height = m_height;
    if (std::size_t(width) * height * 3 > m_balanceFrame.size()) return;
    // The worker and the auto-exposure thread may both come here; one measurement is enough.
    std::unique_lock lock(m_balanceLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // The demosaic of the sensor's own phase: the flips are the reader's, not the sensor's.
    const unsigned char* mosaic = raw;
    switch (m_bayerPattern) {
        case BAYER_RG:
            m_algorithm.Bayer2RGB24_RG(mosaic, m_balanceFrame, width, height);
            break;
        case BAYER_BG:
            m_algorithm.Bayer2RGB24_BG(mosaic, m_balanceFrame, width, height);
            break;
        case BAYER_GR:
            m_algorithm.Bayer2RGB24_GR(mosaic, m_balanceFrame, width, height);
            break;
        case BAYER_GB:
            m_algorithm.Bayer2RGB24_GB(mosaic, m_balanceFrame, width, height);
            break;
    }
    const std::optional<Balance> next = WhiteBalanceStep(
        WhiteBalanceLevels(m_balanceFrame), {m_wbRed, m_wbBlue}, m_autoExp || m_autoGain);
    if (next) SetRGBBalance(next->red, next->blue, m_autoWB);
}
