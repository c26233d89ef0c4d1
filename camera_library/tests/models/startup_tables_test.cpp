// What the first InitCamera of an S136, an S174, the S071 family's, the FPGA-timed, the early
// USB2 and the 120-sensor cameras writes, as the simulated device logged it: the model's start-up
// table, row by row, with the pauses its sleep rows ask for, and for the S174, the FPGA-timed,
// the early USB2 and the 120-sensor models the whole set-up that follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "models/s035/CCameraS035.h"
#include "models/s071/CCameraS071.h"
#include "models/s120/CCameraS120.h"
#include "models/s130/CCameraS130MM.h"
#include "models/s136/CCameraS136MC.h"
#include "models/s174/CCameraS174.h"
#include "models/s178/CCameraS178.h"
#include "models/s185/CCameraS185.h"
#include "models/s224/CCameraS224.h"
#include "platform/clock.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/fpga_timed_camera.h"
#include "simulator/usb/s035_camera.h"
#include "simulator/usb/s071_camera.h"
#include "simulator/usb/s120_camera.h"
#include "simulator/usb/s130_camera.h"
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

    // An FPGA-timed model's InitCamera: its table, its writes before and after the start of the
    // sensor clock (sent once, right after the FPGA's reset), the FPGA's set-up and its
    // settings; 20 ms after the table's first row, 20 ms after the FPGA's reset.
    void ExpectFpgaTimedStart(const simulator::usb::SimDevice& device, const Writes& writes,
                              const Writes& table, const Writes& beforeClock,
                              const Writes& afterClock, const Writes& settings);

    static Writes First(const Writes& writes, std::size_t count) {
        return Writes(writes.begin(), writes.begin() + std::min(count, writes.size()));
    }

    platform::testing::TempDir store;
    platform::testing::ScopedEnv storeDir{"OCELLAN_REGISTRY_DIR", store.Path().c_str()};
    platform::testing::ManualClock clock;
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

