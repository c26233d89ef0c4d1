// A long exposure of the early USB2 cameras (S034, S035, S130), one table across the models:
// more than the sensor's exposure register holds is slept by the host in steps of 500 ms with
// the sensor clock stopped (0xAE before, 0xAF after), and an exposure that fits again ends
// long-exposure mode after its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "firmware/ControllerFirmware.h"
#include "models/s034/CCameraS034MC.h"
#include "models/s035/CCameraS035.h"
#include "models/s130/CCameraS130MM.h"
#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "platform/usb/camera_products.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s034_camera.h"
#include "simulator/usb/s035_camera.h"
#include "simulator/usb/s130_camera.h"
#include "support/model_on_bus.h"
#include "support/register_log.h"
#include "support/stopped_clock.h"

namespace {

using namespace register_log;
using namespace std::chrono_literals;
using platform::testing::Eventually;
using simulator::usb::Bus;
using simulator::usb::DeviceInfo;
using simulator::usb::EarlyUsb2Camera;
namespace product = platform::usb::product;

struct RegisterValue {
    std::uint16_t reg;
    std::uint16_t value;
};

struct Exposure {
    std::uint64_t us;
    std::int64_t stoppedMs;                    // slept with the sensor clock stopped
    bool longAfter;                            // long-exposure mode once the frame is read
    Writes written{};                          // in this order among the exposure's register writes
    std::optional<RegisterValue> lastWrite{};  // the exposure's last write of the register
    std::optional<RegisterValue> registerAfter{};  // the register once the frame is read
};

struct Case {
    const char* model;
    std::shared_ptr<EarlyUsb2Camera> (*plug)();
    std::unique_ptr<CEarlyUsb2Camera> (*open)();
    int clockMHz;  // 0: the clock the model opens with
    std::vector<Exposure> exposures;
};

// A camera whose controller is programmed already, knowing the library's EEPROM loader.
template <class Device>
std::shared_ptr<EarlyUsb2Camera> PlugProgrammed(std::uint16_t productId) {
    auto device = Bus::Instance().Add<Device>(DeviceInfo(productId),
                                              typename Device::Options{.programmed = true});
    const firmware::EepromLoader loader = firmware::Fx2EepromLoader();
    device->Controller().SetLoader(loader.at0000, loader.at0800);
    return device;
}

template <class Model>
std::unique_ptr<CEarlyUsb2Camera> OpenFirst() {
    auto model = std::make_unique<Model>(nullptr);
    if (!model->OpenCamera(1)) return nullptr;
    model->InitCamera();
    return model;
}

std::optional<std::uint16_t> LastWrite(const EarlyUsb2Camera& device, std::uint16_t reg) {
    std::optional<std::uint16_t> value;
    for (const RegisterWrite& w : RegisterWrites(device))
        if (w.reg == reg) value = w.value;
    return value;
}

const Case kCases[] = {
    // 12 s at 24 MHz and the longest line is more rows than the exposure register holds: the
    // host sleeps it less the 2096 ms the sensor's own 12287 rows take once the clock runs
    // again (20 steps). A second fits again: slept whole, it ends the mode with its rows.
    {"S034MC",
     [] { return PlugProgrammed<simulator::usb::S034Camera>(product::kS034MC); },
     OpenFirst<CCameraS034MC>,
     0,
     {{12000000, 10000, true},
      {1000000, 1000, false, {}, {}, RegisterValue{0x3012, (24 * 1000000 - 29) / 4095}}}},
    // 12 s in 24 steps; the exposure register holds the long exposure's rows while the host
    // times it. 400 ms fits: slept whole, it ends the mode with its rows at 48 MHz.
    {"S035MC",
     [] {
         return std::static_pointer_cast<EarlyUsb2Camera>(
             Bus::Instance().Add<simulator::usb::S035Camera>(DeviceInfo(product::kS035MC)));
     },
     OpenFirst<CCameraS035MC>,
     48,
     {{12000000, 12000, true, {}, RegisterValue{0x0B, 0x6000}},
      {400000, 400, false, {}, {}, RegisterValue{0x0B, (48 * 400000 - 4) / 660}}}},
    // 10 s in 20 steps; the sensor holds the long exposure's rows in its long read mode,
    // restarted. The exposure still needs more rows than the register holds: the mode goes on.
    {"S130MM",
     [] { return PlugProgrammed<simulator::usb::S130Camera>(product::kS130MM); },
     OpenFirst<CCameraS130MM>,
     0,
     {{10000001, 10000, true, {Word(0x09, 0x3000), Word(0x1E, 0x8100), Word(0x0B, 1)}}}},
};

class EarlyUsb2LongExposure : public ModelOnBusTest<EarlyUsb2Camera> {};

TEST_F(EarlyUsb2LongExposure, IsSleptWithTheSensorClockStoppedUntilAnExposureFits) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.model);
        ResetLibraryAndBus();
        std::atomic<const StoppedClockCount::Device*> watched{nullptr};
        StoppedClockCount stopped(watched);
        platform::clock::ScopedTimeSource time(stopped.Clock());
        const std::shared_ptr<EarlyUsb2Camera> device = c.plug();
        std::unique_ptr<CEarlyUsb2Camera> camera = c.open();
        ASSERT_NE(camera, nullptr);
        if (c.clockMHz != 0) {
            ASSERT_TRUE(camera->SetCMOSClk(c.clockMHz));
        }
        ASSERT_TRUE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetExp(c.exposures.front().us, false));
        ASSERT_TRUE(camera->m_longExposure);
        for (const Exposure& e : c.exposures) {
            SCOPED_TRACE(e.us);
            ASSERT_TRUE(camera->SetExp(e.us, false));
            device->ClearRequestLog();
            const std::int64_t before = stopped.StoppedMs();
            watched = device.get();
            ASSERT_TRUE(camera->StartCapture(true));
            ASSERT_TRUE(Eventually([&] { return camera->m_expStatus != 1; }, 20s));
            EXPECT_EQ(camera->m_expStatus, 2);
            ASSERT_TRUE(Eventually([&] { return !camera->m_isCapturing; }, 20s));
            watched = nullptr;
            EXPECT_EQ(camera->m_expStatus, 2);
            EXPECT_EQ(stopped.StoppedMs() - before, e.stoppedMs);
            const std::vector<std::uint8_t> commands = Commands(*device);
            const auto stop = std::find(commands.begin(), commands.end(), 0xAE);
            ASSERT_NE(stop, commands.end());
            EXPECT_NE(std::find(stop, commands.end(), 0xAF), commands.end());
            if (!e.written.empty()) {
                const Writes writes = RegisterWrites(*device);
                EXPECT_NE(
                    std::search(writes.begin(), writes.end(), e.written.begin(), e.written.end()),
                    writes.end());
            }
            if (e.lastWrite) {
                EXPECT_EQ(LastWrite(*device, e.lastWrite->reg), e.lastWrite->value);
            }
            if (e.registerAfter) {
                EXPECT_EQ(device->Register(e.registerAfter->reg), e.registerAfter->value);
            }
            EXPECT_EQ(camera->m_longExposure, e.longAfter);
        }
        camera->StopCapture();
    }
}

}  // namespace
