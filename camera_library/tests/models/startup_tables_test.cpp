// What the first InitCamera of an S136 and an S174 camera writes, as the simulated device
// logged it: the model's start-up table, row by row, with the pauses its sleep rows ask for,
// and for the S174 the whole set-up that follows.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "models/s136/CCameraS136MC.h"
#include "models/s174/CCameraS174.h"
#include "platform/clock.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s136_camera.h"
#include "simulator/usb/s174_camera.h"
#include "support/library_reset.h"
#include "support/register_log.h"

namespace {

using namespace register_log;
using simulator::usb::Bus;
using simulator::usb::DeviceInfo;
using std::chrono::milliseconds;

// The S174's register hold.
Writes Held(const Writes& writes) {
    return HeldBy(0x20C, writes);
}

class StartupTables : public ::testing::Test {
  protected:
    void SetUp() override { ResetLibraryAndBus(); }
    void TearDown() override { ResetLibraryAndBus(); }

    // Opens a new model object on the device and logs its InitCamera.
    template <class Model, class Device>
    Writes Initialise(Device& device) {
        Model camera(nullptr);
        EXPECT_TRUE(camera.OpenCamera(1));
        device.ClearRequestLog();
        platform::clock::ScopedTimeSource time(clock);
        EXPECT_TRUE(camera.InitCamera());
        return RegisterWrites(device);
    }

    static Writes First(const Writes& writes, std::size_t count) {
        return Writes(writes.begin(), writes.begin() + std::min(count, writes.size()));
    }

    platform::testing::TempDir store;
    platform::testing::ScopedEnv storeDir{"OCELLAN_REGISTRY_DIR", store.Path().c_str()};
    platform::clock::FakeClock clock;
};

TEST_F(StartupTables, TheS136WritesItsTableFirst) {
    auto device = Bus::Instance().Add<simulator::usb::S136Camera>(DeviceInfo(0x136C));
    const Writes writes = Initialise<CCameraS136MC>(*device);
    const Writes table{
        Sensor(0x3003, 1), Sensor(0x3044, 0x61), Sensor(0x3005, 1),    Fpga(0, 0),
        Fpga(1, 1),        Fpga(10, 1),          Fpga(12, 0x80),       Fpga(13, 0x80),
        Fpga(14, 0x80),    Fpga(15, 0x80),       Sensor(0x3007, 0x40),
    };
    EXPECT_EQ(First(writes, table.size()), table);
    // 20 ms after the initialisation register, 20 ms after the FPGA's reset.
    EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{milliseconds(20), milliseconds(20)}));
}

TEST_F(StartupTables, TheS174WritesItsThirtyOneRowsThenItsSetUp) {
    auto device = Bus::Instance().Add<simulator::usb::S174Camera>(DeviceInfo(0x174B));
    const Writes writes = Initialise<CCameraS174MM>(*device);
    const Writes table{
        Sensor(0x200, 0x01), Sensor(0x228, 0x30), Sensor(0x292, 0x20), Sensor(0x293, 0x00),
        Sensor(0x294, 0x20), Sensor(0x295, 0x00), Sensor(0x2A0, 0xA4), Sensor(0x2A5, 0x08),
        Sensor(0x2BC, 0x10), Sensor(0x2BE, 0x45), Sensor(0x2BF, 0x20), Sensor(0x2C0, 0x02),
        Sensor(0x2D7, 0x00), Sensor(0x412, 0x20), Sensor(0x413, 0x20), Sensor(0x41A, 0x08),
        Sensor(0x567, 0x04), Sensor(0x568, 0x11), Sensor(0x56C, 0x05), Sensor(0x573, 0x0C),
        Sensor(0x575, 0x0F), Sensor(0x58F, 0x7C), Sensor(0x7B7, 0x04), Sensor(0x7C5, 0x85),
        Sensor(0x7D5, 0x5A), Sensor(0x825, 0x10), Sensor(0x82B, 0xE0), Sensor(0x82C, 0x0A),
        Sensor(0x830, 0xAF), Sensor(0x831, 0x10),
    };
    ASSERT_EQ(table.size(), 30u);  // the 31 rows less the sleep
    const Writes initialise{
        Sensor(0x21C, 0), Sensor(0x214, 0), Sensor(0x300, 3), Sensor(0x213, 0),
        Fpga(0, 0),       Fpga(11, 0),      Fpga(1, 1),       Fpga(10, 1),
        Fpga(12, 0x80),   Fpga(13, 0x80),   Fpga(14, 0x80),   Fpga(15, 0x80),
    };
    // Normal output: 8 bits, high-speed mode off.
    const Writes normalOutput{
        Sensor(0x21C, 0x11), Sensor(0x214, 1), Sensor(0x2BC, 0x10), Sensor(0x2BF, 0x20),
        Sensor(0x2C0, 2),    Sensor(0x2C6, 3), Sensor(0x2D2, 0x0F), Sensor(0x412, 0x20),
        Sensor(0x413, 0x20), Sensor(0x41A, 8), Sensor(0x568, 0x11), Sensor(0x575, 0x0F),
        Fpga(1, 1),          Fpga(10, 0),
    };
    // 10 ms on the whole sensor at HMAX 463: 1611 lines, the shutter at its earliest.
    const Writes exposure =
        Held(Join({SensorBytes(0x217, 1611, 2), {Sensor(0x22A, 0)}, SensorBytes(0x29A, 10, 2)}));
    const Writes all = Join({
        table,
        initialise,
        {Sensor(0x459, 0), Sensor(0x458, 1)},  // brightness 1
        normalOutput,
        {Sensor(0x221, 0)},  // the fast clock for a short exposure
        // Automatic bandwidth from 80 %: on the floor of normal mode, 1848 / 4 + 1.
        Held(SensorBytes(0x21A, 463, 2)),
        exposure,
        Held({Sensor(0x404, 200), Sensor(0x405, 0)}),  // gain 200
        exposure,
    });
    EXPECT_EQ(writes, all);
    // 20 ms after the first row, 20 ms after the FPGA's reset.
    EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{milliseconds(20), milliseconds(20)}));
}

}  // namespace
