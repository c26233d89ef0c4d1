// The sensor at a camera fault, with its own camera object: the main camera opens on the
// golf rig's simulated camera as the sensor opens it and its capture loop reads frames; then
// the camera stops sending them (the simulator's fault plan) and the read that waits for the
// next one fails. The loop's fault path writes its line to "./camera.txt", starts the
// relauncher beside this program and ends the process with exit code 0.
//
// With the argument "unplug" the camera is pulled off the bus instead: the read fails as soon
// as the library sees the device gone, so the fault path must end the process well inside the
// read's own limit (20 x the exposure + 5000 ms).
//
// Run in the installation directory (the working directory holds the settings files), with
// OCELLAN_SIM_RIG naming a shot script. The single instance belongs to the application's
// start-up, which this program leaves out. Any end but the fault path's is a failure:
//   2  the camera did not open         4  the loop read no frames
//   3  the rig's camera is not there   5  the fault did not end the process
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "camera/camera_steps.h"
#include "camera/main_camera.h"
#include "common/sensor_types.h"
#include "platform/testing/eventually.h"
#include "shot_sensing/shot_road_steps.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/rig_cameras.h"

namespace {

using namespace std::chrono_literals;

// Frames the loop reads before the fault, so that it fails a read of a running stream.
constexpr int kFramesBeforeFault = 20;
// Never sent again: every later wait for a frame runs out.
constexpr int kFramesWithheld = 1'000'000;
// Generous bounds on a shared machine: the stream's start, and the failed wait (20 x the
// exposure + 5000 ms) with the relauncher's start.
constexpr auto kStreamBound = 30s;
constexpr auto kFaultBound = 120s;
// Well below the read's limit at an exposure of 1000 (25 s), well above a prompt fault path.
constexpr auto kUnplugFaultBound = 10s;

// The sensor's own steps, counting the frames the loop hands them.
class CountingSteps final : public CameraSteps {
  public:
    int ProcessFrame(CMainCamera& camera) override {
        ++frames;
        return ShotRoadSteps().ProcessFrame(camera);
    }
    void CountFrames(CMainCamera& camera) override { ShotRoadSteps().CountFrames(camera); }
    void NotifyNotReady(CMainCamera& camera) override { ShotRoadSteps().NotifyNotReady(camera); }
    void ResetCheckLights(CMainCamera& camera) override {
        ShotRoadSteps().ResetCheckLights(camera);
    }
    AnalysisResult AnalyzeShot(CMainCamera& camera) override {
        return ShotRoadSteps().AnalyzeShot(camera);
    }

    std::atomic<int> frames{0};
};

std::shared_ptr<simulator::usb::SimDevice> RigMainCamera() {
    for (auto& device : simulator::usb::Bus::Instance().Devices())
        if (device->Info().productId == simulator::usb::kRigMainProductId) return device;
    return nullptr;
}

int Fail(int code, const char* why, CMainCamera& camera) {
    std::fprintf(stderr, "camera_fault_host: %s\n", why);
    camera.Stop();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const bool unplug = argc > 1 && std::string(argv[1]) == "unplug";
    CountingSteps steps;
    CMainCamera camera;
    camera.m_steps = &steps;
    const std::string workDir = std::filesystem::current_path().string();
    // The rig plugs its cameras in at this first look at the bus.
    if (!camera.Open(workDir.c_str(), SENSOR_TOP_MAIN)) return Fail(2, "no open", camera);
    const auto device = RigMainCamera();
    if (!device) return Fail(3, "no rig camera on the bus", camera);
    if (!platform::testing::Eventually([&] { return steps.frames >= kFramesBeforeFault; },
                                       kStreamBound))
        return Fail(4, "no frames", camera);
    if (unplug)
        simulator::usb::Bus::Instance().Unplug(*device);
    else
        device->Faults().SkipFrames(kFramesWithheld);

    // The capture thread ends the process from here on.
    std::this_thread::sleep_for(unplug ? kUnplugFaultBound : kFaultBound);
    return Fail(5, "the camera fault did not end the process", camera);
}
