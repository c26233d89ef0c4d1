/*
 * Wraps a cooler board as a part that answers only the board's power and reading requests. Its
 * accessors and setters take the device lock and pass the device clock to the board.
 */
#include "simulator/usb/cooler_part.h"

namespace simulator::usb {

void CoolerPart::RegisterRequests() {
    Handle(CoolerBoard::kPowerRequest,
           [this](VendorCall& call) { return m_board.Power(call, Now()); });
    Handle(CoolerBoard::kReadingRequest,
           [this](VendorCall& call) { return m_board.Reading(call, Now()); });
}

double CoolerPart::Temperature() const {
    auto lock = Lock();
    return TemperatureLocked();
}

int CoolerPart::Drive() const {
    auto lock = Lock();
    return m_board.Drive();
}

void CoolerPart::SetTemperature(double celsius) {
    auto lock = Lock();
    m_board.SetTemperature(celsius, Now());
}

void CoolerPart::SetAmbient(double celsius) {
    auto lock = Lock();
    m_board.SetAmbient(celsius, Now());
}

}  // namespace simulator::usb
