#include "s136_support.h"

#include <iomanip>

namespace s136_test {

namespace {
constexpr std::uint8_t kWriteSensor = 0xB6;
constexpr std::uint8_t kWriteFpga = 0xBD;
}  // namespace

std::ostream& operator<<(std::ostream& out, const RegisterWrite& w) {
    return out << (w.request == kWriteSensor ? "sensor 0x" : "fpga ") << std::hex << w.reg
               << " := 0x" << w.value << std::dec;
}

Writes RegisterWrites(const simulator::usb::SimDevice& device) {
    Writes writes;
    for (const auto& r : device.RequestLog())
        if (r.direction == simulator::usb::Direction::Out &&
            (r.request == kWriteSensor || r.request == kWriteFpga))
            writes.push_back({r.request, r.value, r.index});
    return writes;
}

std::vector<std::uint8_t> Commands(const simulator::usb::SimDevice& device) {
    std::vector<std::uint8_t> codes;
    for (const auto& r : device.RequestLog())
        if (r.direction == simulator::usb::Direction::Out && r.request != kWriteSensor &&
            r.request != kWriteFpga && r.data.empty())
            codes.push_back(r.request);
    return codes;
}

RegisterWrite Sensor(std::uint16_t reg, std::uint16_t value) {
    return {kWriteSensor, reg, value};
}

RegisterWrite Fpga(std::uint16_t reg, std::uint16_t value) {
    return {kWriteFpga, reg, value};
}

Writes SensorBytes(std::uint16_t reg, std::uint32_t value, int bytes) {
    Writes writes;
    for (int i = 0; i < bytes; ++i)
        writes.push_back(Sensor(static_cast<std::uint16_t>(reg + i), (value >> (8 * i)) & 0xFF));
    return writes;
}

Writes Held(const Writes& writes) {
    Writes held{Sensor(0x3001, 1)};
    held.insert(held.end(), writes.begin(), writes.end());
    held.push_back(Sensor(0x3001, 0));
    return held;
}

Writes Join(std::initializer_list<Writes> parts) {
    Writes all;
    for (const Writes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

void S136Test::Reset() {
    for (int i = 0; i < CameraTable::Instance().Count(); ++i) DuvixCloseCamera(i);
    Bus::Instance().Clear();
    Bus::Instance().SetClockMode(simulator::usb::ClockMode::RealTime);
    DuvixGetNumOfConnectedCameras();
}

std::shared_ptr<S136Camera> S136Test::Plug(std::uint16_t productId, bool usb3Host) {
    simulator::usb::DeviceInfo info(productId);
    if (!usb3Host) info.OnUsb2Port();
    return Bus::Instance().Add<S136Camera>(info);
}

std::unique_ptr<CCameraS136MC> S136Test::OpenModel(int ordinal) {
    auto model = std::make_unique<CCameraS136MC>(nullptr);
    model->m_openOrdinal = ordinal;
    if (!model->OpenCamera(ordinal)) return nullptr;
    model->InitCamera();
    return model;
}

}  // namespace s136_test
