#pragma once
// A clean library for each interface test: no camera objects, an empty simulated bus, the
// test model registered for the S136 product ids (an A/B-variant model) and for 0x174A (a
// plain one), and a temporary settings store.
#include <gtest/gtest.h>

#include <memory>

#include "interface/CameraTable.h"
#include "ocellan/Ocellan.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "support/library_reset.h"
#include "support/test_camera_device.h"
#include "support/test_camera_model.h"

class InterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Reset();
        ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 0);
    }
    void TearDown() override { Reset(); }

    static void Reset() { ResetLibraryAndBus(); }

    std::shared_ptr<TestCameraDevice> Plug(std::uint16_t productId) {
        return simulator::usb::Bus::Instance().Add<TestCameraDevice>(
            simulator::usb::DeviceInfo(productId));
    }

    static std::shared_ptr<CCameraBase> Object(int index) {
        return CameraTable::Instance().Camera(index);
    }

    platform::testing::TempDir store;
    platform::testing::ScopedEnv storeDir{"OCELLAN_REGISTRY_DIR", store.Path().c_str()};
    std::shared_ptr<TestModelHooks> hooks = std::make_shared<TestModelHooks>();
    std::shared_ptr<TestModelHooks> plainHooks = std::make_shared<TestModelHooks>();
    std::unique_ptr<ScopedCameraModel> abModel = RegisterTestModel(
        {{0x136A, 0x136C, 0x136D}, {"Test Omk136MC", "Test Omk136MC-A", "Test Omk136MC-B"}}, true,
        hooks);
    std::unique_ptr<ScopedCameraModel> plainModel = RegisterTestModel(
        {{0x174A}, {"Test Omk174MC"}, L"SOFTWARE\\OmkTest174MC"}, false, plainHooks);
};

// The same with one camera of the A/B model (0x136A) enumerated and opened as index 0.
class OpenedCameraTest : public InterfaceTest {
  protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        device = Plug(0x136A);
        ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
        ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
        camera = Object(0);
    }
    void TearDown() override {
        camera.reset();
        InterfaceTest::TearDown();
    }

    std::shared_ptr<TestCameraDevice> device;
    std::shared_ptr<CCameraBase> camera;  // let go before closing to see the object go
};
