// Both cameras streaming on the bus, in the mode a process starts in, while two host threads
// read them, as the sensor's capture threads do: the scenes, the script clock and the truth
// log are shared.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/testing/temp_env.h"
#include "platform/usb/device.h"
#include "rig_test_support.h"
#include "simulator/usb/bus.h"
#include "stand_in_camera.h"

namespace rig_test {
namespace {

using simulator::usb::Bus;
using simulator::usb::ClockMode;

TEST(RigOnTheBus, TwoReadersGetFramesOfBothCamerasAndTheTruthOfTheShot) {
    platform::testing::TempDir dir("rig-threads");
    Bus::Instance().Clear();
    Bus::Instance().SetClockMode(Bus::DefaultMode());
    simulator::usb::SetRigCameraFactory(StandInCamera::Factory());
    RigOptions options;
    options.truthLog = dir / "truth.jsonl";
    // A putt right away, so that its frames come within the test's reads.
    Rig::Made made = Rig::Make(ScriptOf(R"({"events": [{"place": "putter"}, {"wait": 0.05},
        {"hit": {"speed": 2}}, {"wait": 1}]})"),
                               options);
    ASSERT_TRUE(made.rig);
    ASSERT_EQ(made.rig->AttachCameras(), "");

    const auto group =
        *platform::usb::GroupOf(platform::usb::kCameraVendorId, simulator::usb::kRigMainProductId);
    std::atomic<int> good{0};
    auto read = [&](int index) {
        platform::usb::Device device(group);
        if (device.DeviceCount() != 2 || !device.Open(index)) return;
        std::size_t none = 0;
        device.VendorTransfer({platform::usb::Direction::Out, StandInCamera::kStart}, nullptr,
                              none);
        // A loaded machine may hold a reader up for seconds; a read that gets no frame at all
        // ends this reader's reads, so a broken stream fails the count at once.
        device.BulkIn().SetTimeout(20000);
        std::vector<std::uint8_t> frame(kRoiSize * kRoiSize);
        for (int i = 0; i < 120; ++i) {
            std::size_t length = frame.size();
            if (!device.BulkIn().Read(frame.data(), length)) break;
            if (length == frame.size()) ++good;
        }
        device.VendorTransfer({platform::usb::Direction::Out, StandInCamera::kStop}, nullptr, none);
    };
    std::thread mainReader(read, 0);
    std::thread sideReader(read, 1);
    mainReader.join();
    sideReader.join();
    EXPECT_EQ(good.load(), 240);

    made.rig.reset();  // off the bus, truth written
    Bus::Instance().SetClockMode(ClockMode::Virtual);
    simulator::usb::SetRigCameraFactory({});
    std::string truth = platform::testing::ReadFile(dir / "truth.jsonl");
    EXPECT_NE(truth.find("\"club\":\"Putter\""), std::string::npos);
    EXPECT_NE(truth.find("\"side\":[{"), std::string::npos);
}

}  // namespace
}  // namespace rig_test
