/*
 * Reads a simulated device's request log and splits its host-to-device requests into register
 * writes (codes 0xB6, 0xBD, 0xA6) and data-free commands. It also builds expected sequences from
 * the same triples, so a test can compare the two vectors with ==.
 */
#include "support/register_log.h"

namespace register_log {

namespace {
constexpr std::uint8_t kWriteSensor = 0xB6;
constexpr std::uint8_t kWriteFpga = 0xBD;
constexpr std::uint8_t kWriteWord = 0xA6;

bool IsWrite(std::uint8_t request) {
    return request == kWriteSensor || request == kWriteFpga || request == kWriteWord;
}

// Any code other than 0xB6 and 0xA6 prints as fpga, which for the writes made in this file means
// 0xBD.
const char* FileOf(std::uint8_t request) {
    if (request == kWriteSensor) return "sensor 0x";
    if (request == kWriteWord) return "word 0x";
    return "fpga ";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const RegisterWrite& w) {
    // The closing std::dec returns the stream to decimal for later output. For example,
    // Sensor(0x3012, 0x20) prints as "sensor 0x3012 := 0x20".
    return out << FileOf(w.request) << std::hex << w.reg << " := 0x" << w.value << std::dec;
}

Writes RegisterWrites(const simulator::usb::SimDevice& device) {
    Writes writes;
    for (const auto& r : device.RequestLog())
        if (r.direction == simulator::usb::Direction::Out && IsWrite(r.request))
            writes.push_back({r.request, r.value, r.index});
    return writes;
}

std::vector<std::uint8_t> Commands(const simulator::usb::SimDevice& device) {
    std::vector<std::uint8_t> codes;
    for (const auto& r : device.RequestLog())
        if (r.direction == simulator::usb::Direction::Out && !IsWrite(r.request) && r.data.empty())
            codes.push_back(r.request);
    return codes;
}

RegisterWrite Sensor(std::uint16_t reg, std::uint16_t value) {
    return {kWriteSensor, reg, value};
}

RegisterWrite Fpga(std::uint16_t reg, std::uint16_t value) {
    return {kWriteFpga, reg, value};
}

RegisterWrite Word(std::uint16_t reg, std::uint16_t value) {
    return {kWriteWord, reg, value};
}

Writes SensorBytes(std::uint16_t reg, std::uint32_t value, int bytes) {
    Writes writes;
    for (int i = 0; i < bytes; ++i)
        writes.push_back(Sensor(static_cast<std::uint16_t>(reg + i), (value >> (8 * i)) & 0xFF));
    return writes;
}

Writes HeldBy(std::uint16_t hold, const Writes& writes) {
    // The hold register is set to 1 before the writes and back to 0 after them.
    Writes held{Sensor(hold, 1)};
    held.insert(held.end(), writes.begin(), writes.end());
    held.push_back(Sensor(hold, 0));
    return held;
}

Writes FpgaHeld(const Writes& writes) {
    return Join({{Fpga(1, 1)}, writes, {Fpga(1, 0)}});
}

Writes Join(std::initializer_list<Writes> parts) {
    Writes all;
    // Parts are joined in the order listed, and an empty part adds nothing.
    for (const Writes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace register_log
