// The sensor program's two cameras, "-A" (main) and "-B" (side), opened through the C interface
// with its open sequence and read on a thread each, in real time: in front of a grey card, and
// in front of the golf rig's tee.
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "s136_support.h"
#include "simulator/rig/geometry.h"
#include "simulator/rig/rig.h"
#include "simulator/rig/shot_script.h"
#include "support/host_open.h"

namespace {

using namespace s136_test;
using host_open::FindCameraByName;
using host_open::OpenLikeTheSensor;

constexpr int kSide = simulator::rig::kRoiSize;
constexpr int kFrameBytes = kSide * kSide;
constexpr int kWaitMs = 25000;  // the sensor program's wait at its exposure of 1000

// Reads `frames` frames of each camera on a thread of its own; the last frame of each. A reader
// that is done stops its camera's stream, as the sensor's capture loop closes its camera: on
// the paced bus, frames left waiting for a reader hold the clock for the other one too.
std::array<std::vector<unsigned char>, 2> ReadBoth(std::array<int, 2> indices, int frames) {
    std::array<std::vector<unsigned char>, 2> last;
    std::array<int, 2> failures{};
    std::array<std::thread, 2> readers;
    for (int k = 0; k < 2; ++k)
        readers[k] = std::thread([&, k] {
            last[k].assign(kFrameBytes, 0);
            for (int i = 0; i < frames; ++i)
                if (DuvixGetVideoData(indices[k], last[k].data(), kFrameBytes, kWaitMs) != Duvix_OK)
                    ++failures[k];
            DuvixStopVideoCapture(indices[k]);
        });
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(failures, (std::array<int, 2>{0, 0}));
    return last;
}

TEST_F(S136Test, BothCamerasDeliverLuminanceInFrontOfAGreyCard) {
    Plug(0x136C);
    Plug(0x136D);
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 2);
    const std::array<int, 2> indices{FindCameraByName("Grelva Omk136MC-A"),
                                     FindCameraByName("Grelva Omk136MC-B")};
    ASSERT_EQ(indices[0], 0);
    ASSERT_EQ(indices[1], 1);
    // The sensor's region of a fresh installation: the middle of the sensor.
    for (int index : indices) ASSERT_EQ(OpenLikeTheSensor(index), Duvix_OK);
    for (const auto& frame : ReadBoth(indices, 40))
        EXPECT_EQ(frame, std::vector<unsigned char>(kFrameBytes, 109));
    for (int index : indices) EXPECT_EQ(DuvixCloseCamera(index), Duvix_OK);
}

TEST_F(S136Test, BothCamerasSeeTheBallOnTheRigsTee) {
    auto load =
        simulator::rig::ParseShotScript(R"({"events": [{"place": "driver"}, {"wait": 5}]})");
    ASSERT_TRUE(load.script.has_value());
    auto made = simulator::rig::Rig::Make(*load.script);
    ASSERT_TRUE(made.rig != nullptr);
    made.rig->StartAt(Bus::Instance().Now());
    ASSERT_EQ(made.rig->AttachCameras(), "");
    ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 2);
    const std::array<int, 2> indices{FindCameraByName("Grelva Omk136MC-A"),
                                     FindCameraByName("Grelva Omk136MC-B")};
    for (int index : indices) ASSERT_EQ(OpenLikeTheSensor(index), Duvix_OK);
    const auto frames = ReadBoth(indices, 20);
    // The rig places the ball in the middle of each camera's base region; the mat is dark.
    for (const auto& frame : frames) {
        int ball = 0, corner = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                ball += frame[(150 + y) * kSide + 150 + x] > 150;
                corner += frame[(10 + y) * kSide + 10 + x] > 150;
            }
        EXPECT_GE(ball, 250);
        EXPECT_EQ(corner, 0);
    }
    // The cameras go before the rig takes its devices off the bus.
    for (int index : indices) EXPECT_EQ(DuvixCloseCamera(index), Duvix_OK);
}

}  // namespace
