/*
 * Builds a test device that renders the scene through a window, one byte per pixel, for each
 * frame. The constructor makes the device its own frame source and ties the kStart and kStop
 * vendor requests to streaming on and off. The device then asks the frame hooks for the period,
 * the frame size and the pixels, all from the current window. SetWindow and Window take the lock,
 * so the window can change while the device streams.
 */
#include "stand_in_camera.h"

#include <cmath>

#include "simulator/rig/palette.h"

namespace rig_test {

using namespace simulator::usb;

StandInCamera::StandInCamera(std::uint16_t productId, SensorScene& scene)
    : SimDevice(DeviceInfo(productId)), m_scene(scene) {
    SetFrameSource(this);
    OnRequest(kStart, [this](VendorCall&) {
        SetStreaming(true);
        return true;
    });
    OnRequest(kStop, [this](VendorCall&) {
        SetStreaming(false);
        return true;
    });
}

void StandInCamera::SetWindow(const SensorWindow& window) {
    auto lock = Lock();
    m_window = window;
}

SensorWindow StandInCamera::Window() const {
    auto lock = Lock();
    return m_window;
}

RigCameraFactory StandInCamera::Factory() {
    return [](const RigCameraRequest& request) -> std::shared_ptr<SimDevice> {
        // With no scene to render there is nothing to stream, so the rig gets no device.
        if (!request.scene) return nullptr;
        return std::make_shared<StandInCamera>(request.productId, *request.scene);
    };
}

Duration StandInCamera::FramePeriod() {
    // The period in seconds becomes whole nanoseconds, rounded to the nearest.
    return Duration{
        static_cast<std::int64_t>(std::llround(simulator::rig::kFramePeriodSeconds * 1e9))};
}

std::size_t StandInCamera::FrameBytes() {
    // One byte per pixel, so the default 320 x 320 window gives 102400 bytes.
    return std::size_t(m_window.width) * m_window.height;
}

void StandInCamera::RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) {
    m_scene.RenderWindow(frame, m_window,
                         {simulator::rig::kNominalExposureUs, simulator::rig::kNominalGain},
                         sequence, time);
}

}  // namespace rig_test
