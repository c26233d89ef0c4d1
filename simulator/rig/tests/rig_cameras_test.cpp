// The seam to the camera model: the rig's cameras come from the factory the model registers,
// and OCELLAN_SIM_RIG puts them on the bus at the host's first look. The start-up cases run in
// child processes of their own, since the bus's start-up work runs once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/testing/temp_env.h"
#include "platform/usb/device.h"
#include "rig_test_support.h"
#include "simulator/usb/bus.h"
#include "stand_in_camera.h"

namespace rig_test {
namespace {

using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::RigCameraRequest;
using simulator::usb::SetRigCameraFactory;

const platform::usb::Guid kCameraGroup =
    *platform::usb::GroupOf(platform::usb::kCameraVendorId, simulator::usb::kRigMainProductId);

// Each test starts from an empty bus on the virtual clock, so bus time moves only when a test
// calls Advance. TearDown clears the factory because a test's factory lambda can capture its own
// locals by reference, and a later test must not call it.
class RigCameras : public testing::Test {
  protected:
    void SetUp() override {
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::Virtual);
    }
    void TearDown() override {
        SetRigCameraFactory({});
        Bus::Instance().Clear();
    }
};

TEST_F(RigCameras, ComeFromTheRegisteredFactoryAndLeaveWithTheRig) {
    std::vector<RigCameraRequest> asked;
    // The factory is called once per camera. The vector records each request so the test can check
    // the order, the product ids and the scene pointers.
    SetRigCameraFactory([&asked](const RigCameraRequest& request) {
        asked.push_back(request);
        return StandInCamera::Factory()(request);
    });
    auto rig = RigOf(ScriptOf(R"({"events": [{"place": "driver"}, {"wait": 1}]})"));
    ASSERT_EQ(rig->AttachCameras(), "");
    ASSERT_EQ(asked.size(), 2u);
    // The main camera is requested before the side camera. Each request points at the scene the
    // rig renders for that role, not at a copy.
    EXPECT_EQ(asked[0].role, CameraRole::Main);
    EXPECT_EQ(asked[0].productId, 0x136C);
    EXPECT_EQ(asked[0].scene, &rig->Scene(CameraRole::Main));
    EXPECT_EQ(asked[1].role, CameraRole::Side);
    EXPECT_EQ(asked[1].productId, 0x136D);
    EXPECT_EQ(asked[1].scene, &rig->Scene(CameraRole::Side));
    EXPECT_EQ(Bus::Instance().Devices().size(), 2u);
    EXPECT_NE(rig->AttachCameras(), "");  // once only
    // Destroying the rig takes both of its devices off the bus.
    rig.reset();
    EXPECT_TRUE(Bus::Instance().Devices().empty());
}

TEST_F(RigCameras, AttachNothingWithoutAWorkingFactory) {
    SetRigCameraFactory({});  // the simulated camera model registers one when it is loaded
    auto rig = RigOf(ScriptOf(R"({"events": [{"wait": 1}]})"));
    // With no factory registered, AttachCameras returns a reason rather than an empty text, and
    // the same rig can be asked again after a factory is set.
    EXPECT_NE(rig->AttachCameras().find("no simulated camera model"), std::string::npos);
    int made = 0;
    // This factory makes the main camera but returns null for the side camera.
    SetRigCameraFactory(
        [&made](const RigCameraRequest& request) -> std::shared_ptr<simulator::usb::SimDevice> {
            if (request.role == CameraRole::Side) return nullptr;
            ++made;
            return StandInCamera::Factory()(request);
        });
    EXPECT_NE(rig->AttachCameras().find("made no side camera"), std::string::npos);
    // The main camera was made before the side request failed. Even so, the bus is empty
    // afterwards, so a failed attach leaves no half of the pair on the bus.
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(Bus::Instance().Devices().empty());
}

// Child process checks: each returns what went wrong, or an empty text.
std::string TwoCamerasShowTheRig() {
    // Start-up failures appear as the backend's problem text, so that is checked before any device
    // is counted.
    if (!platform::usb::BackendProblem().empty())
        return "problem: " + platform::usb::BackendProblem();
    platform::usb::Device device(kCameraGroup);
    if (device.DeviceCount() != 2) return "devices: " + std::to_string(device.DeviceCount());
    // The side camera is opened first and the main camera last, so the device left open, which
    // gets the stream, is the main camera.
    if (!device.Open(1) || device.ProductId() != 0x136D) return "device 1 is not the side camera";
    if (!device.Open(0) || device.ProductId() != 0x136C) return "device 0 is not the main camera";
    std::size_t none = 0;
    // The start command sends no data, so `none` stays a zero length.
    if (!device.VendorTransfer({platform::usb::Direction::Out, StandInCamera::kStart}, nullptr,
                               none))
        return "no stream";
    std::vector<std::uint8_t> frame(kRoiSize * kRoiSize);
    platform::usb::Transfer slot;
    // The read is queued before the clock moves. On the virtual clock, advancing 3 ms of bus time
    // is what lets a frame fill the slot, and Wait with a timeout of 0 only checks that it has.
    device.BulkIn().Begin(slot, frame.data(), frame.size());
    Bus::Instance().Advance(std::chrono::milliseconds(3));
    std::size_t received = 0;
    if (!device.BulkIn().Wait(slot, 0) || !device.BulkIn().Finish(slot, received) ||
        received != frame.size())
        return "no frame";
    // The driver's ball lies on the tee, at the middle of the base region.
    int ball = 0, corner = 0;
    // Two 24 x 24 patches of 576 pixels each are compared. At least 250 pixels above 180 must sit
    // at the region's middle, and none at the corner near (10, 10).
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            ball += frame[(150 + y) * kRoiSize + 150 + x] > 180;
            corner += frame[(10 + y) * kRoiSize + 10 + x] > 180;
        }
    if (ball < 250 || corner != 0)
        return "no ball: " + std::to_string(ball) + " " + std::to_string(corner);
    return {};
}

