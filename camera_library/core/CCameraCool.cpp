#include "core/CCameraCool.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <mutex>

#include "core/CoolerTables.h"
#include "platform/clock.h"

namespace {

constexpr unsigned char kCoolerPower = 0xB2;
constexpr unsigned char kCoolerReading = 0xC7;
// The board measures its thermistor against a 10 kilo-ohm resistor.
constexpr int kReferenceKOhm = 10;

// A sample that moved this fast (degrees per second) since the last one is a bad reading, not
// the sensor's temperature.
constexpr float kMaxRateCPerS = 2.0f;
// An error this small (degrees) takes one step, however little it moves the power.
constexpr float kSmallErrorC = 0.4f;
// A large error steps the power on until its DA value changes. A step too small to move the
// power in single precision would never get there, so the steps are counted too: 1000 steps
// of a tenth of a percent already cross the whole range.
constexpr int kMaxPowerSteps = 1000;

constexpr float kStandardKp = 0.2f;
constexpr float kStandardKi = 0.0f;
constexpr float kStandardKd = 0.6f;

// Cooler thread: a first pause, then per turn one PID step and two temperature readings.
constexpr int kStartSlices = 20;
constexpr int kSlicesBeforeReading = 20;
constexpr int kSlicesAfterReading = 159;

// The first pair of neighbouring rows (i - 1, i) whose span holds x, compared in single
// precision: i, or 0 when no pair holds it.
template <std::size_t N>
std::size_t Bracket(const float (&column)[N], float x) {
    for (std::size_t i = 1; i < N; ++i) {
        const float middle = (column[i - 1] + column[i]) / 2;
        const float half = std::fabs(column[i] - column[i - 1]) / 2;
        if (std::fabs(x - middle) <= half) return i;
    }
    return 0;
}

// The row nearest to x, the first one on ties.
template <std::size_t N>
std::size_t Nearest(const float (&column)[N], float x) {
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < N; ++i)
        if (std::fabs(x - column[i]) < std::fabs(x - column[nearest])) nearest = i;
    return nearest;
}

// Along the line through (x0, y0) and (x1, y1). In double: the tables are float, and
// SetPowerPerc(50) lands on 114.99999 (sent as 114) only so.
double Interpolate(double x, double x0, double x1, double y0, double y1) {
    return (x - x0) * (y1 - y0) / (x1 - x0) + y0;
}

// Truncated toward zero, saturated at the ends of int (a NaN gives 0): values come from the
// caller and from the settings store.
int TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
    if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace

CCameraCool::CCameraCool(int maxWidth, int maxHeight)
    : CCameraBase(maxWidth, maxHeight),
      m_daMax(kPowerDA[0]),
      m_daMin(kPowerDA[kPowerRows - 1]),
      m_currentMax(kPowerCurrent[kPowerRows - 1]),
      m_currentMin(kPowerCurrent[0]),
      m_tempMax(kThermistorHighestC),
      m_tempMin(kThermistorLowestC) {
    m_coolerOn = false;
}

CCameraCool::~CCameraCool() {
    StopAutoTempThr();
    m_coolerThread.Join();
}

float CCameraCool::GetADTemp() {
    // A failed read leaves the reply zero, which lies outside the table.
    unsigned char reply[2] = {};
    SendCMD(kCoolerReading, 0, 0, true, reply, 2);
    const auto adc = static_cast<unsigned char>(((reply[1] << 4) | (reply[0] >> 4)) & 0xFF);
    return CalculTempuature(adc, kReferenceKOhm);
}

float CCameraCool::CalculTempuature(unsigned char adc, int referenceKOhm) {
    const auto kOhm =
        static_cast<float>(static_cast<double>(adc) * referenceKOhm / (256 - int{adc}));
    const std::size_t i = Bracket(kThermistorKOhm, kOhm);
    if (i == 0) return m_lastGoodTemp;
    const int below = kThermistorLowestC + static_cast<int>(i) - 1;
    const double celsius =
        Interpolate(kOhm, kThermistorKOhm[i - 1], kThermistorKOhm[i], below, below + 1);
    if (celsius >= m_tempMin && celsius <= m_tempMax) m_lastGoodTemp = static_cast<float>(celsius);
    return m_lastGoodTemp;
}

void CCameraCool::SetDA(int da) {
    SendDA(da);
}

bool CCameraCool::SendDA(int da) {
    std::lock_guard lock(m_usbLock);
    if (da == m_lastDA) return false;
    m_lastDA = da;
    // A value the board did not take is sent again by the next power setting.
    if (!SendCMD(kCoolerPower, static_cast<unsigned short>(da), 0, false, nullptr, 0))
        m_lastDA = kNoDA;
    return true;
}

int CCameraCool::CalculDA(float current) const {
    const std::size_t i = Bracket(kPowerCurrent, current);
    if (i == 0) return static_cast<int>(kPowerDA[Nearest(kPowerCurrent, current)]);
    return static_cast<int>(
        Interpolate(current, kPowerCurrent[i - 1], kPowerCurrent[i], kPowerDA[i - 1], kPowerDA[i]));
}

