#pragma once
// What the tests of the FPGA-timed models (S185, S224, S178) share: their cameras on the
// simulated bus (support/model_on_bus.h), the register writes a device received
// (support/register_log.h), and the classes opened on their devices.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "models/s178/CCameraS178.h"
#include "models/s185/CCameraS185.h"
#include "models/s224/CCameraS224.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/fpga_timed_camera.h"
#include "support/model_on_bus.h"
#include "support/register_log.h"

namespace fpga_timed_test {

using namespace register_log;
using simulator::usb::Bus;
using simulator::usb::FpgaTimedCamera;

// The register holds: the S185's and the S224's, the S178's.
inline constexpr std::uint16_t kS185Hold = 0x3001;
inline constexpr std::uint16_t kS178Hold = 0x3007;

// The class of a product id, made on a null device handle as the factory makes it.
inline std::unique_ptr<CCameraBase> MakeModel(std::uint16_t productId) {
    switch (productId) {
        case 0x185A:
            return std::make_unique<CCameraS185MC>(nullptr);
        case 0x185B:
            return std::make_unique<CCameraS185MC_C>(nullptr);
        case 0x224A:
            return std::make_unique<CCameraS224MC>(nullptr);
        case 0x224B:
            return std::make_unique<CCameraS224MC_C>(nullptr);
        case 0x226A:
            return std::make_unique<CCameraS226MC>(nullptr);
        case 0x290A:
            return std::make_unique<CCameraS290MC>(nullptr);
        case 0x178A:
            return std::make_unique<CCameraS178MC>(nullptr);
        case 0x178B:
            return std::make_unique<CCameraS178MC_C>(nullptr);
    }
    return nullptr;
}

class FpgaTimedTest : public ModelOnBusTest<FpgaTimedCamera> {
  protected:
    // A camera of the product id on the bus (`device`), and its class opened on it and
    // initialised; null when it does not open.
    std::unique_ptr<CCameraBase> Open(std::uint16_t productId, bool usb3Host = true) {
        device = Plug(productId, usb3Host);
        auto camera = MakeModel(productId);
        if (!camera || !camera->OpenCamera(1)) return nullptr;
        camera->InitCamera();
        return camera;
    }

    std::shared_ptr<FpgaTimedCamera> device;
};

}  // namespace fpga_timed_test