TEST_F(StartupTables, TheS071FamilyWritesItsTablesThenResetsTheFpga) {
    struct Case {
        std::uint16_t productId;
        std::function<Writes(simulator::usb::S071Camera&)> initialise;
        Writes table;
    };
    using simulator::usb::S071Camera;
    const Case cases[] = {
        {0x071A, [this](S071Camera& d) { return Initialise<CCameraS071MC>(d); },
         Writes{
             Sensor(0x0201, 0x22), Sensor(0x020E, 0x02), Sensor(0x0223, 0x07), Sensor(0x023E, 0x33),
             Sensor(0x0244, 0x6E), Sensor(0x0245, 0x32), Sensor(0x0246, 0x3E), Sensor(0x024F, 0x28),
             Sensor(0x0251, 0x32), Sensor(0x0252, 0x00), Sensor(0x0253, 0x05), Sensor(0x0254, 0x30),
             Sensor(0x026F, 0x48), Sensor(0x0270, 0x2A), Sensor(0x0271, 0x99), Sensor(0x027B, 0x30),
             Sensor(0x0298, 0x7E), Sensor(0x02A5, 0xE1), Sensor(0x02A6, 0x65), Sensor(0x02A7, 0xA0),
             Sensor(0x02A8, 0x81), Sensor(0x02AB, 0x40), Sensor(0x02AC, 0x9C), Sensor(0x02AE, 0x16),
             Sensor(0x02AF, 0x42), Sensor(0x02B0, 0x40), Sensor(0x02B1, 0x9C), Sensor(0x02B8, 0x70),
             Sensor(0x02B9, 0x70), Sensor(0x02C0, 0x41), Sensor(0x02C3, 0x55), Sensor(0x02FA, 0x03),
             Sensor(0x02FB, 0x01),
         }},
        {0x128A, [this](S071Camera& d) { return Initialise<CCameraS128MC>(d); },
         Writes{
             Sensor(0x0201, 0xA2), Sensor(0x020C, 0x00), Sensor(0x0211, 0x00), Sensor(0x0213, 0x42),
             Sensor(0x0214, 0x80), Sensor(0x021A, 0x07), Sensor(0x0245, 0x07), Sensor(0x0248, 0x6E),
             Sensor(0x0249, 0x52), Sensor(0x024A, 0x51), Sensor(0x024C, 0x44), Sensor(0x024D, 0x01),
             Sensor(0x024E, 0x13), Sensor(0x024F, 0x05), Sensor(0x0250, 0x4F), Sensor(0x0251, 0x07),
             Sensor(0x0254, 0x1C), Sensor(0x0255, 0x26), Sensor(0x0264, 0x00), Sensor(0x026B, 0x04),
             Sensor(0x026E, 0xE0), Sensor(0x026F, 0xCB), Sensor(0x0270, 0xB0), Sensor(0x0271, 0x31),
             Sensor(0x0274, 0xF6), Sensor(0x0275, 0x7E), Sensor(0x0281, 0x39), Sensor(0x0289, 0x00),
             Sensor(0x029B, 0xFF), Sensor(0x029E, 0x33), Sensor(0x02A0, 0x45), Sensor(0x02A6, 0xA6),
             Sensor(0x02A7, 0x58), Sensor(0x02A8, 0xC2), Sensor(0x02AB, 0x80), Sensor(0x02AC, 0xCA),
             Sensor(0x02AE, 0x26), Sensor(0x02AF, 0x59), Sensor(0x02B0, 0x80), Sensor(0x02B1, 0xCA),
             Sensor(0x02F8, 0x10),
         }},
        {0x094A, [this](S071Camera& d) { return Initialise<CCameraS094MC>(d); },
         Writes{
             Sensor(0x0201, 0xA2), Sensor(0x020C, 0x00), Sensor(0x0211, 0x02), Sensor(0x0213, 0x42),
             Sensor(0x0214, 0x80), Sensor(0x021A, 0x07), Sensor(0x0245, 0x07), Sensor(0x0248, 0x6F),
             Sensor(0x024C, 0x44), Sensor(0x024D, 0x01), Sensor(0x024E, 0x13), Sensor(0x024F, 0x05),
             Sensor(0x0253, 0x30), Sensor(0x0254, 0x1C), Sensor(0x0255, 0x26), Sensor(0x0256, 0x00),
             Sensor(0x0258, 0x30), Sensor(0x026B, 0x04), Sensor(0x02F8, 0x10),
         }},
    };
    const Writes fpgaReset{Fpga(0, 0), Fpga(0, 0x31), Fpga(10, 1)};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        auto device = Bus::Instance().Add<S071Camera>(DeviceInfo(c.productId));
        // The FPGA's reset pauses 20 ms (the cooler thread's pauses are 200 and 10 ms).
        const auto pauses = [&] {
            const auto sleeps = clock.Sleeps();
            return std::count(sleeps.begin(), sleeps.end(), milliseconds(20));
        };
        const auto before = pauses();
        const Writes writes = c.initialise(*device);
        const Writes table = Join({c.table, fpgaReset});
        EXPECT_EQ(First(writes, table.size()), table);
        EXPECT_EQ(pauses() - before, 1);
    }
    EXPECT_EQ(cases[0].table.size(), 33u);
    EXPECT_EQ(cases[1].table.size(), 41u);
    EXPECT_EQ(cases[2].table.size(), 19u);
}

// The FPGA-timed models' set-up after their tables: the sensor's, the sensor clock started
// (0xAF), the FPGA's streaming set-up with unity white-balance gains under the FPGA's update
// hold, then the stored settings again.
const Writes kFpgaSetUp{Fpga(0, 0x30),  Fpga(10, 1),    Fpga(1, 1),     Fpga(12, 0x80),
                        Fpga(13, 0x80), Fpga(14, 0x80), Fpga(15, 0x80), Fpga(1, 0)};
// How many register writes the device received before `command`.
std::size_t WritesBefore(const simulator::usb::SimDevice& device, std::uint8_t command) {
    std::size_t writes = 0;
    for (const auto& r : device.RequestLog()) {
        if (r.request == command) return writes;
        if (r.request == 0xB6 || r.request == 0xBD) ++writes;
    }
    return writes;
}
// A frame length into FPGA 16-18 under the FPGA's hold, the shutter's 3 bytes after it.
Writes Exposure(std::uint32_t vmax, std::uint16_t shutter, std::uint32_t shs) {
    return Join(
        {FpgaHeld({Fpga(16, vmax & 0xFF), Fpga(17, (vmax >> 8) & 0xFF), Fpga(18, vmax >> 16)}),
         SensorBytes(shutter, shs, 3)});
}

