/*
 * Models a cooler whose temperature relaxes exponentially from the last recorded value, m_celsius
 * at m_since, toward a settled value set by ambient and drive. The reading request reports that
 * temperature as the ADC count of a thermistor divider. Settle must run before drive or ambient
 * changes, so the time already passed is folded into m_celsius under the old target before the new
 * target applies.
 */
#include "simulator/usb/cooler_board.h"

#include <algorithm>
#include <cmath>

namespace simulator::usb {

namespace {

constexpr double kZeroCelsiusK = 273.15;
constexpr double kReferenceKOhm = 10.0;
// 1 / T = A + B ln R + C (ln R)^3, R in kilo-ohms: a fit to the thermistor maker's rows.
constexpr double kShA = 2.77788609926506e-3;
constexpr double kShB = 2.4806760184534167e-4;
constexpr double kShC = 3.8748395384586417e-7;

}  // namespace

CoolerBoard::CoolerBoard() : CoolerBoard(Model{}) {}

CoolerBoard::CoolerBoard(Model model) : m_model(model), m_celsius(model.ambientC) {}

bool CoolerBoard::Power(VendorCall& call, Time now) {
    if (call.direction != Direction::Out) return false;
    Settle(now);
    // Values above kDriveOff are clamped to it, and lower values cool harder. With m_drive at
    // kFullDrive, SettledC gives a fraction of 1 and a target of ambient minus fullCoolingC.
    m_drive = std::min<int>(call.value, kDriveOff);
    return true;
}

bool CoolerBoard::Reading(VendorCall& call, Time now) {
    if (call.direction != Direction::In || call.data.size() < 2) return false;
    const std::uint8_t reading = ReadingOf(TemperatureAt(now));
    // The 8-bit count is split: its low nibble goes in the top of byte 0 and its high nibble in
    // byte 1. For example, a count of 0xA7 gives the bytes 0x70 and 0x0A.
    call.data[0] = static_cast<std::uint8_t>((reading & 0x0F) << 4);
    call.data[1] = static_cast<std::uint8_t>(reading >> 4);
    call.replyLength = 2;
    return true;
}

double CoolerBoard::SettledC() const {
    const double drive =
        std::clamp(static_cast<double>(kDriveOff - m_drive) / (kDriveOff - kFullDrive), 0.0, 1.0);
    return m_model.ambientC - m_model.fullCoolingC * drive;
}

double CoolerBoard::TemperatureAt(Time now) const {
    const double elapsed =
        std::chrono::duration<double>(std::max(now - m_since, Duration{})).count();
    const double tau = std::chrono::duration<double>(m_model.timeConstant).count();
    const double settled = SettledC();
    // After one time constant, about 37% of the starting offset from the settled value remains. A
    // time before m_since counts as zero elapsed.
    return settled + (m_celsius - settled) * std::exp(-elapsed / tau);
}

void CoolerBoard::Settle(Time now) {
    m_celsius = TemperatureAt(now);
    // The stored time never moves backwards, so a stale now cannot replay time that has already
    // been settled.
    m_since = std::max(now, m_since);
}

void CoolerBoard::SetTemperature(double celsius, Time now) {
    m_celsius = celsius;
    m_since = std::max(now, m_since);
}

void CoolerBoard::SetAmbient(double celsius, Time now) {
    Settle(now);
    m_model.ambientC = celsius;
}

double CoolerBoard::ThermistorKOhm(double celsius) {
    // The Steinhart-Hart cubic solved for ln R.
    const double x = (kShA - 1.0 / (celsius + kZeroCelsiusK)) / kShC;
    const double y = std::sqrt(std::pow(kShB / (3.0 * kShC), 3) + x * x / 4.0);
    return std::exp(std::cbrt(y - x / 2.0) - std::cbrt(y + x / 2.0));
}

std::uint8_t CoolerBoard::ReadingOf(double celsius) {
    const double kOhm = ThermistorKOhm(celsius);
    // The divider ratio is scaled to 256. A 10 kOhm thermistor gives 256 * 10 / 20 = 128. A very
    // large resistance can round to 256, so the clamp keeps 255 as the top.
    const double reading = std::round(256.0 * kOhm / (kOhm + kReferenceKOhm));
    return static_cast<std::uint8_t>(std::clamp(reading, 0.0, 255.0));
}

}  // namespace simulator::usb
