// The USB2 controller's programs: the built-in placeholders, RAM loads, EEPROM updates
// through the loader, and the refusal to put a placeholder into real hardware, against the
// simulated controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "firmware/ControllerFirmware.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/fx2_controller.h"
#include "support/bus_camera.h"

namespace {

using platform::usb::Direction;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;
using simulator::usb::Fx2Controller;
using simulator::usb::LoggedRequest;
using simulator::usb::VendorCall;

// Product id of the simulated camera; the fixture also looks the camera group up by this id, so
// `Plug` always opens a device with it.
constexpr std::uint16_t kProductId = 0x120B;

// An early USB2 camera as far as its controller goes: the controller part, and streaming
// start for request 0xA9 once the camera program runs.
class Fx2Camera : public simulator::usb::SimDevice {
  public:
    explicit Fx2Camera(DeviceInfo info) : SimDevice(std::move(info)) {
        // Request 0xA9 is accepted and counted only when it goes out: an IN call stops at the
        // direction test and leaves `starts` alone. The EEPROM test expects `starts` to stay 0
        // through an update, so the page writes made with this same code while the loader runs are
        // not counted here.
        OnRequest(0xA9,
                  [this](VendorCall& c) { return c.direction == Direction::Out && ++starts; });
        // Attaches the `controller` member to the simulated device; `controller` is already
        // constructed at this point because members are initialised before the constructor body
        // runs.
        AddPart(controller);
    }
    Fx2Controller controller;
    int starts = 0;

