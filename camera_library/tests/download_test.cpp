// The download family of the USB3 controller's boot loader, against the simulated boot
// loader with its I2C EEPROMs and SPI flash.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/fx3_boot_loader.h"
#include "simulator/usb/spi_flash.h"
#include "support/bus_camera.h"

namespace {

using platform::usb::Direction;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;
using simulator::usb::Fx3BootLoader;
using simulator::usb::SpiFlash;

// A USB3 controller that has no program yet: its boot loader and the flash behind it.
class BootLoaderDevice : public simulator::usb::SimDevice {
  public:
    // Registers the loader and the flash as parts of this device; the tests then reach both
    // through these public members.
    explicit BootLoaderDevice(DeviceInfo info) : SimDevice(std::move(info)) {
        AddPart(loader);
        AddPart(flash);
    }
    Fx3BootLoader loader;
    // Four sectors of flash that do not share the GPIF bus.
    SpiFlash flash{SpiFlash::Options{.bytes = 4 * SpiFlash::kSectorBytes, .sharesGpifBus = false}};

  private:
    simulator::usb::Duration FramePeriod() override { return std::chrono::milliseconds(10); }
};

// Appends v low byte first: 750 gives EE 02 00 00.
void Put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

struct Section {
    std::uint32_t address;
    std::size_t bytes;  // a multiple of 4
};

// A boot image: "CY", control byte, type byte, the sections (data bytes follow the address),
// and the entry.
std::vector<unsigned char> BootImage(std::vector<Section> sections, std::uint32_t entry,
                                     unsigned char control = 0x1C) {
    std::vector<unsigned char> image = {'C', 'Y', control, 0xB0};
    for (const Section& s : sections) {
        // Each section is a 32-bit word count, its address, then its data: 3000 bytes give a count
        // of 750, and the first section's data starts at offset 4 + 8 = 12.
        Put32(image, static_cast<std::uint32_t>(s.bytes / 4));
        Put32(image, s.address);
        // Data byte i is the low byte of address + 7i, so a section at 0x40010000 starts 0, 7, 14,
        // 21 and sections at different addresses hold different bytes.
        for (std::size_t i = 0; i < s.bytes; ++i)
            image.push_back(static_cast<unsigned char>(s.address + i * 7));
    }
    // A zero word count ends the sections and the entry follows, so every image ends in these 8
    // bytes.
    Put32(image, 0);
    Put32(image, entry);
    return image;
}

class Download : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test starts on an emptied bus with virtual time, adds the device in the default
        // driver group, opens a camera on that group and clears the requests the opening made, so
        // each log holds only the test's own requests.
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::Virtual);
        device = Bus::Instance().Add<BootLoaderDevice>(
            DeviceInfo(0x00F3).InGroup(platform::usb::kDefaultDriverGroup));
        camera = std::make_unique<BusCamera>(platform::usb::kDefaultDriverGroup);
        ASSERT_TRUE(camera->m_isOpen);
        device->ClearRequestLog();
    }
    void TearDown() override {
        camera.reset();
        Bus::Instance().Clear();
    }

    FX3_FWDWNLOAD_ERROR_CODE ToRam(const std::vector<unsigned char>& image) {
        return camera->DownloadFwToRam(image.data(), static_cast<unsigned int>(image.size()), 0xA0);
    }

    std::shared_ptr<BootLoaderDevice> device;
    std::unique_ptr<BusCamera> camera;
};

TEST_F(Download, SectionsGoIntoRamAndTheProgramStarts) {
    EXPECT_TRUE(camera->IsBootLoaderRunning());
    device->ClearRequestLog();
    // Sections of 3000 and 64 bytes; the first takes two chunks, 2048 and 952 bytes.
    const auto image = BootImage({{0x40000000, 3000}, {0x40010000, 64}}, 0x40000123);
    EXPECT_EQ(ToRam(image), FX3_DOWNLOAD_OK);
    EXPECT_EQ(device->loader.Ram(0x40000000, 3000),
              std::vector<std::uint8_t>(image.begin() + 12, image.begin() + 12 + 3000));
    EXPECT_EQ(device->loader.Ram(0x40010000, 4), (std::vector<std::uint8_t>{0, 7, 14, 21}));
    EXPECT_EQ(device->loader.ProgramEntry(), 0x40000123u);
    // Chunks of at most 2048 bytes, the address split into value and index.
    const auto log = device->RequestLog();
    ASSERT_GE(log.size(), 2u);
    // The first request carries the address 0x40000000 split in two: low half 0x0000 as value,
    // high half 0x4000 as index.
    EXPECT_EQ(log[0].value, 0x0000);
    EXPECT_EQ(log[0].index, 0x4000);
    EXPECT_EQ(log[0].data.size(), 2048u);
    // The last request carries the entry 0x40000123 split the same way, with no data.
    EXPECT_EQ(log.back().value, 0x0123);
    EXPECT_EQ(log.back().index, 0x4000);
    EXPECT_TRUE(log.back().data.empty());
    // The boot loader is gone once the program runs.
    EXPECT_FALSE(camera->IsBootLoaderRunning());
}

