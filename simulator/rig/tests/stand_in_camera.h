#pragma once
// A stand-in for the simulated camera model: a device that streams the scene's mosaic of a
// fixed 320 x 320 window, started and stopped by two vendor requests, at the camera's frame
// period. It shows the rig's seam as the camera model uses it.
#include <memory>

#include "simulator/rig/geometry.h"
#include "simulator/usb/rig_cameras.h"
#include "simulator/usb/sensor_scene.h"
#include "simulator/usb/sim_device.h"

namespace rig_test {

class StandInCamera : public simulator::usb::SimDevice, private simulator::usb::FrameSource {
  public:
    static constexpr std::uint8_t kStart = 0xA9;
    static constexpr std::uint8_t kStop = 0xAA;

    StandInCamera(std::uint16_t productId, simulator::usb::SensorScene& scene);

    void SetWindow(const simulator::usb::SensorWindow& window);
    simulator::usb::SensorWindow Window() const;

    // A factory for the rig that makes stand-ins.
    static simulator::usb::RigCameraFactory Factory();

  private:
    simulator::usb::Duration FramePeriod() override;
    std::size_t FrameBytes() override;
    void RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence,
                     simulator::usb::Time time) override;

    simulator::usb::SensorScene& m_scene;
    simulator::usb::SensorWindow m_window{simulator::rig::kBaseRoiX, simulator::rig::kBaseRoiY,
                                          simulator::rig::kRoiSize, simulator::rig::kRoiSize};
};

}  // namespace rig_test
