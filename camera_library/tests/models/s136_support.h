#pragma once
// What the S136 tests share: a clean simulated bus with S136 cameras on it and a temporary
// settings store; a scene whose every sample tells where and when it was taken; a clock that
// moves only when the test moves it (platform/testing/manual_clock.h); the register writes a
// device received, and builders for the writes a test expects (support/register_log.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "interface/CameraTable.h"
#include "models/s136/CCameraS136MC.h"
#include "ocellan/Ocellan.h"
#include "platform/clock.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/coordinate_scene.h"
#include "simulator/usb/s136_camera.h"
#include "support/register_log.h"

namespace s136_test {

using simulator::usb::Bus;
using simulator::usb::S136Camera;

// The pattern whose samples tell where and when they were taken.
inline constexpr auto SceneSample = simulator::usb::CoordinateScene::Sample;
struct CoordinateScene : simulator::usb::CoordinateScene {
    CoordinateScene()
        : simulator::usb::CoordinateScene(S136Camera::kSensorWidth, S136Camera::kSensorHeight) {}
};

using platform::testing::ManualClock;
using register_log::Commands;
using register_log::Fpga;
using register_log::Join;
using register_log::RegisterWrite;
using register_log::RegisterWrites;
using register_log::Sensor;
using register_log::SensorBytes;
using register_log::Writes;
// The writes framed by the register hold.
Writes Held(const Writes& writes);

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
