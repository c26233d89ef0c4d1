// The reusable device parts as a host sees them through the kit: the SPI flash with its GPIF
// bus, the USB2 controller with its EEPROM and loader, the USB3 boot loader, the guide port.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/usb/device.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/camera_flash.h"
#include "simulator/usb/fx2_controller.h"
#include "simulator/usb/fx3_boot_loader.h"
#include "simulator/usb/guide_port.h"
#include "simulator/usb/spi_flash.h"

namespace {

using platform::usb::Device;
using platform::usb::Direction;
using platform::usb::kDefaultDriverGroup;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;
using simulator::usb::Fx2Controller;
using simulator::usb::Fx3BootLoader;
using simulator::usb::GuidePort;
using simulator::usb::SpiFlash;
using Buffer = std::vector<std::uint8_t>;

// A device made only of parts, on the default driver group.
class Composed : public simulator::usb::SimDevice {
  public:
    // Without options the controller gets default-constructed Fx2Controller::Options. The 0xA9
    // handler registered here is what the controller test counts: streamStarts stays 0 while the
    // loader runs and turns 1 once a downloaded program runs.
    explicit Composed(std::optional<Fx2Controller::Options> fx2 = std::nullopt)
        : SimDevice(DeviceInfo(0x136A)), controller(fx2.value_or(Fx2Controller::Options{})) {
        // The comma expression counts the call and then yields true, so every 0xA9 that reaches
        // this handler succeeds.
        OnRequest(0xA9, [this](simulator::usb::VendorCall&) { return ++streamStarts, true; });
        AddPart(flash);
        AddPart(guide);
        AddPart(controller);
    }
    SpiFlash flash;
    GuidePort guide;
    Fx2Controller controller;
    // The number of 0xA9 requests that reached the handler above, not the number handled by the
    // controller's loader.
    int streamStarts = 0;

  private:
    // Every device here is given a 10 ms frame period.
    simulator::usb::Duration FramePeriod() override { return std::chrono::milliseconds(10); }
};

// Each test starts and ends with an empty bus, so devices added by one test never answer in the
// next; the clock is virtual during the test.
class Parts : public testing::Test {
  protected:
    void SetUp() override {
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::Virtual);
    }
    void TearDown() override { Bus::Instance().Clear(); }

    // Sends `data` as the payload of a vendor OUT request and reports only whether the transfer
    // succeeded. `data` is held by value, so its pointer stays valid for the call.
    static bool Out(Device& d, std::uint8_t code, std::uint16_t value, std::uint16_t index,
                    Buffer data = {}) {
        std::size_t length = data.size();
        return d.VendorTransfer({Direction::Out, code, value, index}, data.data(), length);
    }
    // Returns nullopt when the transfer fails; otherwise returns only the bytes the transfer
    // reported.
    static std::optional<Buffer> In(Device& d, std::uint8_t code, std::uint16_t value,
                                    std::uint16_t index, std::size_t length) {
        Buffer data(length);
        if (!d.VendorTransfer({Direction::In, code, value, index}, data.data(), length))
            return std::nullopt;
        // VendorTransfer writes the received count back into `length`, so this trims the buffer to
        // what actually arrived.
        data.resize(length);
        return data;
    }
};

// The flash ANDs new data into old like NOR. Writing 0x0F,0xF0 at 0x400 and then 0x3C leaves 0x0F
// & 0x3C = 0x0C, then 0xF0 untouched, then the erased 0xFF at 0x402.
TEST_F(Parts, FlashIsReachableOnlyWithTheBusOffAndProgramsLikeNor) {
    auto device = Bus::Instance().Add<Composed>();
    Device host(kDefaultDriverGroup);
    EXPECT_FALSE(Out(host, 0xC2, 0, 0x400, {0x0F}));  // the GPIF bus holds the pins
    ASSERT_TRUE(Out(host, 0xBE, 0, 0));
    EXPECT_FALSE(device->flash.GpifOn());
    ASSERT_TRUE(Out(host, 0xC2, 0, 0x400, {0x0F, 0xF0}));
    ASSERT_TRUE(Out(host, 0xC2, 0, 0x400, {0x3C}));  // only clears bits
    EXPECT_EQ(In(host, 0xC3, 0, 0x400, 3), (Buffer{0x0C, 0xF0, 0xFF}));
    // An erase makes the chip busy for two polls and refuses access meanwhile.
    ASSERT_TRUE(Out(host, 0xC4, 1, 4));
    // While the erase is still busy, reads are refused.
    EXPECT_FALSE(In(host, 0xC3, 0, 0x400, 1));
    // Polling 0xC4 reports busy (1) twice and idle (0) on the third poll.
    EXPECT_EQ(In(host, 0xC4, 0, 4, 1), Buffer{1});
    EXPECT_EQ(In(host, 0xC4, 0, 4, 1), Buffer{1});
    EXPECT_EQ(In(host, 0xC4, 0, 4, 1), Buffer{0});
    // Erase index 4 covered address 0x400, which now reads erased.
    EXPECT_EQ(In(host, 0xC3, 0, 0x400, 2), (Buffer{0xFF, 0xFF}));
    // Beyond the chip.
    EXPECT_FALSE(In(host, 0xC3, 0, 0xFFFF, 256));
    // Erase index 16 lies beyond the chip and is refused.
    EXPECT_FALSE(Out(host, 0xC4, 1, 16));
    // Exactly one read is spoiled; the read after it returns the true bytes.
    device->flash.CorruptNextReads(1);
    EXPECT_NE(In(host, 0xC3, 0, 0x400, 2), (Buffer{0xFF, 0xFF}));
    EXPECT_EQ(In(host, 0xC3, 0, 0x400, 2), (Buffer{0xFF, 0xFF}));
}

