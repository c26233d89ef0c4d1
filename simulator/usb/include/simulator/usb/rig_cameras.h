#pragma once
// How the golf rig gets its two cameras onto the bus without knowing the camera model: the
// model's simulated device registers a factory here, and the rig asks it for the main and the
// side camera, each looking at the rig's scene for that camera.
//
// What the model's side does: it calls SetRigCameraFactory from a static initializer of its own
// source file in this library, with a factory that makes its device for r.productId looking at
// *r.scene. The device it makes shows the product id asked for, is not attached yet (the rig plugs
// it in), and renders the payload of every frame it sends with scene.RenderWindow, for the window
// and the exposure its registers hold at that frame, adding nothing of its own to the samples (no
// black level, white balance or gain beyond what SensorExposure carries): the scene's levels
// are what the sensor program's detection is tuned to.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/usb/camera_products.h"
#include "simulator/usb/sensor_scene.h"
#include "simulator/usb/sim_device.h"

namespace simulator::usb {

enum class RigCameraRole { Main, Side };

// The product ids the sensor program tells its cameras apart by ("-A" main, "-B" side).
inline constexpr std::uint16_t kRigMainProductId = platform::usb::product::kS136MC_A;
inline constexpr std::uint16_t kRigSideProductId = platform::usb::product::kS136MC_B;

struct RigCameraRequest {
    RigCameraRole role = RigCameraRole::Main;
    std::uint16_t productId = kRigMainProductId;
    // Borrowed: the rig keeps the scene alive for as long as the device is on the bus (it takes
    // its devices off the bus before the scene goes).
    SensorScene* scene = nullptr;
};

// Makes a device, not yet attached; null when it cannot.
using RigCameraFactory = std::function<std::shared_ptr<SimDevice>(const RigCameraRequest&)>;

// The last factory set wins; an empty one takes it away. Thread-safe.
void SetRigCameraFactory(RigCameraFactory factory);
// The factory set, or an empty one.
RigCameraFactory GetRigCameraFactory();

}  // namespace simulator::usb
