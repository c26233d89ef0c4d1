// The camera's SPI flash: the hot-pixel table and the identification page, against the
// simulated flash of a USB3 camera with its read-back faults, busy status and GPIF bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/manual_clock.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/camera_flash.h"
#include "support/bus_camera.h"
#include "support/test_camera_device.h"

namespace {

using platform::usb::Direction;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;
using simulator::usb::LoggedRequest;
namespace camera_flash = simulator::usb::camera_flash;

// Product id of the simulated USB3 camera; `Open` looks its group up by this id.
constexpr std::uint16_t kProductId = 0x136A;

class Flash : public ::testing::Test {
  protected:
    // The bus is cleared and put on the virtual clock before the device is added. The default 64 ×
    // 48 camera has 3072 pixels and a 384-byte map.
    void SetUp() override {
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::Virtual);
        device = Bus::Instance().Add<TestCameraDevice>(DeviceInfo(kProductId));
        Open(64, 48);
    }
    void TearDown() override {
        camera.reset();
        Bus::Instance().Clear();
    }

    // Reopens the camera with another size; the tests use width × height as the map's pixel count
    // (`m_maxWidth` × `m_maxHeight`). The request log is cleared so each test sees only its own
    // requests.
    void Open(int width, int height) {
        camera.reset();
        camera = std::make_unique<BusCamera>(
            *platform::usb::GroupOf(platform::usb::kCameraVendorId, kProductId), width, height);
        ASSERT_TRUE(camera->m_isOpen);
        device->ClearRequestLog();
    }

    // A dark frame with `hot` hot pixels spread over the sensor, the rest at level 20.
    std::vector<std::uint32_t> MakeDarkFrame(int hot) {
        const int n = camera->m_maxWidth * camera->m_maxHeight;
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(n), 0);
        for (int i = 0; i < n; ++i) camera->m_darkFull[i] = 20;
        for (int k = 0; k < hot; ++k) {
            const int p = static_cast<int>((std::int64_t{k} * 7919 + 13) % n);
            camera->m_darkFull[p] = 90;
            expected[static_cast<std::size_t>(p)] = 1;
        }
        camera->AdjustDarkBuff(camera->m_darkFull, camera->m_darkRoi);
        return expected;
    }

    // Copies the whole full-sensor map so it can be compared with an expected one.
    std::vector<std::uint32_t> HotMap() const {
        const auto n = static_cast<std::size_t>(camera->m_maxWidth) * camera->m_maxHeight;
        return {camera->m_hpcMapFull.get(), camera->m_hpcMapFull.get() + n};
    }

    // Zeroes the map, so a later load must refill it.
    void ClearHotMap() {
        const auto n = static_cast<std::size_t>(camera->m_maxWidth) * camera->m_maxHeight;
        std::fill_n(camera->m_hpcMapFull.get(), n, 0u);
    }

    // Counts logged requests by code and direction.
    int Count(std::uint8_t request, Direction direction) const {
        const auto log = device->RequestLog();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const LoggedRequest& r) {
            return r.request == request && r.direction == direction;
        }));
    }

    std::shared_ptr<TestCameraDevice> device;
    std::unique_ptr<BusCamera> camera;
};

