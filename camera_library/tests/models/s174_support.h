#pragma once
// What the S174 tests share: a clean library and simulated bus with S174 cameras on it, a
// temporary settings store, the register writes a device received (support/register_log.h),
// and models opened on their devices.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "models/s174/CCameraS174.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s174_camera.h"
#include "support/library_reset.h"
#include "support/register_log.h"

namespace s174_test {

using namespace register_log;
using simulator::usb::Bus;
using simulator::usb::S174Camera;

inline constexpr std::uint16_t kHold = 0x20C;

// The writes framed by the S174's register hold.
inline Writes Held(const Writes& writes) {
    return HeldBy(kHold, writes);
}

class S174Test : public ::testing::Test {
  protected:
    void SetUp() override { ResetLibraryAndBus(); }
    void TearDown() override { ResetLibraryAndBus(); }

    std::shared_ptr<S174Camera> Plug(std::uint16_t productId, bool usb3Host = true) {
        simulator::usb::DeviceInfo info(productId);
        if (!usb3Host) info.OnUsb2Port();
        return Bus::Instance().Add<S174Camera>(info);
    }

    // A model object opened on the ordinal-th device of its ids and initialised.
    template <class Model>
    std::unique_ptr<Model> OpenModel(int ordinal = 1) {
        auto model = std::make_unique<Model>(nullptr);
        if (!model->OpenCamera(ordinal)) return nullptr;
        model->InitCamera();
        return model;
    }

    platform::testing::TempDir store;
    platform::testing::ScopedEnv storeDir{"OCELLAN_REGISTRY_DIR", store.Path().c_str()};
};

}  // namespace s174_test