void StartupTables::ExpectFpgaTimedStart(const simulator::usb::SimDevice& device,
                                         const Writes& writes, const Writes& table,
                                         const Writes& beforeClock, const Writes& afterClock,
                                         const Writes& settings) {
    EXPECT_EQ(writes, Join({table, beforeClock, afterClock, kFpgaSetUp, settings}));
    const auto commands = Commands(device);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0xAF), 1);
    EXPECT_EQ(WritesBefore(device, 0xAF), table.size() + beforeClock.size());
    EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{milliseconds(20), milliseconds(20)}));
}

TEST_F(StartupTables, TheS185WritesTheNineRowsKnownOfItsTableThenItsSetUp) {
    auto device = Bus::Instance().Add<simulator::usb::FpgaTimedCamera>(DeviceInfo(0x185A));
    const Writes writes = Initialise<CCameraS185MC>(*device);
    // The first six rows and the last three; the 89 between them are not known.
    const Writes table{
        Sensor(0x3003, 0x01), Sensor(0x301D, 0x08), Sensor(0x301E, 0x02), Sensor(0x3048, 0x33),
        Sensor(0x311D, 0x0A), Sensor(0x32D8, 0x4E), Sensor(0x32D9, 0xA1), Sensor(0x32EC, 0xF0),
    };
    const Writes beforeClock{Sensor(0x305E, 0x20),
                             Sensor(0x3063, 0x74),
                             Sensor(0x3044, 0xE1),
                             Sensor(0x3005, 1),
                             Sensor(0x3036, 0x0C),
                             Sensor(0x3007, 0x40),
                             Fpga(0, 0)};
    const Writes afterClock{Sensor(0x3002, 1), Sensor(0x3049, 0)};
    const Writes settings = Join({
        FpgaHeld({Fpga(12, 128), Fpga(15, 230)}),  // white balance 50 / 90
        {Sensor(0x300B, 0), Sensor(0x300A, 1)},    // brightness 1
        {Sensor(0x3009, 1)},                       // 9280 kHz
        {Sensor(0x3014, 66)},                      // gain 200, in steps of 3
        // 10 ms on the whole sensor at HMAX 138: 1245 lines, the shutter at 572.
        HeldBy(0x3001, Exposure(1245, 0x3020, 572)),
    });
    ExpectFpgaTimedStart(*device, writes, table, beforeClock, afterClock, settings);
}

TEST_F(StartupTables, TheS224WritesItsThirtyEightRowsThenItsSetUp) {
    auto device = Bus::Instance().Add<simulator::usb::FpgaTimedCamera>(DeviceInfo(0x226A));
    const Writes writes = Initialise<CCameraS226MC>(*device);
    const Writes table{
        Sensor(0x3003, 0x01), Sensor(0x300F, 0x00), Sensor(0x3012, 0x2C), Sensor(0x3013, 0x01),
        Sensor(0x3016, 0x08), Sensor(0x301D, 0xC2), Sensor(0x3070, 0x02), Sensor(0x3071, 0x01),
        Sensor(0x309E, 0x22), Sensor(0x30A5, 0xFB), Sensor(0x30A6, 0x02), Sensor(0x30B3, 0xFF),
        Sensor(0x30B4, 0x01), Sensor(0x30B5, 0x42), Sensor(0x30C2, 0x01), Sensor(0x310F, 0x0F),
        Sensor(0x3110, 0x0E), Sensor(0x3111, 0xE7), Sensor(0x3112, 0x9C), Sensor(0x3113, 0x83),
        Sensor(0x3114, 0x10), Sensor(0x3115, 0x42), Sensor(0x3128, 0x1E), Sensor(0x3144, 0x07),
        Sensor(0x31ED, 0x38), Sensor(0x320C, 0xCF), Sensor(0x324C, 0x40), Sensor(0x324D, 0x03),
        Sensor(0x3261, 0xE0), Sensor(0x3262, 0x02), Sensor(0x326E, 0x2F), Sensor(0x326F, 0x30),
        Sensor(0x3270, 0x03), Sensor(0x3298, 0x00), Sensor(0x329A, 0x12), Sensor(0x329B, 0xE1),
        Sensor(0x329C, 0x0C),
    };
    ASSERT_EQ(table.size(), 37u);  // the 38 rows less the sleep
    const Writes beforeClock{Sensor(0x305C, 0x20), Sensor(0x305D, 0x00), Sensor(0x305E, 0x20),
                             Sensor(0x305F, 0x00), Sensor(0x3044, 0xE1), Sensor(0x3005, 1),
                             Sensor(0x3036, 0x08), Sensor(0x3007, 0x40), Fpga(0, 0)};
    const Writes afterClock{Sensor(0x3002, 1), Sensor(0x3049, 0)};
    const Writes settings = Join({
        FpgaHeld({Fpga(12, 133), Fpga(15, 243)}),  // white balance 52 / 95
        {Sensor(0x300B, 0), Sensor(0x300A, 1)},
        {Sensor(0x3009, 0x11)},                                    // 18562 kHz
        HeldBy(0x3001, {Sensor(0x3014, 200), Sensor(0x3015, 0)}),  // gain 200
        // 10 ms on the whole sensor at HMAX 292: 994 lines, the shutter at 358.
        HeldBy(0x3001, Exposure(994, 0x3020, 358)),
    });
    ExpectFpgaTimedStart(*device, writes, table, beforeClock, afterClock, settings);
}

