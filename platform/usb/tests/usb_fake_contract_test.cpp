// The kit's transfer state machine against a fake with libusb's asynchronous completions.
#include "fake_backend.h"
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

}  // namespace
