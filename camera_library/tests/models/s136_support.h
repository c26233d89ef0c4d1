#pragma once
// What the S136 tests share: a clean simulated bus with S136 cameras on it and a temporary
// settings store; a scene whose every sample tells where and when it was taken; a clock that
// moves only when the test moves it; the register writes a device received, and builders for
// the writes a test expects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "interface/CameraTable.h"
#include "models/s136/CCameraS136MC.h"
#include "ocellan/Ocellan.h"
#include "platform/clock.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/coordinate_scene.h"
#include "simulator/usb/s136_camera.h"

namespace s136_test {

using simulator::usb::Bus;
using simulator::usb::S136Camera;

// The pattern whose samples tell where and when they were taken.
inline constexpr auto SceneSample = simulator::usb::CoordinateScene::Sample;
struct CoordinateScene : simulator::usb::CoordinateScene {
    CoordinateScene()
        : simulator::usb::CoordinateScene(S136Camera::kSensorWidth, S136Camera::kSensorHeight) {}
};

// Tick counts stand still until Advance; sleeps pause a moment in real time and move nothing,
// so waits of seconds inside the worker pass at once.
class ManualClock final : public platform::clock::TimeSource {
  public:
    std::chrono::nanoseconds Monotonic() override { return std::chrono::nanoseconds(m_ns.load()); }
    platform::clock::WallTime Wall() override { return std::chrono::system_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(std::min(duration, std::chrono::milliseconds(1)));
    }
    void Advance(std::chrono::nanoseconds step) { m_ns += step.count(); }

  private:
    std::atomic<std::int64_t> m_ns{std::int64_t{1} << 40};
};

// One write of a sensor (0xB6) or FPGA (0xBD) register.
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
// A value of `bytes` bytes into consecutive sensor registers, least significant first.
Writes SensorBytes(std::uint16_t reg, std::uint32_t value, int bytes);
// The writes framed by the register hold.
Writes Held(const Writes& writes);
Writes Join(std::initializer_list<Writes> parts);

class S136Test : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        camera.reset();
        Reset();
    }

    // Closes every camera of the interface and empties the bus.
    static void Reset();

    std::shared_ptr<S136Camera> Plug(std::uint16_t productId = 0x136C, bool usb3Host = true);
    // A model object opened on the ordinal-th device of its ids and initialised.
    std::unique_ptr<CCameraS136MC> OpenModel(int ordinal = 1);

    platform::testing::TempDir store;
    platform::testing::ScopedEnv storeDir{"OCELLAN_REGISTRY_DIR", store.Path().c_str()};
    std::unique_ptr<CCameraS136MC> camera;
};

}  // namespace s136_test