TEST_F(StartupTables, TheS178WritesTheNineEntriesKnownOfItsTableThenItsSetUp) {
    auto device = Bus::Instance().Add<simulator::usb::FpgaTimedCamera>(DeviceInfo(0x178A));
    const Writes writes = Initialise<CCameraS178MC>(*device);
    // The first six entries and the last three; the 79 between them are not known.
    const Writes table{
        Sensor(0x3009, 0x01), Sensor(0x310C, 0x01), Sensor(0x33BE, 0x21), Sensor(0x33BF, 0x21),
        Sensor(0x33C0, 0x2C), Sensor(0x33B4, 0xFE), Sensor(0x33B5, 0x06), Sensor(0x33B9, 0x00),
    };
    const Writes beforeClock{Sensor(0x3059, 0), Sensor(0x300D, 0), Sensor(0x3004, 0),
                             Sensor(0x31A4, 1), Sensor(0x31A5, 1), Fpga(0, 0)};
    const Writes afterClock{Sensor(0x3008, 1), Sensor(0x305E, 0)};
    const Writes settings = Join({
        FpgaHeld({Fpga(12, 179), Fpga(15, 230)}),  // white balance 70 / 90
        {Sensor(0x3016, 0), Sensor(0x3015, 10)},   // brightness 10
        {Sensor(0x3101, 0x30)},                    // 27000 kHz
        // Gain 210: the upper range, 180 in the fine gain.
        HeldBy(0x3007, {Sensor(0x301B, 30), Sensor(0x301F, 180), Sensor(0x3020, 0)}),
        // 10 ms on the whole sensor at HMAX 420, hardware binning on: 2125 lines, the shutter at
        // 1483, and the two registers every exposure clears.
        HeldBy(0x3007,
               Join({Exposure(2125, 0x3034, 1483), {Sensor(0x3041, 0), Sensor(0x3042, 0)}})),
    });
    ExpectFpgaTimedStart(*device, writes, table, beforeClock, afterClock, settings);
}

