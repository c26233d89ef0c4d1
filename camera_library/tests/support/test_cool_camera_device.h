#pragma once
// The simulated device behind the cooled test model: the test camera device with a cooler
// board that answers the cooler's power and reading requests on the bus clock.
#include "simulator/usb/cooler_part.h"
#include "support/test_camera_device.h"

class TestCoolCameraDevice : public TestCameraDevice {
  public:
    explicit TestCoolCameraDevice(simulator::usb::DeviceInfo info,
                                  simulator::usb::CoolerBoard::Model model = {});

    // The board now, on the bus clock.
    double Temperature() const;
    int Drive() const;
    void SetTemperature(double celsius);

  private:
    simulator::usb::CoolerPart m_cooler;
};
