/*
 * Puts one cooler board behind a sensor part. The board's power and reading requests and a
 * sensor-temperature request all read the same board model. The temperature reply uses the FPGA
 * camera's 12-bit encoding. The public accessors take the device lock, and every call passes the
 * device clock so the board can advance its modelled temperature to that moment.
 */
#include "simulator/usb/cooled_sensor.h"

#include "simulator/usb/fpga_camera.h"

namespace simulator::usb {

void CooledSensor::RegisterRequests() {
    Handle(CoolerBoard::kPowerRequest,
           [this](VendorCall& call) { return m_board.Power(call, Now()); });
    Handle(CoolerBoard::kReadingRequest,
           [this](VendorCall& call) { return m_board.Reading(call, Now()); });
    Handle(kSensorTemperatureRequest, [this](VendorCall& call) {
        // Only an IN request with room for the two reply bytes is answered. Any other request
        // reports failure.
        if (call.direction != Direction::In || call.data.size() < 2) return false;
        const auto reply = FpgaCamera::TemperatureReply(m_board.TemperatureAt(Now()));
        call.data[0] = reply[0];
        call.data[1] = reply[1];
        call.replyLength = 2;
        return true;
    });
}

double CooledSensor::Temperature() const {
    auto lock = Lock();
    return m_board.TemperatureAt(Now());
}

int CooledSensor::Drive() const {
    auto lock = Lock();
    return m_board.Drive();
}

void CooledSensor::SetTemperature(double celsius) {
    auto lock = Lock();
    m_board.SetTemperature(celsius, Now());
}

void CooledSensor::SetAmbient(double celsius) {
    auto lock = Lock();
    m_board.SetAmbient(celsius, Now());
}

}  // namespace simulator::usb