// The early USB2 models' tables of 16-bit registers, then their settings: the S130's automatic
// black level, gain 50 (code 88), 33 ms of exposure (1039 rows of the whole sensor at 48 MHz,
// again after the clock request) and the whole sensor's window; the S030's and S035's gain 50
// (index 29, 58), their exposure rows (once more after the S030's 24 MHz request; the S035 keeps
// its own 30 MHz clock) and their windows with the blanking.
TEST_F(StartupTables, TheEarlyModelsWriteTheirTablesThenTheirSettings) {
    const Writes s130Window{Word(0x01, 12), Word(0x02, 20), Word(0x03, 1023), Word(0x04, 1279),
                            Word(0x0B, 1)};
    {
        auto device = Bus::Instance().Add<simulator::usb::S130Camera>(
            DeviceInfo(0x130A), simulator::usb::S130Camera::Options{true});
        const Writes table{Word(0x29, 0), Word(0x3F, 3), Word(0x40, 6), Word(0x4A, 0x60),
                           Word(0x4E, 0x0C)};
        EXPECT_EQ(Initialise<CCameraS130MM>(*device),
                  Join({table,
                        {Word(0x62, 0x1498), Word(0x35, 88), Word(0x62, 0x1498), Word(0x09, 1039),
                         Word(0x09, 1039)},
                        s130Window}));
        EXPECT_EQ(Commands(*device), (std::vector<std::uint8_t>{0xA4, 0xAB}));
    }
    const Writes s035Table{Word(0xAF, 0), Word(0x9A, 752), Word(0xA0, 480), Word(0x2C, 0),
                           Word(0x0D, 800)};
    const Writes s035Writes = Join({s035Table,
                                    {Word(0x35, 58), Word(0x0B, 1217)},
                                    {Word(0x02, 4), Word(0x01, 1), Word(0x03, 480), Word(0x04, 752),
                                     Word(0x05, 61), Word(0x0C, 1)}});
    struct Case {
        std::uint16_t productId;
        std::function<Writes(simulator::usb::S035Camera&)> initialise;
        Writes writes;
        std::vector<std::uint8_t> commands;
    };
    const Case cases[] = {
        {0x030A,
         [this](simulator::usb::S035Camera& d) { return Initialise<CCameraS030MC>(d); },
         Join({s035Table,
               {Word(0x70, 0), Word(0x35, 58), Word(0x0B, 1079), Word(0x0B, 1079)},
               {Word(0x02, 4), Word(0x01, 1), Word(0x03, 480), Word(0x04, 640), Word(0x05, 94),
                Word(0x0C, 1)}}),
         {0xA3, 0xAB}},
        {0x035A,
         [this](simulator::usb::S035Camera& d) { return Initialise<CCameraS035MM>(d); },
         s035Writes,
         {0xAB}},
        // The colour S035 balances white in software: nothing more reaches the sensor.
        {0x035B,
         [this](simulator::usb::S035Camera& d) { return Initialise<CCameraS035MC>(d); },
         s035Writes,
         {0xAB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        auto device = Bus::Instance().Add<simulator::usb::S035Camera>(DeviceInfo(c.productId));
        EXPECT_EQ(c.initialise(*device), c.writes);
        EXPECT_EQ(Commands(*device), c.commands);
    }
}

// The 120-sensor models' tables as far as they are known (the sequencer program's first and
// last three words, no analogue set-up rows), after 0xA4, 0xAB and 0xAA on the USB2 pair and,
// on the USB3 pair, the hot-pixel table's read (the bus off and on, 0xBE) and 0xAA, with their
// 100 ms pauses, then their settings.
TEST_F(StartupTables, The120SensorModelsWriteTheirTablesThenTheirSettings) {
    const Writes head{
        Word(0x301A, 1),      Word(0x3088, 0x8000), Word(0x3086, 0x0225), Word(0x3086, 0x5050),
        Word(0x3086, 0x2D26), Word(0x3086, 0x0050), Word(0x3086, 0x2C2C), Word(0x3086, 0x2C2C),
        Word(0x309E, 0),      Word(0x301A, 0x10D8), Word(0x3082, 0x29),   Word(0x301E, 0),
        Word(0x3044, 0x0404), Word(0x301A, 0x10D8), Word(0x3012, 0x0A),
    };
    const Writes usb2Table = Join({head,
                                   {Word(0x302C, 1), Word(0x302A, 8), Word(0x302E, 3),
                                    Word(0x3030, 0x19), Word(0x30B0, 0x1300), Word(0x3064, 0x1802),
                                    Word(0x31E0, 3), Word(0x30B4, 0x11), Word(0x3100, 0)}});
    const Writes usb3Table = Join({head,
                                   {Word(0x30B0, 0x5300), Word(0x3064, 0x1802), Word(0x31E0, 3),
                                    Word(0x30B4, 0x11), Word(0x3100, 0)}});
    // The settings after the table. USB2: brightness 0; the window's clock, 50 MHz for 1280
    // columns of 8 bits (the exposure's rows at 50 MHz with the line of 1650 first, the clock's
    // registers in high-speed mode between the sensor's clock-change state and streaming); the
    // line of 80 % ((1280 x 50 x 960 x 100 / 42 / 80 + 358) / 986 = 1854) with 33 ms of rows
    // (889), from the clock's own bandwidth step and again; gain 50 (the analog step 0x30,
    // digital 36) and the exposure. USB3, on a USB3 host: brightness 0; the overclock's clock,
    // 83 MHz in high-speed mode (14 ms of rows at 83 MHz with the line of 1650 first, then the
    // clock's registers); the line of 100 % at the 73 MB/s of 60 frames a second (1417, with
    // 820 rows of 14 ms), for the overclock and for the automatic bandwidth's share; gain 50 and
    // the exposure. A colour camera first balances white 52 / 95 (red 34, blue 62) and writes
    // its four channels with the gain.
    const Writes usb2Clock{Word(0x3012, 999),   Word(0x301A, 0x10DA), Word(0x302C, 1),
                           Word(0x302A, 8),     Word(0x302E, 3),      Word(0x3030, 25),
                           Word(0x301A, 0x10DC)};
    const Writes usb2Line{Word(0x300C, 1854), Word(0x3012, 889)};
    const Writes usb3Clock{Word(0x3012, 704),   Word(0x301A, 0x10DA), Word(0x302C, 1),
                           Word(0x302A, 4),     Word(0x302E, 6),      Word(0x3030, 83),
                           Word(0x301A, 0x10DC)};
    const Writes usb3Line{Word(0x300C, 1417), Word(0x3012, 820)};
    const Writes balance{Word(0x305A, 34), Word(0x3058, 62)};
    const Writes monoGain{Word(0x30B0, 0x1330), Word(0x305E, 36)};
    const Writes colourGain =
        Join({{Word(0x30B0, 0x1330), Word(0x3056, 36), Word(0x305C, 36)}, balance});
    const Writes brightness{Word(0x301E, 0)};
    const auto usb2 = [&](const Writes& before, const Writes& gain) {
        return Join({before,
                     brightness,
                     usb2Clock,
                     usb2Line,
                     {Word(0x3012, 889)},
                     usb2Line,
                     gain,
                     {Word(0x3012, 889)}});
    };
    const auto usb3 = [&](const Writes& before, const Writes& gain) {
        return Join({before, brightness, usb3Clock, usb3Line, usb3Line, gain, {Word(0x3012, 820)}});
    };
    struct Case {
        std::uint16_t productId;
        std::function<Writes(simulator::usb::S120Camera&)> initialise;
        const Writes& table;
        Writes settings;
        std::vector<std::uint8_t> firstCommands;
        std::size_t pauses;  // of 100 ms
    };
    const Case cases[] = {
        {0x120A,
         [this](simulator::usb::S120Camera& d) { return Initialise<CCameraS120MM>(d); },
         usb2Table,
         usb2({}, monoGain),
         {0xA4, 0xAB, 0xAA},
         1},
        {0x120B,
         [this](simulator::usb::S120Camera& d) { return Initialise<CCameraS120MC>(d); },
         usb2Table,
         usb2(balance, colourGain),
         {0xA4, 0xAB, 0xAA},
         1},
        {0x120D,
         [this](simulator::usb::S120Camera& d) { return Initialise<CCameraS120MM_S>(d); },
         usb3Table,
         usb3({}, monoGain),
         {0xBE, 0xBE, 0xAA},
         2},
        {0x120E,
         [this](simulator::usb::S120Camera& d) { return Initialise<CCameraS120MC_S>(d); },
         usb3Table,
         usb3(balance, colourGain),
         {0xBE, 0xBE, 0xAA},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        auto device = Bus::Instance().Add<simulator::usb::S120Camera>(DeviceInfo(c.productId));
        const auto sleeps = clock.Sleeps();
        const auto before = std::count(sleeps.begin(), sleeps.end(), milliseconds(100));
        const Writes writes = c.initialise(*device);
        EXPECT_EQ(writes, Join({c.table, c.settings}));
        const auto commands = Commands(*device);
        EXPECT_EQ(std::vector<std::uint8_t>(
                      commands.begin(),
                      commands.begin() + std::min(commands.size(), c.firstCommands.size())),
                  c.firstCommands);
        const auto after = clock.Sleeps();
        EXPECT_EQ(std::count(after.begin(), after.end(), milliseconds(100)) - before,
                  static_cast<std::ptrdiff_t>(c.pauses));
    }
}

}  // namespace