TEST_F(Flash, ASavedTableLoadsBackTheSameMap) {
    // 16384 map bytes: a table of two chunks and a part.
    Open(512, 256);
    const auto expected = MakeDarkFrame(2500);
    ASSERT_TRUE(camera->SaveHPCTable());
    EXPECT_EQ(HotMap(), expected);
    // The table begins with the four-byte marker and a big-endian byte length.
    const auto head = device->Flash().Contents(camera_flash::kHotPixelTableAddress, 8);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "OmkD");
    const std::uint32_t length =
        std::uint32_t{head[4]} << 24 | head[5] << 16 | head[6] << 8 | head[7];
    EXPECT_GT(length, 4096u);
    // One write per 2048-byte chunk, rounded up: a length of 5000 would give 3.
    EXPECT_EQ(Count(0xC2, Direction::Out), static_cast<int>((length + 2047) / 2048));
    EXPECT_TRUE(device->Flash().GpifOn());

    ClearHotMap();
    // 64 × 32 at binning 2 is a 128 × 64 region on the sensor.
    camera->SetResolution(64, 32, 2, IMAGE_8BIT);  // 128 x 64 sensor pixels
    camera->SetStartPos(100, 40);
    ASSERT_TRUE(camera->SetHPCStates(true));
    EXPECT_TRUE(camera->m_hpcEnabled);
    EXPECT_EQ(HotMap(), expected);
    int inRegion = 0;
    // Counts the expected hot pixels in rows 40 to 103 and columns 100 to 227, with rows 512
    // pixels wide.
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 128; ++c)
            inRegion += expected[static_cast<std::size_t>(512 * (40 + r) + 100 + c)];
    EXPECT_EQ(camera->m_hpcCountRoi, inRegion);
    std::uint32_t count = 0;
    EXPECT_TRUE(camera->ChangeHPCStatus(HPC_ENABLE, &count));
    EXPECT_EQ(count, static_cast<std::uint32_t>(inRegion));
    EXPECT_TRUE(device->Flash().GpifOn());
}

// Walks the log in order. A 0xBE request sets the bus state from its value, and every flash
// request (0xC2 to 0xC4) must come while the bus is off and be accepted.
TEST_F(Flash, EveryFlashRequestFindsTheBusOff) {
    MakeDarkFrame(10);
    ASSERT_TRUE(camera->SaveHPCTable());
    ASSERT_TRUE(camera->LoadHPCTable());
    bool busOn = true;
    for (const LoggedRequest& r : device->RequestLog()) {
        if (r.request == 0xBE) busOn = r.value != 0;
        if (r.request >= 0xC2 && r.request <= 0xC4) {
            EXPECT_FALSE(busOn);
            EXPECT_TRUE(r.accepted);
        }
    }
    // The last 0xBE request turns the bus back on.
    EXPECT_TRUE(busOn);
}

TEST_F(Flash, AChunkIsWrittenAgainAfterAFailedReadBack) {
    MakeDarkFrame(10);
    // With 10 hot pixels the table fits in one chunk, so one bad read-back gives exactly two
    // writes.
    device->Flash().CorruptNextReads(1);
    EXPECT_TRUE(camera->SaveHPCTable());
    EXPECT_EQ(Count(0xC2, Direction::Out), 2);
    ClearHotMap();
    EXPECT_TRUE(camera->LoadHPCTable());
    // Pixel 13 is hot pixel k = 0 of `MakeDarkFrame`, so the rewritten table loads back correctly.
    EXPECT_EQ(camera->m_hpcMapFull[13], 1u);
}

TEST_F(Flash, AChunkThatFailsThreeTimesFailsTheSave) {
    MakeDarkFrame(10);
    device->Flash().CorruptNextReads(3);
    EXPECT_FALSE(camera->SaveHPCTable());
    EXPECT_EQ(Count(0xC2, Direction::Out), 3);
    EXPECT_TRUE(device->Flash().GpifOn());
}

TEST_F(Flash, TheBusComesBackOnAfterAFailedErase) {
    MakeDarkFrame(10);
    // The erase fails once, so no chunk is written; the last request must turn the bus back on
    // with value 1.
    device->Faults().FailRequest(0xC4, 1);
    EXPECT_FALSE(camera->SaveHPCTable());
    EXPECT_EQ(Count(0xC2, Direction::Out), 0);
    EXPECT_TRUE(device->Flash().GpifOn());
    const auto log = device->RequestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().request, 0xBE);
    EXPECT_EQ(log.back().value, 1);
}