TEST_F(Download, ChunksAreReadBackAndWrittenAgain) {
    const auto image = BootImage({{0x40000000, 1024}}, 0x40000000);
    // Two corrupted read-backs still end in OK; three end in FAILED with no program entry. Restart
    // brings the loader back between the two runs.
    device->loader.CorruptNextReads(2);
    EXPECT_EQ(ToRam(image), FX3_DOWNLOAD_OK);
    device->loader.Restart();
    device->loader.CorruptNextReads(3);
    EXPECT_EQ(ToRam(image), FX3_DOWNLOAD_FAILED);
    EXPECT_FALSE(device->loader.ProgramEntry());
}

TEST_F(Download, BrokenImagesAreRefusedBeforeAnythingIsSent) {
    const auto good = BootImage({{0x40000000, 400}}, 0x40000000);
    auto foreign = good;
    foreign[1] = 'X';
    // Dropping the last 8 bytes removes the zero word count and the entry.
    auto noEntry = std::vector<unsigned char>(good.begin(), good.end() - 8);
    const auto longer = BootImage({{0x40000000, 4000}}, 0x40000000);
    // longer is 4 + 8 + 4000 + 8 = 4020 bytes; cut at 3000, its one section runs past the end.
    auto cutSection = std::vector<unsigned char>(longer.begin(), longer.begin() + 3000);
    // A section of 2048 words in an image of a few hundred bytes.
    auto huge = BootImage({{0x40000000, 400}}, 0x40000000);
    // The word count is bytes 4 to 7, low byte first; it was 100 (0x64), and bytes 4 and 5 set to
    // 0x00 and 0x02 make it 0x200 = 512.
    huge[4] = 0x00;
    huge[5] = 0x02;  // 512 words: 2048 bytes, one chunk longer than the whole image
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        FX3_FWDWNLOAD_ERROR_CODE want;
    };
    for (const Case& c : {Case{"no signature", foreign, FX3_DOWNLOAD_BAD_SIGNATURE},
                          Case{"too short for a signature", {'C'}, FX3_DOWNLOAD_BAD_SIGNATURE},
                          Case{"no entry section", noEntry, FX3_DOWNLOAD_CORRUPT_IMAGE},
                          Case{"section past the end", cutSection, FX3_DOWNLOAD_CORRUPT_IMAGE},
                          Case{"chunk longer than the image", huge, FX3_DOWNLOAD_CHUNK_TOO_LONG}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToRam(c.bytes), c.want);
        // Each refused image must leave the request log empty: nothing reaches the device.
        EXPECT_TRUE(device->RequestLog().empty());
    }
}

TEST_F(Download, TheEepromSizeCodeChoosesWhereTheImageGoes) {
    // Size code 2: 4 KiB devices; 10000 bytes fill two and part of a third.
    auto image = BootImage({{0x40000000, 9980}}, 0x40000000, 2 << 1);
    ASSERT_EQ(image.size(), 10000u);
    EXPECT_EQ(camera->DownloadBuftoI2CE2PROM(image.data(), 10000, 0xBA), FX3_DOWNLOAD_OK);
    EXPECT_EQ(device->loader.Eeprom(0, 0, 4096),
              std::vector<std::uint8_t>(image.begin(), image.begin() + 4096));
    EXPECT_EQ(device->loader.Eeprom(1, 0, 4096),
              std::vector<std::uint8_t>(image.begin() + 4096, image.begin() + 8192));
    // 1808 bytes round up to 29 pages of 64, which is 1856, so this read covers the padding as
    // well.
    auto third = device->loader.Eeprom(2, 0, 1856);
    EXPECT_EQ(std::vector<std::uint8_t>(third.begin(), third.begin() + 1808),
              std::vector<std::uint8_t>(image.begin() + 8192, image.end()));
    // The rest is padded with zeros to whole 64-byte pages.
    EXPECT_EQ(third[1808], 0);
    EXPECT_EQ(third[1855], 0);
    // The byte after the padding is expected to read 0xFF, so nothing past the last page is
    // written.
    EXPECT_EQ(device->loader.Eeprom(2, 1856, 1)[0], 0xFF);
    // Unusable size codes.
    for (unsigned char control : {0x00, 0x02}) {
        SCOPED_TRACE(static_cast<int>(control));
        auto bad = image;
        // Controls 0x00 and 0x02 put size codes 0 and 1 where 0x04 put 2.
        bad[2] = control;
        EXPECT_EQ(camera->DownloadBuftoI2CE2PROM(bad.data(), 10000, 0xBA),
                  FX3_DOWNLOAD_BAD_EEPROM_SIZE);
    }
    // As with RAM, three corrupted read-backs turn the EEPROM download into FAILED.
    device->loader.CorruptNextReads(3);
    EXPECT_EQ(camera->DownloadBuftoI2CE2PROM(image.data(), 10000, 0xBA), FX3_DOWNLOAD_FAILED);
}