int CCameraCool::CalculIPerc(int da) const {
    const auto value = static_cast<float>(da);
    const std::size_t i = Bracket(kPowerDA, value);
    double current = i == 0 ? kPowerCurrent[Nearest(kPowerDA, value)]
                            : Interpolate(value, kPowerDA[i - 1], kPowerDA[i], kPowerCurrent[i - 1],
                                          kPowerCurrent[i]);
    if (current < 0) current = 0;
    double percent = current * 100 / m_currentMax;
    if (percent > 100) percent = 100;
    return static_cast<int>(percent);
}

void CCameraCool::SetPowerPerc(float percent) {
    ApplyPowerPerc(percent);
}

bool CCameraCool::ApplyPowerPerc(float percent) {
    std::lock_guard lock(m_usbLock);
    const float lowest = m_currentMin * 100 / m_currentMax;
    if (!(percent >= lowest)) percent = lowest;  // a NaN too
    if (percent > 100) percent = 100;
    const float current = m_currentMax * percent / 100;
    const bool sent = SendDA(CalculDA(current));
    m_coolerPowerPerc = percent;
    return sent;
}

int CCameraCool::GetPowerPerc() const {
    return TruncateToInt(m_coolerPowerPerc);
}

void CCameraCool::ResetPid(float kp, float ki, float kd) {
    m_e = 0.0f;
    m_prevE = kNoError;
    m_u = 0.0f;
    m_integral = 0.0f;
    m_kp = kp;
    m_ki = ki;
    m_kd = kd;
}

void CCameraCool::PID_init(float kp, float ki, float kd) {
    std::lock_guard lock(m_usbLock);
    ResetPid(kp, ki, kd);
}

void CCameraCool::SetAutoTemp(bool on, float target) {
    std::lock_guard lock(m_usbLock);
    m_coolerOn = on;
    m_targetTemp = TruncateToInt(target);
    ResetPid(kStandardKp, kStandardKi, kStandardKd);
}

void CCameraCool::GetAutoTemp(bool* on, float* target) const {
    *on = m_coolerOn;
    *target = static_cast<float>(m_targetTemp);
}

void CCameraCool::AutoTemp(float temperature) {
    std::lock_guard lock(m_usbLock);
    const std::uint32_t now = platform::clock::TickCount();
    if (m_lastSampleTime != 0 && m_lastSampleTemp != 0.0f) {
        // Ticks wrap: their difference is taken unsigned. With no time between two samples
        // there is no rate to judge by, and the second one is not trusted either.
        const std::uint32_t elapsed = now - m_lastSampleTime;
        if (elapsed == 0) return;
        const float rate =
            std::fabs(temperature - m_lastSampleTemp) * 1000.0f / static_cast<float>(elapsed);
        if (rate >= kMaxRateCPerS) return;
    }
    m_lastSampleTime = now;
    m_lastSampleTemp = temperature;
    if (!m_coolerOn) return;

    // A positive error (sensor colder than the target) lowers the power.
    m_e = static_cast<float>(m_targetTemp) - temperature;
    m_integral += m_e;
    const float derivative = m_prevE == kNoError ? 0.0f : (m_e - m_prevE) * m_kd;
    m_u = m_integral * m_ki + m_kp * m_e + derivative;
    m_prevE = m_e;

    float power = m_coolerPowerPerc;
    if (m_u == 0.0f || std::fabs(m_e) <= kSmallErrorC) {
        ApplyPowerPerc(power - m_u);
        return;
    }
    for (int step = 0; step < kMaxPowerSteps && (power < 100 || m_u > 0) && (power > 0 || m_u < 0);
         ++step) {
        power -= m_u;
        if (ApplyPowerPerc(power)) break;
    }
}

bool CCameraCool::StartAutoTempThr() {
    if (m_coolerThreadRunning) return true;
    // A thread stopped before may still be finishing its last slice.
    m_coolerThread.Join();
    m_coolerThreadRunning = true;
    const platform::ThreadStart start =
        m_coolerThread.Start(platform::ThreadSettings("cooler"), [this] { AutoTempThreadProc(); });
    if (!start.started) m_coolerThreadRunning = false;
    return start.started;
}

void CCameraCool::StopAutoTempThr() {
    if (!m_coolerThreadRunning.exchange(false)) return;
    // A thread that has not ended yet takes no further step (it looks at the flag under the
    // lock), so the power 0 below stays the last word whether or not the wait was enough.
    m_coolerThread.Join(kStopWaitMs);
    SetPowerPerc(0.0f);
}

bool CCameraCool::SleepWhileRunning(int slices) {
    for (int i = 0; i < slices; ++i) {
        platform::clock::Sleep(kSliceMs);
        if (!m_coolerThreadRunning) return false;
    }
    return true;
}

// The temperature is read about every 1.8 s and the PID steps about every 3.6 s, on the
// injectable clock, so that tests can run the loop for minutes in a moment.
void CCameraCool::AutoTempThreadProc() {
    if (!SleepWhileRunning(kStartSlices)) return;
    for (;;) {
        {
            std::lock_guard lock(m_usbLock);
            if (!m_coolerThreadRunning) return;
            AutoTemp(m_sensorTemp);
        }
        for (int reading = 0; reading < 2; ++reading) {
            if (!SleepWhileRunning(kSlicesBeforeReading)) return;
            GetSensorTemp();
            if (!SleepWhileRunning(kSlicesAfterReading)) return;
        }
    }
}