TEST_F(Flash, AnEraseThatNeverEndsGivesUpAfterFiveSeconds) {
    // The manual clock lets five seconds pass without waiting in real time.
    platform::testing::ManualClock clock;
    platform::clock::ScopedTimeSource useClock(clock);
    MakeDarkFrame(10);
    device->Flash().StayBusy(true);
    // The direct erase call below needs the bus off first, which the save would otherwise do
    // itself.
    ASSERT_TRUE(camera->EnableGPIF32DQ(false));
    const auto started = clock.Monotonic();
    // The erase keeps polling the busy status until at least 5000 ms have passed on the manual
    // clock.
    EXPECT_EQ(camera->EraseSectorOfSPIFlash(4, 0xC4), FX3_DOWNLOAD_FAILED);
    EXPECT_GE(clock.Monotonic() - started, std::chrono::milliseconds(5000));
    EXPECT_FALSE(camera->SaveHPCTable());
    EXPECT_TRUE(device->Flash().GpifOn());
}

TEST_F(Flash, TablesThatDoNotFitAreNeitherWrittenNorRead) {
    // 297432 map bytes; a hot pixel in every third byte makes a table of about 200 KB,
    // more than the three sectors hold.
    Open(1944, 1224);
    // Every 24th pixel is hot, 24 pixels being 3 map bytes. That gives 2379456 / 24 = 99144 hot
    // pixels.
    const int n = 1944 * 1224;
    for (int i = 0; i < n; ++i) camera->m_darkFull[i] = (i % 24 == 0) ? 90 : 20;
    // The mean is set directly, since `AdjustDarkBuff` is not called here.
    camera->m_darkMean = 20;
    EXPECT_FALSE(camera->SaveHPCTable());
    // The size check refuses the table before any request is sent.
    EXPECT_TRUE(device->RequestLog().empty());

    // A stored length beyond the map of this sensor.
    Open(64, 48);
    // A stored length of 0x1000 = 4096 bytes, more than the 384 map bytes of a 64 × 48 sensor.
    std::vector<std::uint8_t> head = {'O', 'm', 'k', 'D', 0, 0, 0x10, 0};
    device->Flash().SetContents(camera_flash::kHotPixelTableAddress, head);
    EXPECT_FALSE(camera->LoadHPCTable());
    EXPECT_TRUE(device->Flash().GpifOn());
}

TEST_F(Flash, MissingForeignAndBrokenTablesLeaveCorrectionOff) {
    // A set bit before the load shows afterwards whether a failed load touched the map.
    camera->m_hpcMapFull[3] = 1;
    EXPECT_FALSE(camera->SetHPCStates(true));  // erased flash
    EXPECT_FALSE(camera->m_hpcEnabled);
    // The first marker byte is wrong.
    const std::vector<std::uint8_t> foreign = {'X', 'm', 'k', 'D', 0, 0, 0, 10, 0, 0};
    device->Flash().SetContents(camera_flash::kHotPixelTableAddress, foreign);
    EXPECT_FALSE(camera->LoadHPCTable());
    // Two run ends move the base to 512: the key points past the 384 map bytes.
    camera->m_hpcMapFull[3] = 1;
    std::vector<std::uint8_t> twoRuns = {'O', 'm', 'k', 'D', 0, 0, 0, 14, 0, 0, 0, 0, 0x10, 1};
    device->Flash().SetContents(camera_flash::kHotPixelTableAddress, twoRuns);
    EXPECT_FALSE(camera->LoadHPCTable());
    // The refused table left the map as it was.
    EXPECT_EQ(camera->m_hpcMapFull[3], 1u);
}

TEST_F(Flash, ReadsAreTriedThreeTimes) {
    MakeDarkFrame(10);
    ASSERT_TRUE(camera->SaveHPCTable());
    // Two failed reads still fit within three tries; three failures make the load fail.
    device->Faults().FailRequest(0xC3, 2);
    EXPECT_TRUE(camera->LoadHPCTable());
    device->Faults().FailRequest(0xC3, 3);
    EXPECT_FALSE(camera->LoadHPCTable());
}

