// The kit's transfer state machine against a fake with libusb's asynchronous completions.
#include "fake_backend.h"
#include "platform/usb/device.h"
#include "usb_contract.h"

namespace {

class FakeEnv final : public usb_contract::Env {
  public:
    void SetUp() override { usb_fake::FakeBackend::Instance().Clear(); }
    void TearDown() override { usb_fake::FakeBackend::Instance().Clear(); }
    void Plug(int port, std::uint16_t productId,
              std::optional<platform::usb::Guid> group) override {
        usb_fake::FakeBackend::Instance().Plug(port, productId, group);
    }
    void Unplug(int port) override { usb_fake::FakeBackend::Instance().Unplug(port); }
    void SendFrame(int port, std::size_t bytes) override {
        usb_fake::FakeBackend::Instance().SendFrame(port, bytes);
    }
};

using usb_contract::UsbContract;
INSTANTIATE_TEST_SUITE_P(Fake, UsbContract,
                         testing::Values(usb_contract::EnvFactory{
                             "Fake",
                             []() -> std::unique_ptr<usb_contract::Env> {
                                 return std::make_unique<FakeEnv>();
                             }}),
                         usb_contract::EnvName);

// A device the user may not open (no udev rule) is still identified, so that it keeps its
// camera index; every use fails until it can be opened.
TEST(FakeKit, IdentificationSurvivesARefusedOpen) {
    auto& fake = usb_fake::FakeBackend::Instance();
    fake.Clear();
    fake.Plug(1, 0x136C, std::nullopt);
    fake.Deny(1, true);
    platform::usb::Device device(platform::usb::kDefaultDriverGroup);
    ASSERT_EQ(device.DeviceCount(), 1);
    EXPECT_FALSE(device.Open(0));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.VendorId(), 0x03C3);
    EXPECT_EQ(device.ProductId(), 0x136C);
    std::uint8_t data[1] = {5};
    std::size_t length = 1;
    platform::usb::VendorRequest write{platform::usb::Direction::Out, usb_contract::kWriteScratch};
    EXPECT_FALSE(device.VendorTransfer(write, data, length));
    fake.Deny(1, false);
    length = 1;
    EXPECT_TRUE(device.VendorTransfer(write, data, length));
    EXPECT_TRUE(device.IsOpen());
    fake.Clear();
}

}  // namespace
