// The device kit's contract on the simulated bus.
#include <map>

#include "simulator/usb/bus.h"
#include "simulator/usb/pattern_device.h"
#include "usb_contract.h"

namespace {

using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;
using simulator::usb::PatternDevice;

// Frame period of each pattern device; SendFrame advances the clock by exactly this, so each call
// yields one frame.
constexpr auto kPeriod = std::chrono::milliseconds(1);

// Ties the device's scratch values and pattern to the contract's at compile time, so a mismatch
// fails the build.
static_assert(PatternDevice::kWriteScratch == usb_contract::kWriteScratch);
static_assert(PatternDevice::kReadScratch == usb_contract::kReadScratch);
static_assert(PatternDevice::PatternByte(5, 300) == usb_contract::PatternByte(5, 300));

DeviceInfo Info(std::uint16_t productId, std::optional<platform::usb::Guid> group) {
    DeviceInfo info(productId);
    info.group = group;
    return info;
}

class SimEnv final : public usb_contract::Env {
  public:
    void SetUp() override {
        Bus::Instance().Clear();
        // In the virtual clock mode, time moves only through Advance, so frames appear only when
        // SendFrame asks for them.
        Bus::Instance().SetClockMode(ClockMode::Virtual);
    }
    void TearDown() override {
        Bus::Instance().Clear();
        m_devices.clear();
    }
    void Plug(int port, std::uint16_t productId,
              std::optional<platform::usb::Guid> group) override {
        auto device = std::make_shared<PatternDevice>(Info(productId, group), 0, kPeriod);
        // Attach returns the port it used; the test fails if the bus placed the device elsewhere.
        ASSERT_EQ(Bus::Instance().Attach(device, port), port);
        device->Stream(true);  // one frame for every period the clock moves on
        m_devices[port] = device;
    }
    // at throws for a port that was never plugged.
    void Unplug(int port) override { Bus::Instance().Unplug(*m_devices.at(port)); }
    void SendFrame(int port, std::size_t bytes) override {
        // The size is set before the clock moves, so the single frame sent carries it.
        m_devices.at(port)->SetFrameBytes(bytes);
        Bus::Instance().Advance(kPeriod);
    }

  private:
    // Keeps each device alive and found by port for Unplug and SendFrame.
    std::map<int, std::shared_ptr<PatternDevice>> m_devices;
};

using usb_contract::UsbContract;
INSTANTIATE_TEST_SUITE_P(
    Sim, UsbContract,
    testing::Values(usb_contract::EnvFactory{
        "Sim", []() -> std::unique_ptr<usb_contract::Env> { return std::make_unique<SimEnv>(); }}),
    usb_contract::EnvName);

}  // namespace
