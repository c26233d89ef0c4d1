#pragma once
// The cooler of a cooled FPGA camera as a part of its device: the cooler board (power and
// reading requests, see cooler_board.h) and the sensor's temperature request (0xB3), which
// then reports the board's temperature, all on the device's bus clock.
#include "simulator/usb/cooler_board.h"
#include "simulator/usb/device_part.h"

namespace simulator::usb {

class CooledSensor : public DevicePart {
  public:
    static constexpr std::uint8_t kSensorTemperatureRequest = 0xB3;

    // The board now.
    double Temperature() const;
    int Drive() const;
    void SetTemperature(double celsius);
    void SetAmbient(double celsius);

  protected:
    // Takes the sensor's temperature request from the device.
    void RegisterRequests() override;

  private:
    CoolerBoard m_board;
};

}  // namespace simulator::usb
