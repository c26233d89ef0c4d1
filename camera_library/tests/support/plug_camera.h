/*
 * Chooses a simulator class by the product id's top three hex digits and adds one device of it to
 * the bus singleton. It returns the shared device, or null when no class matches.
 */
#pragma once
// The simulated camera of a product id's model, plugged into the bus.
#include <cstdint>
#include <memory>

#include "simulator/usb/bus.h"
#include "simulator/usb/fpga_timed_camera.h"
#include "simulator/usb/s034_camera.h"
#include "simulator/usb/s035_camera.h"
#include "simulator/usb/s071_camera.h"
#include "simulator/usb/s120_camera.h"
#include "simulator/usb/s130_camera.h"
#include "simulator/usb/s136_camera.h"
#include "simulator/usb/s174_camera.h"

// The simulated camera of a product id's model; none for a model the simulator lacks.
inline std::shared_ptr<simulator::usb::SimDevice> PlugCameraOf(std::uint16_t productId) {
    using namespace simulator::usb;
    Bus& bus = Bus::Instance();
    const DeviceInfo info(productId);
    // Dropping the low hex digit groups a model's variants. For example, 0x136A, 0x136C and 0x136D
    // all give 0x136 and so an S136Camera.
    switch (productId >> 4) {
        case 0x034:
            // S034 and S130 devices are added with programmed set in their options, while the
            // other classes take their default construction.
            return bus.Add<S034Camera>(info, S034Camera::Options{.programmed = true});
        case 0x030:
        case 0x035:
            return bus.Add<S035Camera>(info);
        case 0x071:
        case 0x094:
        case 0x128:
            return bus.Add<S071Camera>(info);
        case 0x120:
            return bus.Add<S120Camera>(info);
        case 0x130:
            return bus.Add<S130Camera>(info, S130Camera::Options{.programmed = true});
        case 0x136:
            return bus.Add<S136Camera>(info);
        case 0x174:
            return bus.Add<S174Camera>(info);
        case 0x178:
        case 0x185:
        case 0x224:
        case 0x226:
        case 0x290:
            return bus.Add<FpgaTimedCamera>(info);
        // An unknown id adds nothing to the bus.
        default:
            return nullptr;
    }
}
