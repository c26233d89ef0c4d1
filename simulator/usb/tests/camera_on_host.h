#pragma once
// A simulated camera personality seen from the host side of the kit, on the bus's virtual
// clock: the device plugged in, a host device object, vendor commands, and whether a frame
// arrives while the clock moves on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/usb/device.h"
#include "simulator/usb/bus.h"

template <class Camera>
class CameraOnHost : public testing::Test {
  protected:
    void SetUp() override {
        simulator::usb::Bus::Instance().Clear();
        simulator::usb::Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
    }
    void TearDown() override {
        host.reset();
        simulator::usb::Bus::Instance().Clear();
        simulator::usb::Bus::Instance().SetClockMode(simulator::usb::ClockMode::RealTime);
    }

    void Attach(std::uint16_t productId) {
        camera = simulator::usb::Bus::Instance().Add<Camera>(simulator::usb::DeviceInfo(productId));
        host = std::make_unique<platform::usb::Device>(platform::usb::kDefaultDriverGroup);
    }
    bool Command(std::uint8_t request, std::uint16_t value = 0, std::uint16_t index = 0) {
        std::size_t length = 0;
        return host->VendorTransfer({platform::usb::Direction::Out, request, value, index}, nullptr,
                                    length);
    }
    // Whether a frame of `bytes` arrives while the clock moves on by `advance`.
    bool FrameWithin(std::chrono::nanoseconds advance, std::size_t bytes = 64 * 32) {
        platform::usb::Transfer slot;
        std::vector<std::uint8_t> buffer(bytes);
        host->BulkIn().Begin(slot, buffer.data(), buffer.size());
        simulator::usb::Bus::Instance().Advance(advance);
        const bool ended = host->BulkIn().Wait(slot, 0);
        std::size_t received = 0;
        const bool finished = host->BulkIn().Finish(slot, received);
        return ended && finished && received == buffer.size();
    }

    std::shared_ptr<Camera> camera;
    std::unique_ptr<platform::usb::Device> host;
};
