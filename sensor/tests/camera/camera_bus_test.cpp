// The camera objects against the camera library itself, with cameras on the simulated bus.
// The cameras here are the library's test model under the sensor's two model names; it is
// smaller than the sensor's region, so the reads fail and the loop reports faults (with no
// relauncher to start) while the opens and the selection run as they do on the real model.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "ocellan/Ocellan.h"
#include "simulator/usb/bus.h"
#include "support/test_camera_device.h"
#include "support/test_camera_model.h"

namespace {

using namespace camera_test;

constexpr std::uint16_t kVariantA = 0x136C;
constexpr std::uint16_t kVariantB = 0x136D;

class CameraOnTheBus : public CameraFixture {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        for (int index = 0; index < 8; ++index) DuvixCloseCamera(index);
        simulator::usb::Bus::Instance().Clear();
        DuvixGetNumOfConnectedCameras();
    }
    static void Plug(const std::vector<std::uint16_t>& productIds) {
        for (std::uint16_t id : productIds)
            simulator::usb::Bus::Instance().Add<TestCameraDevice>(simulator::usb::DeviceInfo(id));
    }

    platform::testing::TempDir m_store;
    platform::testing::ScopedEnv m_storeDir{"OCELLAN_REGISTRY_DIR", m_store.Path().c_str()};
    ScopedRelauncherProgram m_relauncher{Path("no-relauncher-here")};
    std::unique_ptr<ScopedCameraModel> m_model =
        RegisterTestModel({{0x136A, kVariantA, kVariantB},
                           {"Grelva Omk136MC", "Grelva Omk136MC-A", "Grelva Omk136MC-B"}},
                          true, std::make_shared<TestModelHooks>());
};

TEST_F(CameraOnTheBus, EachCameraIsFoundByItsModelNameAtIndexZeroOrOne) {
    struct Case {
        std::vector<std::uint16_t> plugged;
        int wantMain, wantSide;
    };
    const Case cases[] = {
        {{kVariantA, kVariantB}, 0, 1},
        {{kVariantB, kVariantA}, 1, 0},
        {{kVariantB}, -1, 0},
        {{kVariantA}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wantMain << " / " << c.wantSide);
        Reset();
        Plug(c.plugged);
        m_log.Clear();
        CMainCamera main;
        CSideCamera side;
        // As the main window opens them: the main camera first, then the side camera.
        EXPECT_EQ(main.Open(WorkDir().c_str(), SENSOR_TOP_MAIN), c.wantMain >= 0);
        EXPECT_EQ(side.Open(WorkDir().c_str(), SENSOR_TOP_SIDE), c.wantSide >= 0);
        EXPECT_EQ(main.m_cameraIndex, c.wantMain);
        EXPECT_EQ(side.m_cameraIndex, c.wantSide);
        const int count = static_cast<int>(c.plugged.size());
        for (int index = 0; index < count; ++index) {
            const std::string name =
                c.plugged[index] == kVariantA ? "Grelva Omk136MC-A" : "Grelva Omk136MC-B";
            EXPECT_TRUE(m_log.Contains("-> CameraProperty : " + name +
                                       " , cameraIndex : " + std::to_string(index) +
                                       ", numDevices : " + std::to_string(count) + " <-\n"))
                << m_log.Text();
        }
        EXPECT_EQ(main.m_isCapturing != 0, c.wantMain >= 0);
        EXPECT_EQ(side.m_isCapturing != 0, c.wantSide >= 0);
        main.Stop();
        side.Stop();
        EXPECT_FALSE(main.m_isCapturing);
        EXPECT_FALSE(side.m_isCapturing);
    }
}

TEST_F(CameraOnTheBus, TheOpenSetsTheRegionAndControlsInTheLibrary) {
    Plug({kVariantA});
    WriteText("setting_top.ini", "[setting]\nexposure=800\ngain=50\n");
    CMainCamera camera;
    ASSERT_TRUE(camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    EXPECT_EQ(camera.GetGain(), 50);
    EXPECT_EQ(camera.GetVideoTimeout(), 20 * 800 + 5000);
    std::int32_t value = -1;
    Duvix_BOOL isAuto = Duvix_TRUE;
    ASSERT_EQ(DuvixGetControlValue(0, Duvix_FLIP, &value, &isAuto), Duvix_OK);
    EXPECT_EQ(value, 0);
    camera.Stop();
}

}  // namespace