  private:
    // Frame timing is measured on the bus's virtual clock, which the fixture selects before adding
    // the device.
    simulator::usb::Duration FramePeriod() override { return std::chrono::milliseconds(10); }
};

// High byte first, as the boot image stores lengths, addresses and the product id; for example
// 0x120B gives {0x12, 0x0B}. Bits above 16 are lost in the casts.
std::vector<unsigned char> BigEndian16(unsigned value) {
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

// A boot image of the given product id with records of the given sizes from address 0x100,
// padded out to `total` bytes by its last record when given.
std::vector<unsigned char> BootImage(std::uint16_t productId, std::vector<unsigned> records) {
    // Header bytes that the placeholder test checks at offsets 0 to 2.
    std::vector<unsigned char> image = {0xC2, 0x03, 0xC3};
    // Product id at offsets 3 and 4.
    for (auto b : BigEndian16(productId)) image.push_back(b);
    // Three more header bytes, so the first record starts at offset 8; the other tests compute
    // record offsets from that position.
    image.insert(image.end(), {0x00, 0x01, 0x00});
    // Records are written one after another from 0x100. For {300, 5000, 1} they land at 0x100,
    // 0x22C and 0x15B4.
    unsigned address = 0x100;
    for (unsigned length : records) {
        for (auto b : BigEndian16(length)) image.push_back(b);
        for (auto b : BigEndian16(address)) image.push_back(b);
        for (unsigned i = 0; i < length; ++i)
            image.push_back(static_cast<unsigned char>(address + i * 3));
        address += length;
    }
    // End record, the five bytes the placeholder test stops at. The final write the RAM-load test
    // expects is a 0 to 0xE600.
    image.insert(image.end(), {0x80, 0x01, 0xE6, 0x00, 0x00});
    return image;
}

class Fx2 : public ::testing::Test {
  protected:
    void SetUp() override { Plug(DeviceInfo(kProductId)); }
    // The camera is destroyed before the bus is cleared, so it closes while its device still
    // exists.
    void TearDown() override {
        camera.reset();
        Bus::Instance().Clear();
    }

    // Drops any earlier camera and device, then sets up a fresh bus on the virtual clock. This
    // lets a test swap in another `DeviceInfo` (for example a hardware one) after `SetUp` has
    // already plugged one.
    void Plug(DeviceInfo info) {
        camera.reset();
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::Virtual);
        device = Bus::Instance().Add<Fx2Camera>(std::move(info));
        const auto loader = firmware::Fx2EepromLoader();
        // Installs the built-in loader blocks in the simulated controller; EEPROM updates go
        // through them.
        device->controller.SetLoader(loader.at0000, loader.at0800);
        camera = std::make_unique<BusCamera>(
            *platform::usb::GroupOf(platform::usb::kCameraVendorId, kProductId));
        ASSERT_TRUE(camera->m_isOpen);
        // The requests made while the camera opens are cleared, so each test sees only its own
        // requests.
        device->ClearRequestLog();
    }

    // Returns the logged requests with this code and direction, in the order they were sent.
    std::vector<LoggedRequest> Requests(std::uint8_t code, Direction direction) const {
        std::vector<LoggedRequest> out;
        for (auto& r : device->RequestLog())
            if (r.request == code && r.direction == direction) out.push_back(r);
        return out;
    }

    std::shared_ptr<Fx2Camera> device;
    std::unique_ptr<BusCamera> camera;
};

// Each built-in image must have its exact size, the product id, contiguous records from address 0
// that each hold 1 to 1023 bytes, and the end record as its last five bytes.
TEST(Placeholders, AreWellFormedBootImagesOfTheRealSizes) {
    struct Case {
        firmware::Fx2Image image;
        std::uint16_t productId;
        std::size_t size;
    };
    for (Case c : {Case{firmware::Fx2Image::Omk120MC, 0x120B, 4265},
                   Case{firmware::Fx2Image::Omk120MM, 0x120A, 4238},
                   Case{firmware::Fx2Image::Omk130MM, 0x130A, 4299},
                   Case{firmware::Fx2Image::Omk034MC, 0x034B, 4346}}) {
        SCOPED_TRACE(firmware::FileName(c.image));
        const auto image = firmware::Fx2Program(c.image);
        ASSERT_EQ(image.size(), c.size);
        EXPECT_EQ(image[0], 0xC2);
        EXPECT_EQ(image[1] << 8 | image[2], 0x03C3);
        EXPECT_EQ(image[3] << 8 | image[4], c.productId);
        // Offset of the first record header, just after the eight header bytes.
        std::size_t at = 8;
        unsigned expectedAddress = 0;
        // The loop walks records until it meets the end-record marker.
        while (!(image[at] == 0x80 && image[at + 1] == 0x01 && image[at + 2] == 0xE6)) {
            const unsigned length = image[at] << 8 | image[at + 1];
            EXPECT_GE(length, 1u);
            EXPECT_LE(length, 1023u);
            EXPECT_EQ(unsigned(image[at + 2] << 8 | image[at + 3]), expectedAddress);
            expectedAddress += length;
            // Skips the 4-byte record header and the record's data.
            at += 4 + length;
            // Keeps room for the 5-byte end record, so the marker test never reads past the image.
            ASSERT_LT(at + 5, image.size() + 1);
        }
        EXPECT_EQ(at + 5, image.size());
        EXPECT_EQ(image.back(), 0x00);
        EXPECT_TRUE(firmware::IsPlaceholder(image));
    }
    // The loader comes in two blocks of 2048 and 1427 bytes, and both are placeholders too.
    const auto loader = firmware::Fx2EepromLoader();
    EXPECT_EQ(loader.at0000.size(), 2048u);
    EXPECT_EQ(loader.at0800.size(), 1427u);
    EXPECT_TRUE(firmware::IsPlaceholder(loader.at0000));
    EXPECT_TRUE(firmware::IsPlaceholder(loader.at0800));
}

TEST_F(Fx2, ARamLoadWritesEveryRecordThenReleasesTheCpu) {
    // The 5000-byte record is larger than one transfer. The image therefore needs at least five A0
    // writes: the hold, 300 bytes, two pieces of 5000, 1 byte, and the release.
    const auto image = BootImage(kProductId, {300, 5000, 1});
    ASSERT_TRUE(camera->UpdateFW2RAM(image.data(), static_cast<int>(image.size())));
    const auto writes = Requests(0xA0, Direction::Out);
    ASSERT_GE(writes.size(), 5u);
    // The first write puts 1 at 0xE600 before any record goes in; the last write puts 0 there.
    EXPECT_EQ(writes.front().value, 0xE600);
    EXPECT_EQ(writes.front().data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(writes[1].value, 0x100);
    EXPECT_EQ(writes[1].data.size(), 300u);
    // Records longer than a control transfer go in pieces.
    EXPECT_EQ(writes[2].data.size(), 4096u);
    EXPECT_EQ(writes.back().value, 0xE600);
    EXPECT_EQ(writes.back().data, std::vector<std::uint8_t>{0});
    // Bytes 316 to 319 of the image are the second record's first data bytes: 8 header bytes, 4 +
    // 300 bytes of the first record, then 4 bytes of the second record's header. They must now be
    // in RAM at 0x100 + 300.
    EXPECT_EQ(device->controller.Ram(0x100 + 300, 4),
              std::vector<std::uint8_t>(image.begin() + 8 + 4 + 300 + 4,
                                        image.begin() + 8 + 4 + 300 + 4 + 4));
    EXPECT_EQ(device->controller.State(), Fx2Controller::Running::Program);
    unsigned char version = 0;
    ASSERT_TRUE(camera->GetFirmwareVer(&version));
    EXPECT_EQ(version, 3);
}

TEST_F(Fx2, BrokenImagesAreRefusedBeforeAnythingIsSent) {
    auto image = BootImage(kProductId, {300});
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    auto pastEnd = image;
    // Offset 9 is the low byte of the first record's length. Changing it turns 300 into 511, more
    // than the 317-byte image holds.
    pastEnd[9] = 0xFF;  // the record claims more than the image holds
    auto noEnd = std::vector<unsigned char>(image.begin(), image.end() - 5);
    auto tooLarge = image;
    // 65537 bytes is one byte over 64 KiB.
    tooLarge.resize(65537, 0);
    for (const Case& c : {Case{"record past the end", pastEnd}, Case{"no end record", noEnd},
                          Case{"over 64 KiB", tooLarge}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(camera->UpdateFW2RAM(c.bytes.data(), static_cast<int>(c.bytes.size())));
        // The log is not cleared between cases, so it stays empty only if no case sent anything;
        // each check happens before any transfer.
        EXPECT_TRUE(device->RequestLog().empty());
    }
    // The EEPROM path refuses the oversized image as well.
    EXPECT_FALSE(camera->UpdateFW(tooLarge.data(), static_cast<int>(tooLarge.size())));
    EXPECT_TRUE(device->RequestLog().empty());
}

TEST_F(Fx2, AnEepromUpdateWritesWholePagesAndTheRest) {
    // 4265 bytes is one full 4096-byte page plus 169 bytes.
    const auto image = firmware::Fx2Program(firmware::Fx2Image::Omk120MC);  // 4265 bytes
    ASSERT_TRUE(camera->UpdateFW(image.data(), static_cast<int>(image.size())));
    const auto pages = Requests(0xA9, Direction::Out);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].value, 0x0000);
    EXPECT_EQ(pages[0].data.size(), 4096u);
    EXPECT_EQ(pages[1].value, 0x1000);
    EXPECT_EQ(pages[1].data.size(), 169u);
    // Each written page is read back once.
    EXPECT_EQ(Requests(0xA9, Direction::In).size(), 2u);
    EXPECT_EQ(device->controller.Eeprom(0, image.size()),
              std::vector<std::uint8_t>(image.begin(), image.end()));
    // The loader ran for the pages; the new program runs at the end.
    EXPECT_EQ(device->controller.Releases(), 2);
    EXPECT_EQ(device->controller.State(), Fx2Controller::Running::Program);
    EXPECT_EQ(device->starts, 0);

    device->ClearRequestLog();
    // 8192 bytes fills exactly two pages, so no third page is written.
    const std::vector<unsigned char> full(8192, 0x5A);  // two full pages
    EXPECT_TRUE(camera->UpdateFW(full.data(), 8192));
    const auto fullPages = Requests(0xA9, Direction::Out);
    ASSERT_EQ(fullPages.size(), 2u);
    EXPECT_EQ(fullPages[1].data.size(), 4096u);
}

TEST_F(Fx2, AMismatchedReadBackWritesThePagesAgain) {
    const auto image = firmware::Fx2Program(firmware::Fx2Image::Omk120MC);
    // One corrupted read-back causes both pages to be written again: 2 pages × 2 passes = 4
    // writes.
    device->controller.CorruptNextPageReads(1);
    EXPECT_TRUE(camera->UpdateFW(image.data(), static_cast<int>(image.size())));
    EXPECT_EQ(Requests(0xA9, Direction::Out).size(), 4u);

    // One page read back wrong in each of the three passes.
    device->ClearRequestLog();
    const auto onePage = BootImage(kProductId, {400});
    // A one-page image with a corrupt read in every pass gives three writes and then failure.
    device->controller.CorruptNextPageReads(3);
    EXPECT_FALSE(camera->UpdateFW(onePage.data(), static_cast<int>(onePage.size())));
    EXPECT_EQ(Requests(0xA9, Direction::Out).size(), 3u);
    // The program goes into RAM all the same.
    EXPECT_EQ(Requests(0xA0, Direction::Out).back().data, std::vector<std::uint8_t>{0});
    EXPECT_EQ(device->controller.State(), Fx2Controller::Running::Program);
}

TEST_F(Fx2, APortCycleBootsTheNewProgramWithItsProductId) {
    // The version starts at 9, so reading 0 shows the call really set it.
    unsigned char version = 9;
    camera->GetFirmwareVer(&version);
    EXPECT_EQ(version, 0);  // nothing in the EEPROM yet
    // A program that shows another product id once it runs from the EEPROM.
    const auto image = BootImage(0x120A, {500});
    ASSERT_TRUE(camera->UpdateFW(image.data(), static_cast<int>(image.size())));
    // The cycle boots the program from the EEPROM. The old camera is dropped because its product
    // id no longer matches.
    camera->m_usbDevice->CyclePort();
    camera.reset();
    EXPECT_EQ(device->Info().productId, 0x120A);
    BusCamera renamed(*platform::usb::GroupOf(platform::usb::kCameraVendorId, 0x120A));
    ASSERT_TRUE(renamed.m_isOpen);
    EXPECT_EQ(renamed.m_usbDevice->ProductId(), 0x120A);
    ASSERT_TRUE(renamed.GetFirmwareVer(&version));
    EXPECT_EQ(version, 3);
    // RAM at 0x100 holds the image's pattern 0, 3, 6 (see `BootImage`), so the EEPROM program was
    // loaded.
    EXPECT_EQ(device->controller.Ram(0x100, 3), (std::vector<std::uint8_t>{0, 3, 6}));
}

TEST_F(Fx2, PlaceholdersNeverGoIntoRealHardware) {
    // Replugs the device as hardware; the placeholder checks apply only to such a device.
    Plug(DeviceInfo(kProductId).AsHardware());
    ASSERT_TRUE(camera->m_usbDevice->IsHardware());
    const auto placeholder = firmware::Fx2Program(firmware::Fx2Image::Omk120MC);
    // Both the EEPROM and RAM paths refuse the placeholder image before any request is sent.
    EXPECT_FALSE(camera->UpdateFW(placeholder.data(), static_cast<int>(placeholder.size())));
    EXPECT_FALSE(camera->UpdateFW2RAM(placeholder.data(), static_cast<int>(placeholder.size())));
    EXPECT_TRUE(device->RequestLog().empty());
    // A real image, but the loader is still the placeholder.
    const auto image = BootImage(kProductId, {400});
    // The image itself is real, but an EEPROM update needs the loader, and the loader is still a
    // placeholder.
    EXPECT_FALSE(camera->UpdateFW(image.data(), static_cast<int>(image.size())));
    EXPECT_TRUE(device->RequestLog().empty());
    // A real image into RAM needs no loader.
    EXPECT_TRUE(camera->UpdateFW2RAM(image.data(), static_cast<int>(image.size())));
}

TEST_F(Fx2, RealImagesComeFromTheFirmwareFolder) {
    platform::testing::TempDir folder;
    // Points the firmware lookup at the temporary folder; the scoped setting is reset when it goes
    // out of scope.
    platform::testing::ScopedEnv useFolder{"OCELLAN_FIRMWARE_DIR", folder.Path().c_str()};
    // Writes a file into the folder as raw bytes.
    const auto write = [&](const char* name, const std::vector<unsigned char>& bytes) {
        std::ofstream(folder.Path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    const auto image = BootImage(kProductId, {700});
    write("Omk120MC.img", image);
    // A file with the image's name replaces the built-in program.
    EXPECT_EQ(firmware::Fx2Program(firmware::Fx2Image::Omk120MC), image);
    // Only one loader block: the built-in loader stays.
    const std::vector<unsigned char> low(2048, 0x11), high(1427, 0x22);
    // With only the low block present, the built-in loader is kept whole.
    write("fx2_eeprom_loader_0000.bin", low);
    EXPECT_TRUE(firmware::IsPlaceholder(firmware::Fx2EepromLoader().at0000));
    write("fx2_eeprom_loader_0800.bin", high);
    EXPECT_EQ(firmware::Fx2EepromLoader().at0000, low);
    EXPECT_EQ(firmware::Fx2EepromLoader().at0800, high);
    // An oversized file is not taken.
    write("Omk120MM.img", std::vector<unsigned char>(70000, 1));
    EXPECT_TRUE(firmware::IsPlaceholder(firmware::Fx2Program(firmware::Fx2Image::Omk120MM)));

    // Replugs as hardware with the file loader installed, so neither the program nor the loader is
    // a placeholder and the update may proceed.
    Plug(DeviceInfo(kProductId).AsHardware());
    device->controller.SetLoader(low, high);
    const auto program = firmware::Fx2Program(firmware::Fx2Image::Omk120MC);
    EXPECT_TRUE(camera->UpdateFW(program.data(), static_cast<int>(program.size())));
    // The EEPROM holds the image from the folder, byte for byte.
    EXPECT_EQ(device->controller.Eeprom(0, image.size()),
              std::vector<std::uint8_t>(image.begin(), image.end()));
}

}  // namespace