TEST_F(Download, SpiFlashImagesAreErasedWrittenAndVerified) {
    auto image = BootImage({{0x40000000, 70000}}, 0x40000000);
    EXPECT_EQ(
        camera->DownloadBuftoSPIFLASH(image.data(), static_cast<unsigned int>(image.size()), 0xC4),
        FX3_DOWNLOAD_OK);
    // The 70000-byte section makes a 70020-byte image, which is expected to take two erases.
    EXPECT_EQ(device->flash.Erases(), 2);
    EXPECT_EQ(device->flash.Contents(0, image.size()),
              std::vector<std::uint8_t>(image.begin(), image.end()));
    // The byte after the image is expected to read 0xFF, so writing stops at the image's end.
    EXPECT_EQ(device->flash.Contents(static_cast<std::uint32_t>(image.size()), 1)[0], 0xFF);
    // A single failed request 0xC4 is expected to give ERASE_FAILED, while corrupted flash
    // read-backs give FAILED.
    device->Faults().FailRequest(0xC4, 1);
    EXPECT_EQ(
        camera->DownloadBuftoSPIFLASH(image.data(), static_cast<unsigned int>(image.size()), 0xC4),
        FX3_DOWNLOAD_ERASE_FAILED);
    device->flash.CorruptNextReads(3);
    EXPECT_EQ(
        camera->DownloadBuftoSPIFLASH(image.data(), static_cast<unsigned int>(image.size()), 0xC4),
        FX3_DOWNLOAD_FAILED);
}

TEST_F(Download, FilesGoToTheMediaAsked) {
    platform::testing::TempDir dir;
    const std::string path = (dir.Path() / "boot.img").string();
    const auto image = BootImage({{0x40000000, 100}}, 0x40000010);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const std::string empty = (dir.Path() / "empty.img").string();
    // Creates an empty file, which gets NO_FILE just as a path that does not exist.
    std::ofstream{empty};
    EXPECT_EQ(camera->DownloadFw((dir.Path() / "missing.img").c_str(), FX3_MEDIA_RAM),
              FX3_DOWNLOAD_NO_FILE);
    EXPECT_EQ(camera->DownloadFw(empty.c_str(), FX3_MEDIA_RAM), FX3_DOWNLOAD_NO_FILE);
    EXPECT_EQ(camera->DownloadFw(path.c_str(), static_cast<FX3_FWDWNLOAD_MEDIA_TYPE>(9)),
              FX3_DOWNLOAD_BAD_MEDIA);
    EXPECT_EQ(camera->DownloadFw(path.c_str(), FX3_MEDIA_SPI_FLASH), FX3_DOWNLOAD_OK);
    // Each medium is checked at its start: the flash holds the header bytes, the first EEPROM the
    // signature, and RAM takes the entry 0x40000010.
    EXPECT_EQ(device->flash.Contents(0, 4), (std::vector<std::uint8_t>{'C', 'Y', 0x1C, 0xB0}));
    EXPECT_EQ(camera->DownloadFw(path.c_str(), FX3_MEDIA_I2C_EEPROM), FX3_DOWNLOAD_OK);
    EXPECT_EQ(device->loader.Eeprom(0, 0, 2), (std::vector<std::uint8_t>{'C', 'Y'}));
    EXPECT_EQ(camera->DownloadFw(path.c_str(), FX3_MEDIA_RAM), FX3_DOWNLOAD_OK);
    EXPECT_EQ(device->loader.ProgramEntry(), 0x40000010u);
}

TEST_F(Download, TheProgramEntryTravelsAsTheDownloadsDo) {
    // SetProgramEntry alone sends one OUT request with the entry split like a download address:
    // 0x12345678 gives value 0x5678 and index 0x1234.
    EXPECT_TRUE(camera->SetProgramEntry(0xA0, 0x12345678));
    const auto log = device->RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].direction, Direction::Out);
    EXPECT_EQ(log[0].value, 0x5678);
    EXPECT_EQ(log[0].index, 0x1234);
    EXPECT_EQ(device->loader.ProgramEntry(), 0x12345678u);
}

}  // namespace
