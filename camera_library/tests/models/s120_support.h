#pragma once
// What the 120-sensor tests share: 120-sensor cameras on the simulated bus
// (support/model_on_bus.h), the register writes a device received (support/register_log.h,
// 16-bit writes as Word), and models opened on their devices by product id.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "models/s120/CCameraS120.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s120_camera.h"
#include "support/model_on_bus.h"
#include "support/register_log.h"

namespace s120_test {

using namespace register_log;
using simulator::usb::Bus;
using simulator::usb::S120Camera;

// The last value a device received for a 16-bit register, if any.
inline std::optional<std::uint16_t> LastWord(const simulator::usb::SimDevice& device,
                                             std::uint16_t reg) {
    std::optional<std::uint16_t> value;
    for (const RegisterWrite& w : RegisterWrites(device))
        if (w.request == Word(reg, 0).request && w.reg == reg) value = w.value;
    return value;
}

class S120Test : public ModelOnBusTest<S120Camera> {
  protected:
    // A camera with the personality's options.
    std::shared_ptr<S120Camera> Plug(std::uint16_t productId, S120Camera::Options options = {},
                                     bool usb3Host = true) {
        simulator::usb::DeviceInfo info(productId);
        if (!usb3Host) info.OnUsb2Port();
        return Bus::Instance().Add<S120Camera>(info, options);
    }

    // A model object of the class of a product id, opened on the ordinal-th device of its ids
    // and initialised.
    std::unique_ptr<CCameraS120> OpenModelOf(std::uint16_t productId, int ordinal = 1) {
        switch (productId) {
            case 0x120A:
                return OpenModel<CCameraS120MM>(ordinal);
            case 0x120B:
                return OpenModel<CCameraS120MC>(ordinal);
            case 0x120D:
                return OpenModel<CCameraS120MM_S>(ordinal);
            default:
                return OpenModel<CCameraS120MC_S>(ordinal);
        }
    }
};

}  // namespace s120_test