TEST_F(Flash, NoFlashAccessWhileACaptureRuns) {
    // Set directly, then reset at the end so teardown sees no capture.
    camera->m_isCapturing = true;
    _Duvix_ID id{};
    EXPECT_FALSE(camera->SaveHPCTable());
    EXPECT_FALSE(camera->LoadHPCTable());
    EXPECT_FALSE(camera->ReadIDFromSPI(&id));
    EXPECT_FALSE(camera->WriteIDToSPI(id));
    EXPECT_TRUE(device->RequestLog().empty());
    camera->m_isCapturing = false;
}

TEST_F(Flash, IdentificationRoundTrip) {
    _Duvix_ID id;
    // 32 distinct bytes, so a shifted or partial copy would show in the comparison.
    for (int i = 0; i < 32; ++i) id.id[i] = static_cast<unsigned char>(0xA0 + i);
    _Duvix_ID read{};
    // The page is still erased at this point.
    EXPECT_FALSE(camera->ReadIDFromSPI(&read));  // an erased page has no marker
    ASSERT_TRUE(camera->WriteIDToSPI(id));
    ASSERT_TRUE(camera->ReadIDFromSPI(&read));
    EXPECT_EQ(std::memcmp(&read, &id, sizeof id), 0);
    // The simulator's own parser finds the same 32 bytes on the page.
    const auto stored = camera_flash::ReadIdentification(device->Flash());
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::memcmp(stored->data(), &id, sizeof id), 0);
    const auto page = device->Flash().Contents(camera_flash::kIdentificationAddress, 256);
    // Bytes 34 to 255 of the 256-byte page stay zero.
    EXPECT_TRUE(std::all_of(page.begin() + 34, page.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(device->Flash().GpifOn());
}

TEST_F(Flash, IdentificationWritesAreVerified) {
    _Duvix_ID id{};
    id.id[0] = 1;
    // Two bad read-backs leave the third write verified: three writes in all.
    device->Flash().CorruptNextReads(2);
    EXPECT_TRUE(camera->WriteIDToSPI(id));
    EXPECT_EQ(Count(0xC2, Direction::Out), 3);
    device->Flash().CorruptNextReads(3);
    EXPECT_FALSE(camera->WriteIDToSPI(id));
    // A failed erase fails the write before any data goes out.
    device->Faults().FailRequest(0xC4, 1);
    EXPECT_FALSE(camera->WriteIDToSPI(id));
    EXPECT_TRUE(device->Flash().GpifOn());
}

TEST_F(Flash, PulseGuidingDrivesTheFourLines) {
    // Each of the four lines turns on and off by itself.
    for (int line = 0; line < 4; ++line) {
        EXPECT_TRUE(camera->pulseGuideOn(static_cast<GuideD>(line)));
        EXPECT_TRUE(device->Guide().IsOn(line));
        EXPECT_TRUE(camera->pulseGuideOff(static_cast<GuideD>(line)));
        EXPECT_FALSE(device->Guide().IsOn(line));
    }
    device->ClearRequestLog();
    // Directions 4, −1 and 7 are outside 0 to 3; the calls return true but send no request.
    EXPECT_TRUE(camera->pulseGuideOn(static_cast<GuideD>(4)));
    EXPECT_TRUE(camera->pulseGuideOff(static_cast<GuideD>(-1)));
    EXPECT_TRUE(camera->pulseGuide(static_cast<GuideD>(7), 10));
    EXPECT_TRUE(device->RequestLog().empty());

    platform::testing::ManualClock clock;
    platform::clock::ScopedTimeSource useClock(clock);
    // The pulse turns the line on and off and sleeps 250 ms in between on the manual clock.
    EXPECT_TRUE(camera->pulseGuide(GUIDE_EAST, 250));
    EXPECT_EQ(device->Guide().Pulses(GUIDE_EAST), 2);
    EXPECT_FALSE(device->Guide().IsOn(GUIDE_EAST));
    ASSERT_FALSE(clock.Sleeps().empty());
    EXPECT_EQ(clock.Sleeps().back(), std::chrono::milliseconds(250));
}

}  // namespace
