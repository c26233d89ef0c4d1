#pragma once
// The pulse-guide port of a camera: four lines (north, south, east, west) that request 0xB0
// switches on and 0xB1 off, value = the line. Other values are refused.
#include <array>
#include <cstdint>

#include "simulator/usb/device_part.h"

namespace simulator::usb {

class GuidePort : public DevicePart {
  public:
    static constexpr std::uint8_t kOn = 0xB0;
    static constexpr std::uint8_t kOff = 0xB1;

    bool IsOn(int line) const;
    // How often each line was switched on.
    int Pulses(int line) const;

  protected:
    void RegisterRequests() override;

  private:
    bool Switch(const VendorCall& call, bool on);

    std::array<bool, 4> m_on{};
    std::array<int, 4> m_pulses{};
};

}  // namespace simulator::usb
