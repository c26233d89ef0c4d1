#include "support/test_cool_camera_device.h"

using simulator::usb::CoolerBoard;
using simulator::usb::VendorCall;

TestCoolCameraDevice::TestCoolCameraDevice(simulator::usb::DeviceInfo info,
                                           CoolerBoard::Model model)
    : TestCameraDevice(std::move(info)), m_cooler(model) {
    OnRequest(CoolerBoard::kPowerRequest,
              [this](VendorCall& call) { return m_cooler.Power(call, Now()); });
    OnRequest(CoolerBoard::kReadingRequest,
              [this](VendorCall& call) { return m_cooler.Reading(call, Now()); });
}

double TestCoolCameraDevice::Temperature() const {
    auto lock = Lock();
    return m_cooler.TemperatureAt(Now());
}

int TestCoolCameraDevice::Drive() const {
    auto lock = Lock();
    return m_cooler.Drive();
}

void TestCoolCameraDevice::SetTemperature(double celsius) {
    auto lock = Lock();
    m_cooler.SetTemperature(celsius, Now());
}
