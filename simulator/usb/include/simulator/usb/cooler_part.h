#pragma once
// The cooler board of a cooled camera as a part of its device (SimDevice::AddPart): it answers
// the board's power and reading requests (CoolerBoard) on the device's bus clock.
#include "simulator/usb/cooler_board.h"
#include "simulator/usb/device_part.h"

namespace simulator::usb {

class CoolerPart final : public DevicePart {
  public:
    CoolerPart() = default;
    explicit CoolerPart(CoolerBoard::Model model) : m_board(model) {}

    // The board now, on the bus clock.
    double Temperature() const;
    // The last drive value received (CoolerBoard::kDriveOff until one comes).
    int Drive() const;
    // The sensor is at `celsius` from now on; the board settles toward another ambient.
    void SetTemperature(double celsius);
    void SetAmbient(double celsius);

    // For the device's own handlers and hooks (the device lock is held there).
    double TemperatureLocked() const { return m_board.TemperatureAt(Now()); }

  private:
    void RegisterRequests() override;

    CoolerBoard m_board;
};

}  // namespace simulator::usb
