#pragma once
// The register writes and commands a simulated device received, and builders for the writes
// a test expects.
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "simulator/usb/sim_device.h"

namespace register_log {

// One write of an 8-bit sensor register (0xB6), a 16-bit one (0xA6) or an FPGA register (0xBD).
struct RegisterWrite {
    std::uint8_t request;
    std::uint16_t reg;
    std::uint16_t value;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};
std::ostream& operator<<(std::ostream& out, const RegisterWrite& w);

using Writes = std::vector<RegisterWrite>;

// The device's sensor and FPGA register writes in the order they came.
Writes RegisterWrites(const simulator::usb::SimDevice& device);
// Requests without data the device received (streaming, clock), in order, as their codes.
std::vector<std::uint8_t> Commands(const simulator::usb::SimDevice& device);

RegisterWrite Sensor(std::uint16_t reg, std::uint16_t value);
RegisterWrite Fpga(std::uint16_t reg, std::uint16_t value);
RegisterWrite Word(std::uint16_t reg, std::uint16_t value);
// A value of `bytes` bytes into consecutive sensor registers, least significant first.
Writes SensorBytes(std::uint16_t reg, std::uint32_t value, int bytes);
// The writes framed by the sensor's register hold.
Writes HeldBy(std::uint16_t hold, const Writes& writes);
// The writes framed by the FPGA's update hold (FPGA 1).
Writes FpgaHeld(const Writes& writes);
Writes Join(std::initializer_list<Writes> parts);

}  // namespace register_log
