#pragma once
// A simulated camera seen from the host side of the kit: a clean bus on its virtual clock, the
// host's device object on the camera, vendor commands and register writes, whether a frame
// arrives while the bus moves on, and the sensor's temperature reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/usb/device.h"
#include "simulator/usb/bus.h"

template <class Camera>
class HostSide : public testing::Test {
  protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 32;

    void SetUp() override {
        simulator::usb::Bus::Instance().Clear();
        simulator::usb::Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
    }
    void TearDown() override {
        host.reset();
        simulator::usb::Bus::Instance().Clear();
        simulator::usb::Bus::Instance().SetClockMode(simulator::usb::Bus::DefaultMode());
    }

    // The only camera on the bus, a fresh one of the product id.
    void Attach(std::uint16_t productId) {
        host.reset();
        simulator::usb::Bus::Instance().Clear();
        camera = simulator::usb::Bus::Instance().Add<Camera>(simulator::usb::DeviceInfo(productId));
        host = std::make_unique<platform::usb::Device>(platform::usb::kDefaultDriverGroup);
    }
    bool Command(std::uint8_t request, std::uint16_t value = 0, std::uint16_t index = 0) {
        std::size_t length = 0;
        return host->VendorTransfer({platform::usb::Direction::Out, request, value, index}, nullptr,
                                    length);
    }
    // Little-endian values of `bytes` bytes into consecutive sensor (0xB6) or FPGA (0xBD)
    // registers.
    void Sensor(std::uint16_t reg, std::uint32_t value, int bytes = 1) {
        Write(0xB6, reg, value, bytes);
    }
    void Fpga(std::uint16_t reg, std::uint32_t value, int bytes = 1) {
        Write(0xBD, reg, value, bytes);
    }
    void Write(std::uint8_t request, std::uint16_t reg, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            ASSERT_TRUE(Command(request, static_cast<std::uint16_t>(reg + i),
                                static_cast<std::uint16_t>((value >> (8 * i)) & 0xFF)));
    }
    // One frame of `bytes` that arrives while the clock moves on by `advance`, if any.
    std::optional<std::vector<std::uint8_t>> Frame(
        std::size_t bytes, std::chrono::nanoseconds advance = std::chrono::milliseconds(100)) {
        platform::usb::Transfer slot;
        std::vector<std::uint8_t> buffer(bytes);
        host->BulkIn().Begin(slot, buffer.data(), buffer.size());
        simulator::usb::Bus::Instance().Advance(advance);
        const bool ended = host->BulkIn().Wait(slot, 0);
        std::size_t received = 0;
        const bool finished = host->BulkIn().Finish(slot, received);
        if (!ended || !finished || received != bytes) return std::nullopt;
        return buffer;
    }
    // Whether a frame of the 64 x 32 window arrives while the clock moves on by `advance`.
    bool FrameWithin(std::chrono::nanoseconds advance) {
        return Frame(std::size_t{kWidth} * kHeight, advance).has_value();
    }
    // The sensor's temperature: 12 bits in sixteenths of a degree, two's complement.
    float Temperature() {
        std::uint8_t reply[2] = {};
        std::size_t length = 2;
        EXPECT_TRUE(
            host->VendorTransfer({platform::usb::Direction::In, 0xB3, 0, 0}, reply, length));
        const int raw = reply[1] * 16 + (reply[0] >> 4);
        return raw < 2048 ? raw / 16.0f : -(4096 - raw) / 16.0f;
    }

    std::shared_ptr<Camera> camera;
    std::unique_ptr<platform::usb::Device> host;
};
