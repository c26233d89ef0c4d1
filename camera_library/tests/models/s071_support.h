#pragma once
// The S071 family's cameras on the simulated bus (support/model_on_bus.h), opened by product
// id, and the register writes a device received (support/register_log.h).
#include <gtest/gtest.h>

#include "models/s071/CCameraS071.h"
#include "simulator/usb/s071_camera.h"
#include "support/model_on_bus.h"
#include "support/register_log.h"

namespace s071_test {

using namespace register_log;
using simulator::usb::Bus;
using simulator::usb::S071Camera;

inline constexpr std::uint16_t kS071 = 0x071A;
inline constexpr std::uint16_t kS128 = 0x128A;
inline constexpr std::uint16_t kS094 = 0x094A;

class S071Test : public ModelOnBusTest<S071Camera> {
  protected:
    // The model of the product, opened on the first camera of it and initialised.
    std::unique_ptr<CCameraS071> Open(std::uint16_t productId) {
        switch (productId) {
            case kS071:
                return OpenModel<CCameraS071MC>();
            case kS128:
                return OpenModel<CCameraS128MC>();
            case kS094:
                return OpenModel<CCameraS094MC>();
        }
        return nullptr;
    }
};

}  // namespace s071_test
