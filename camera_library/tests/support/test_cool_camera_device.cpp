/*
 * Adds a cooler board as a part of the test camera device and forwards the temperature, drive and
 * setpoint calls to it.
 */
#include "support/test_cool_camera_device.h"

TestCoolCameraDevice::TestCoolCameraDevice(simulator::usb::DeviceInfo info,
                                           simulator::usb::CoolerBoard::Model model)
    : TestCameraDevice(std::move(info)), m_cooler(model) {
    AddPart(m_cooler);
}

double TestCoolCameraDevice::Temperature() const {
    return m_cooler.Temperature();
}

int TestCoolCameraDevice::Drive() const {
    return m_cooler.Drive();
}

void TestCoolCameraDevice::SetTemperature(double celsius) {
    m_cooler.SetTemperature(celsius);
}