class RigStartUp : public testing::Test {
  protected:
    void SetUp() override {
        // The threadsafe style re-runs the test binary for each child, so the bus's
        // once-per-process start-up happens fresh inside every EXPECT_EXIT block.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        platform::testing::WriteFile(m_dir / "tee.json",
                                     R"({"events": [{"place": "driver"}, {"wait": 5}]})");
    }
    // Exits 0 when `check` finds nothing wrong; what it found goes to stderr. The child runs
    // the fixture too, and std::exit skips its destructor: its folder goes first.
    void ExitWith(const std::string& problem) {
        if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing before the child reaches
        // exit.
        std::filesystem::remove_all(m_dir.Path(), ignored);
        std::exit(problem.empty() ? 0 : 1);
    }
    TempDir m_dir{"rig-startup"};
};

// Reading the cameras must also have created the truth log named by OCELLAN_SIM_RIG_TRUTH.
TEST_F(RigStartUp, PutsTheRigsCamerasOnTheBusAtTheHostsFirstLook) {
    EXPECT_EXIT(
        {
            setenv("OCELLAN_SIM_RIG", (m_dir / "tee.json").c_str(), 1);
            setenv("OCELLAN_SIM_RIG_TRUTH", (m_dir / "truth.jsonl").c_str(), 1);
            SetRigCameraFactory(StandInCamera::Factory());
            Bus::Instance().SetClockMode(ClockMode::Virtual);
            std::string problem = TwoCamerasShowTheRig();
            if (problem.empty() && !std::filesystem::exists(m_dir / "truth.jsonl"))
                problem = "no truth log";
            ExitWith(problem);
        },
        testing::ExitedWithCode(0), "");
}

// The pattern requires the rig's message on stderr to name the script file as well as the reason.
TEST_F(RigStartUp, TellsWhyWhenNoCameraModelIsThere) {
    EXPECT_EXIT(
        {
            setenv("OCELLAN_SIM_RIG", (m_dir / "tee.json").c_str(), 1);
            setenv("OCELLAN_SIM_RIG_TRUTH", (m_dir / "truth.jsonl").c_str(), 1);
            SetRigCameraFactory({});  // a bus without the simulated camera model
            platform::usb::Device device(kCameraGroup);
            std::string problem = platform::usb::BackendProblem();
            ExitWith(device.DeviceCount() == 0 &&
                             problem.find("no simulated camera model") != std::string::npos
                         ? ""
                         : "problem: " + problem);
        },
        testing::ExitedWithCode(0), "golf rig .*tee.json: no simulated camera model");
}

// The hit event has no speed, so the script fails to parse. The host then sees no devices, and the
// parser's reason is the backend problem.
TEST_F(RigStartUp, TellsWhyWhenTheScriptIsWrong) {
    EXPECT_EXIT(
        {
            platform::testing::WriteFile(m_dir / "bad.json", R"({"events": [{"hit": {}}]})");
            setenv("OCELLAN_SIM_RIG", (m_dir / "bad.json").c_str(), 1);
            SetRigCameraFactory(StandInCamera::Factory());
            platform::usb::Device device(kCameraGroup);
            std::string problem = platform::usb::BackendProblem();
            ExitWith(device.DeviceCount() == 0 &&
                             problem.find("\"speed\" is missing") != std::string::npos
                         ? ""
                         : "problem: " + problem);
        },
        testing::ExitedWithCode(0), "");
}

// Without OCELLAN_SIM_RIG the rig stays out entirely. There are no devices, and the absence is not
// reported as a problem.
TEST_F(RigStartUp, DoesNothingWithoutAScript) {
    EXPECT_EXIT(
        {
            unsetenv("OCELLAN_SIM_RIG");
            SetRigCameraFactory(StandInCamera::Factory());
            platform::usb::Device device(kCameraGroup);
            ExitWith(device.DeviceCount() == 0 && platform::usb::BackendProblem().empty()
                         ? ""
                         : "devices");
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rig_test
