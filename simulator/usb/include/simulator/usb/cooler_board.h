#pragma once
// The thermo-electric cooler board of a cooled camera, for a device personality to answer
// two vendor requests with:
// - kPowerRequest (out, value = the drive value DA, no data): 255 leaves the cooler off, lower
//   values drive it harder, kFullDrive and below give all it has;
// - kReadingRequest (in, 2 bytes): the thermistor through an 8-bit converter; byte 0 carries
//   the reading's low four bits in its high nibble, byte 1 its high four bits in its low one.
//
// Thermal model, first order: the sensor moves toward ambient - cooling(DA) with the board's
// time constant, where the cooling grows in proportion from nothing at DA 255 to fullCoolingC
// at kFullDrive. Between two requests the drive is constant, so the temperature at any time
// is exact, not stepped. Time is the owning device's bus clock (real or virtual).
//
// Thermistor: 10 kilo-ohms at 25 degrees, a Steinhart-Hart curve (kilo-ohms), measured
// against a 10 kilo-ohm reference: reading = 256 R / (R + 10), rounded, 0..255.
//
// Not thread-safe by itself: the owning device calls it with its device lock held.
#include <cstdint>

#include "simulator/usb/sim_device.h"

namespace simulator::usb {

class CoolerBoard {
  public:
    static constexpr std::uint8_t kPowerRequest = 0xB2;
    static constexpr std::uint8_t kReadingRequest = 0xC7;
    static constexpr int kDriveOff = 255;
    static constexpr int kFullDrive = 47;

    struct Model {
        double ambientC = 25.0;
        double fullCoolingC = 40.0;
        Duration timeConstant = std::chrono::seconds(40);
    };

    CoolerBoard();
    explicit CoolerBoard(Model model);

    // The request handlers: false (stall) for the wrong direction or a reply of fewer than
    // two bytes.
    bool Power(VendorCall& call, Time now);
    bool Reading(VendorCall& call, Time now);

    double TemperatureAt(Time now) const;
    // The last drive value received (kDriveOff until one comes).
    int Drive() const { return m_drive; }
    // The sensor is at `celsius` from `now` on (a draught, a test's jump).
    void SetTemperature(double celsius, Time now);
    void SetAmbient(double celsius, Time now);

    static std::uint8_t ReadingOf(double celsius);
    static double ThermistorKOhm(double celsius);

  private:
    double SettledC() const;
    // Carries the temperature forward to `now`, before the drive or the ambient changes.
    void Settle(Time now);

    Model m_model;
    int m_drive = kDriveOff;
    double m_celsius;  // at m_since
    Time m_since{};
};

}  // namespace simulator::usb
