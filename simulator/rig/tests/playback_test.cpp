// A rig that a sensor plays: its script starts once both cameras have shown a frame, the
// frames from there on do not depend on when the cameras started, and the program that drives
// the sensor reads how far the script has got from the rig's status block.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"
#include "rig_test_support.h"
#include "simulator/rig/rig_status.h"
#include "simulator/usb/bus.h"
#include "stand_in_camera.h"

namespace rig_test {
namespace {

const char* kScript = R"({"events": [{"wait": 0.5}, {"place": "driver"}, {"wait": 1.0},
    {"hit": {"speed": 60, "vAngle": 12, "path": "square"}}, {"wait": 1.0}]})";

std::unique_ptr<Rig> RigStartingWithBoth() {
    RigOptions options;
    options.start = Playback::Start::BothCameras;
    Rig::Made made = Rig::Make(ScriptOf(kScript), options);
    EXPECT_TRUE(made.errors.empty());
    return std::move(made.rig);
}

std::vector<std::uint8_t> RenderAt(Rig& rig, CameraRole role, Time time, std::uint64_t sequence) {
    std::vector<std::uint8_t> out(std::size_t(kRoiSize) * kRoiSize, 0xEE);
    rig.Scene(role).RenderWindow(out, BaseRegion(), kNominal, sequence, time);
    return out;
}

TEST(Playback, AScriptForBothCamerasStartsWithTheLaterAndShowsTheSameFramesWhateverTheStart) {
    // Two runs whose cameras started at other times, with other frame counts behind them.
    struct Start {
        Time main, side;
        std::uint64_t mainSequence, sideSequence;
    };
    const Start starts[] = {{AtSeconds(0.4), AtSeconds(1.3), 120, 7},
                            {AtSeconds(2.0), AtSeconds(2.1), 900, 4000}};
    std::vector<std::vector<std::uint8_t>> frames[2];
    for (int run = 0; run < 2; ++run) {
        auto rig = RigStartingWithBoth();
        const Start& s = starts[run];
        // The main camera alone: the script waits at its start.
        RenderAt(*rig, CameraRole::Main, s.main, s.mainSequence);
        EXPECT_FALSE(rig->playback().Origin());
        EXPECT_EQ(rig->playback().ScriptTime(CameraRole::Main, s.main + AtSeconds(0.9)), 0.0);
        RenderAt(*rig, CameraRole::Side, s.side, s.sideSequence);
        ASSERT_TRUE(rig->playback().Origin());
        EXPECT_EQ(*rig->playback().Origin(), s.side);
        // The ball on the tee and the ball in flight, in both cameras.
        for (double t : {1.0, 1.5 + 0.004, 1.5 + 0.008})
            for (CameraRole role : {CameraRole::Main, CameraRole::Side})
                frames[run].push_back(
                    RenderAt(*rig, role, s.side + AtSeconds(t),
                             (role == CameraRole::Main ? s.mainSequence : s.sideSequence) +
                                 static_cast<std::uint64_t>(t * 400)));
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (std::size_t k = 0; k < frames[0].size(); ++k)
        EXPECT_TRUE(frames[0][k] == frames[1][k]) << "frame " << k;
    // Frame to frame the noise still changes.
    EXPECT_FALSE(frames[0][0] == frames[0][2]);
}

TEST(RigStatus, TellsTheDriverHowFarTheScriptHasPlayedAndWhatTheBusSawOfEachCamera) {
    platform::testing::TempDir dir("rig-status-test");
    platform::testing::ScopedEnv windows("SORVANE_WINDOW_DIR", (dir.Path() / "windows").c_str());
    platform::testing::ScopedEnv shm("SORVANE_SHM_SUFFIX",
                                     platform::testing::UniqueShmSuffix().c_str());
    std::error_code error;
    auto status = RigStatus::Create("rig-status-test", error);
    ASSERT_TRUE(status) << error.message();
    EXPECT_FALSE(status->Written());
    EXPECT_FALSE(status->ScriptTime());

    simulator::usb::Bus::Instance().Clear();
    simulator::usb::Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
    simulator::usb::SetRigCameraFactory(StandInCamera::Factory());
    auto rig = RigStartingWithBoth();
    ASSERT_EQ(rig->AttachCameras(), "");
    platform::testing::ScopedEnv name(kRigStatusVariable, "rig-status-test");
    ASSERT_EQ(PublishRigStatus(*rig), "");
    EXPECT_TRUE(status->Written());
    EXPECT_FALSE(status->ScriptTime());  // no camera has shown a frame yet

    const Time start = simulator::usb::Bus::Instance().Now();
    RenderAt(*rig, CameraRole::Main, start, 1);
    RenderAt(*rig, CameraRole::Side, start, 1);
    simulator::usb::Bus::Instance().Advance(AtSeconds(0.25));
    ASSERT_TRUE(platform::testing::Eventually([&] {
        const auto t = status->ScriptTime();
        return t && *t >= 0.25;
    }));
    EXPECT_DOUBLE_EQ(*status->ScriptTime(), 0.25);
    const RigStatusBlock& block = status->Block();
    EXPECT_EQ(block.cameras[0].productId.load(), simulator::usb::kRigMainProductId);
    EXPECT_EQ(block.cameras[1].productId.load(), simulator::usb::kRigSideProductId);
    EXPECT_EQ(block.clockMode.load(),
              static_cast<std::uint32_t>(simulator::usb::ClockMode::Virtual));
    FinishRigStatus();
    EXPECT_EQ(block.ended.load(), 1u);

    // The status goes on being written for the rest of the process, as in a sensor's process,
    // whose rig stays too.
    rig.release();
    simulator::usb::Bus::Instance().Clear();
    simulator::usb::SetRigCameraFactory({});
    simulator::usb::Bus::Instance().SetClockMode(simulator::usb::Bus::DefaultMode());
}

}  // namespace
}  // namespace rig_test
