#pragma once
// A model's tests on the simulated bus: a clean library and bus before and after each test, a
// temporary settings store, devices of the model's personality plugged in, and model objects
// opened on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "interface/CameraTable.h"
#include "ocellan/Ocellan.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "support/library_reset.h"

template <class Device>
class ModelOnBusTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetLibraryAndBus(); }
    void TearDown() override { ResetLibraryAndBus(); }

    std::shared_ptr<Device> Plug(std::uint16_t productId, bool usb3Host = true) {
        simulator::usb::DeviceInfo info(productId);
        if (!usb3Host) info.OnUsb2Port();
        return simulator::usb::Bus::Instance().Add<Device>(info);
    }

    // Two cameras of the product, enumerated: the second, index 1, opens with ordinal 2.
    std::shared_ptr<Device> PlugSecondOfTwo(std::uint16_t productId) {
        Plug(productId);
        auto second = Plug(productId);
        EXPECT_EQ(DuvixGetNumOfConnectedCameras(), 2);
        return second;
    }
    // The interface's property record of a camera index.
    static _Duvix_CAMERA_INFO Property(int index) {
        _Duvix_CAMERA_INFO info{};
        EXPECT_EQ(DuvixGetCameraProperty(&info, index), Duvix_OK);
        return info;
    }

    // Opens the camera index through the interface: the table's object, opened on the
    // product's ordinal-th camera.
    static std::shared_ptr<CCameraBase> OpenThroughInterface(int index, std::uint16_t productId,
                                                             int ordinal) {
        EXPECT_EQ(CameraTable::Instance().Camera(index), nullptr);  // a query's object is gone
        EXPECT_EQ(DuvixOpenCamera(index), Duvix_OK);
        auto camera = CameraTable::Instance().Camera(index);
        if (camera == nullptr) return nullptr;
        EXPECT_EQ(camera->m_openOrdinal, ordinal);
        EXPECT_EQ(camera->m_usbDevice->ProductId(), productId);
        return camera;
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