// Blank flash has no identification page. A written page sits at 0x70000 and starts with 'I','D',
// followed by the identification bytes, so id[0] shows up as the third byte.
TEST_F(Parts, TheIdentificationPageHelpers) {
    auto device = Bus::Instance().Add<Composed>();
    EXPECT_FALSE(simulator::usb::camera_flash::ReadIdentification(device->flash));
    simulator::usb::camera_flash::Identification id{};
    id[0] = 0x42;
    id[31] = 0x24;
    simulator::usb::camera_flash::WriteIdentification(device->flash, id);
    EXPECT_EQ(simulator::usb::camera_flash::ReadIdentification(device->flash), id);
    EXPECT_EQ(device->flash.Contents(0x70000, 3), (Buffer{'I', 'D', 0x42}));
}

TEST_F(Parts, TheGuidePortTakesFourLines) {
    auto device = Bus::Instance().Add<Composed>();
    Device host(kDefaultDriverGroup);
    EXPECT_TRUE(Out(host, 0xB0, 3, 0));
    EXPECT_TRUE(device->guide.IsOn(3));
    EXPECT_TRUE(Out(host, 0xB1, 3, 0));
    EXPECT_FALSE(device->guide.IsOn(3));
    EXPECT_FALSE(Out(host, 0xB0, 4, 0));
    EXPECT_EQ(device->guide.Pulses(3), 1);
}

// Writing 1 to 0xE600 holds the CPU, and 0xAD is refused while it is held. Loading bytes equal to
// both SetLoader images and then writing 0 makes the controller run the loader. A different image
// makes it run as a program instead.
TEST_F(Parts, TheUsb2ControllerRunsTheLoaderOrTheCameraProgram) {
    auto device = Bus::Instance().Add<Composed>();
    device->controller.SetLoader(Buffer(16, 0x11), Buffer(8, 0x22));
    Device host(kDefaultDriverGroup);
    EXPECT_EQ(In(host, 0xAD, 0, 0, 2), (Buffer{'V', 0}));  // blank EEPROM: boot code only
    ASSERT_TRUE(Out(host, 0xA0, 0xE600, 0, {1}));
    EXPECT_EQ(device->controller.State(), Fx2Controller::Running::Held);
    EXPECT_FALSE(In(host, 0xAD, 0, 0, 2));
    ASSERT_TRUE(Out(host, 0xA0, 0x0000, 0, Buffer(16, 0x11)));
    ASSERT_TRUE(Out(host, 0xA0, 0x0800, 0, Buffer(8, 0x22)));
    ASSERT_TRUE(Out(host, 0xA0, 0xE600, 0, {0}));
    EXPECT_EQ(device->controller.State(), Fx2Controller::Running::Loader);
    // 0xA9 is page access while the loader runs.
    ASSERT_TRUE(Out(host, 0xA9, 1 << 12, 0, Buffer(10, 0x5A)));
    // Value 1 << 12 is address 0x1000, a page start. 0x0800 is refused because it falls inside a
    // page.
    EXPECT_EQ(In(host, 0xA9, 1 << 12, 0, 3), (Buffer{0x5A, 0x5A, 0x5A}));
    EXPECT_FALSE(Out(host, 0xA9, 0x0800, 0, {1}));  // not a page boundary
    EXPECT_EQ(device->streamStarts, 0);
    // Another program: 0xA9 starts the stream again.
    ASSERT_TRUE(Out(host, 0xA0, 0xE600, 0, {1}));
    ASSERT_TRUE(Out(host, 0xA0, 0x0000, 0, {0x02, 0x00, 0x10}));
    ASSERT_TRUE(Out(host, 0xA0, 0xE600, 0, {0}));
    EXPECT_EQ(device->controller.State(), Fx2Controller::Running::Program);
    EXPECT_TRUE(Out(host, 0xA9, 0, 0));
    EXPECT_EQ(device->streamStarts, 1);
    EXPECT_EQ(In(host, 0xAD, 0, 0, 2), (Buffer{'V', 3}));
    // Each write of 0 to 0xE600 above counts as one release.
    EXPECT_EQ(device->controller.Releases(), 2);
}

