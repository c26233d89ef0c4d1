#pragma once
// What the S174 tests share: a clean library and simulated bus with S174 cameras on it, a
// temporary settings store and models opened on their devices (support/model_on_bus.h), the
// register writes a device received (support/register_log.h).
#include <gtest/gtest.h>

#include <cstdint>

#include "models/s174/CCameraS174.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s174_camera.h"
#include "support/library_reset.h"
#include "support/model_on_bus.h"
#include "support/register_log.h"

namespace s174_test {

using namespace register_log;
using simulator::usb::Bus;
using simulator::usb::S174Camera;

inline constexpr std::uint16_t kHold = 0x20C;

// The writes framed by the S174's register hold.
inline Writes Held(const Writes& writes) {
    return HeldBy(kHold, writes);
}

class S174Test : public ModelOnBusTest<S174Camera> {};

}  // namespace s174_test