// In the image, bytes 8-9 are a length of 2 and bytes 10-11 an address of 0x0100, followed by the
// data 0xAA 0xBB. The trailing 0x80 0x01 0xE6 0x00 0x00 is the end record.
TEST_F(Parts, APortCycleBootsTheEepromImage) {
    // 0xC2, vendor, product 0x120A, device id, configuration; one record; the end record.
    const Buffer image = {0xC2, 0x03, 0xC3, 0x12, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x02,
                          0x01, 0x00, 0xAA, 0xBB, 0x80, 0x01, 0xE6, 0x00, 0x00};
    auto device =
        Bus::Instance().Add<Composed>(Fx2Controller::Options{.programVersion = 7, .eeprom = {}});
    device->controller.SetEeprom(image);
    Device host(kDefaultDriverGroup);
    ASSERT_TRUE(host.CyclePort());
    EXPECT_EQ(device->Info().productId, 0x120A);
    EXPECT_EQ(device->controller.Ram(0x100, 2), (Buffer{0xAA, 0xBB}));
    EXPECT_EQ(device->controller.State(), Fx2Controller::Running::Program);
    // A broken image boots nothing and keeps the product id.
    Buffer broken = image;
    // The length becomes 0x0040, so 64 data bytes from offset 12 would run past the 19-byte image.
    broken[9] = 0x40;  // the record runs past the image's end record
    device->controller.SetEeprom(broken);
    // After the first boot the device answers as product 0x120A, so the host reaches it through
    // that product's group.
    Device renamed(*platform::usb::GroupOf(platform::usb::kCameraVendorId, 0x120A));
    ASSERT_TRUE(renamed.IsOpen());
    ASSERT_TRUE(renamed.CyclePort());
    EXPECT_EQ(device->controller.State(), Fx2Controller::Running::BootCode);
    EXPECT_EQ(device->Info().productId, 0x120A);
}

TEST_F(Parts, TheUsb3BootLoaderTakesRamEepromAndAnEntry) {
    class Loader : public simulator::usb::SimDevice {
      public:
        Loader() : SimDevice(DeviceInfo(0x00F3).InGroup(kDefaultDriverGroup)) { AddPart(loader); }
        Fx3BootLoader loader;

      private:
        simulator::usb::Duration FramePeriod() override { return std::chrono::milliseconds(10); }
    };
    auto device = Bus::Instance().Add<Loader>();
    Device host(kDefaultDriverGroup);
    // The address is index << 16 | value, here 0x40000FFE. The four bytes cross the page edge at
    // 0x40001000.
    ASSERT_TRUE(Out(host, 0xA0, 0x0FFE, 0x4000, {1, 2, 3, 4}));  // across a page
    EXPECT_EQ(device->loader.Ram(0x40000FFE, 4), (Buffer{1, 2, 3, 4}));
    EXPECT_EQ(In(host, 0xA0, 0x0FFF, 0x4000, 2), (Buffer{2, 3}));
    ASSERT_TRUE(Out(host, 0xBA, 1, 0xFFFE, {9, 8}));
    EXPECT_EQ(In(host, 0xBB, 1, 0xFFFE, 2), (Buffer{9, 8}));
    // Two bytes from 0xFFFE fit in the device; from 0xFFFF they overrun it.
    EXPECT_FALSE(Out(host, 0xBA, 1, 0xFFFF, {9, 8}));  // past the device
    // EEPROM devices 0 to 7 exist.
    EXPECT_FALSE(Out(host, 0xBA, 8, 0, {9}));          // no ninth device
    // An empty write sets the program entry. After that, 0xA0 is refused until Restart, which also
    // clears the RAM written above.
    ASSERT_TRUE(Out(host, 0xA0, 0x0000, 0x4000));
    EXPECT_EQ(device->loader.ProgramEntry(), 0x40000000u);
    EXPECT_FALSE(In(host, 0xA0, 0, 0, 1));
    device->loader.Restart();
    EXPECT_TRUE(In(host, 0xA0, 0, 0, 1));
    EXPECT_EQ(device->loader.Ram(0x40000FFE, 1), Buffer{0});
}

TEST_F(Parts, DevicesTellTheHostWhetherTheyAreHardware) {
    Bus::Instance().Add<Composed>();
    Device simulated(kDefaultDriverGroup);
    ASSERT_TRUE(simulated.IsOpen());
    EXPECT_FALSE(simulated.IsHardware());
    Bus::Instance().Clear();
    class Physical : public simulator::usb::SimDevice {
      public:
        Physical() : SimDevice(DeviceInfo(0x136A).AsHardware()) {}

      private:
        simulator::usb::Duration FramePeriod() override { return std::chrono::milliseconds(10); }
    };
    Bus::Instance().Add<Physical>();
    Device physical(kDefaultDriverGroup);
    EXPECT_TRUE(physical.IsHardware());
    // There is only one device on the bus, so opening index 5 fails, and the host then no longer
    // reports hardware.
    EXPECT_FALSE(physical.Open(5));
    EXPECT_FALSE(physical.IsHardware());
}

}  // namespace
