// The hot-pixel jobs: a dark capture finished by the frames the host reads, and the search
// for an exposure with the wanted number of hot pixels by single exposures. On the test
// camera with a covered sensor (single exposures and the dark capture of a real model), and
// on a scripted camera for the search's corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "support/bus_camera.h"
#include "support/test_camera_device.h"
#include "support/test_camera_model.h"

namespace {

using namespace std::chrono_literals;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;

// The same product id names the simulated device, the model identity and the scripted camera's
// device group, so each camera object finds the device the test added.
constexpr std::uint16_t kProductId = 0x136A;
constexpr int kWidth = CCameraTest::kMaxWidth;
constexpr int kHeight = CCameraTest::kMaxHeight;

// The hot pixels of the covered test sensor at an exposure, counted as the library does.
int ExpectedHotPixels(std::uint32_t exposureUs) {
    std::vector<int> frame;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame.push_back(TestCameraDevice::DarkSample(x, y, exposureUs));
    int sum = 0;
    for (int v : frame) sum += v;
    // Integer division truncates the mean: a sum of 25 over two pixels gives 12.
    const int mean = sum / static_cast<int>(frame.size());
    // A pixel counts only when it is at least 31 above the truncated mean: with a mean of 12, a
    // value of 43 counts and 42 does not.
    return static_cast<int>(std::count_if(frame.begin(), frame.end(),
                                          [&](int v) { return v > mean && v - mean >= 31; }));
}

// Each test gets a fresh bus holding one covered test device, opened at the full sensor in 8 bits,
// with the registry pointed at a temporary directory.
class CoveredCamera : public ::testing::Test {
  protected:
    void SetUp() override {
        Bus::Instance().Clear();
        // The bus is a shared instance, so both its devices and its clock mode are reset for each
        // test to start alike.
        Bus::Instance().SetClockMode(Bus::DefaultMode());
        device = Bus::Instance().Add<TestCameraDevice>(DeviceInfo(kProductId));
        device->SetDarkScene(true);
        camera = std::make_unique<CCameraTest>(TestModelIdentity{{kProductId}, {"Test"}}, hooks);
        ASSERT_TRUE(camera->OpenCamera(1));
        ASSERT_TRUE(camera->InitCamera());
        ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, 1, IMAGE_8BIT));
        camera->m_rawOutput = true;
    }
    void TearDown() override {
        camera.reset();
        Bus::Instance().Clear();
    }

    // Zeroing the full map first means the count can only come from what LoadHPCTable reads back;
    // -1 on a failed load can never equal the counts the tests compare, which are at least zero.
    int StoredHotPixels() {
        std::fill_n(camera->m_hpcMapFull.get(), kWidth * kHeight, 0u);
        if (!camera->LoadHPCTable()) return -1;
        return camera->m_hpcCountRoi;
    }

    platform::testing::TempDir store;
    // Members are built in declaration order, so store exists when its path is read here, and the
    // variable is restored before the directory goes.
    platform::testing::ScopedEnv storeDir{"OCELLAN_REGISTRY_DIR", store.Path().c_str()};
    std::shared_ptr<TestModelHooks> hooks = std::make_shared<TestModelHooks>();
    std::shared_ptr<TestCameraDevice> device;
    std::unique_ptr<CCameraTest> camera;
    // One full 8-bit frame, exactly the size the search accepts.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kWidth * kHeight);
};

TEST_F(CoveredCamera, AManualJobEndsWhenTheHostHasReadTheDarkFrames) {
    ASSERT_TRUE(camera->SetExp(200000, false));
    const int expected = ExpectedHotPixels(200000);
    // Fewer hot pixels would make the count comparison below say little.
    ASSERT_GT(expected, 20);
    ASSERT_TRUE(camera->StartCapture(false));
    std::atomic<bool> stop{false};
    // The dark capture only ends as the host reads frames, so ManualHPC would wait forever without
    // this reader; the 50 ms wait lets it see stop soon after the job returns.
    std::thread reader([&] {
        std::vector<unsigned char> frame(kWidth * kHeight);
        while (!stop) camera->GetImage(frame.data(), static_cast<int>(frame.size()), 50);
    });
    int count = -1;
    const bool done = camera->ManualHPC(false, &count);
    stop = true;
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(count, expected);
    EXPECT_FALSE(camera->m_darkCapturing);
    EXPECT_FALSE(camera->m_hpcJobRunning);
    // The flash is out of reach while the camera streams.
    EXPECT_FALSE(camera->ManualHPC(true, &count));
    ASSERT_TRUE(camera->StopCapture());
    // Once streaming stops the map can be written, and reading it back must give the count the
    // dark capture found.
    EXPECT_TRUE(camera->ManualHPC(true, &count));
    EXPECT_EQ(StoredHotPixels(), expected);
}

TEST_F(CoveredCamera, TheSearchFindsAnExposureInTheRangeAndStoresItsMap) {
    ASSERT_TRUE(camera->SetExp(10000, false));
    int count = -1;
    std::uint32_t progress = 0;
    ASSERT_TRUE(camera->AutoGetHPC(&count, 40, 80, &progress, buffer.data(),
                                   static_cast<int>(buffer.size())));
    EXPECT_GE(count, 40);
    EXPECT_LE(count, 80);
    // At the end the progress value holds the final count.
    EXPECT_EQ(progress, static_cast<std::uint32_t>(count));
    // The count must belong to the exposure the search left set on the camera.
    EXPECT_EQ(count, ExpectedHotPixels(static_cast<std::uint32_t>(camera->m_exposureUs.load())));
    // The search leaves capture stopped and dark subtraction off.
    EXPECT_FALSE(camera->m_isCapturing);
    EXPECT_FALSE(camera->m_darkSubtract);
    EXPECT_EQ(StoredHotPixels(), count);
}

TEST_F(CoveredCamera, TheSearchEndsAtTheLongestExposure) {
    // A low ceiling lets the search reach it in a few steps.
    camera->m_expMax = 30000;
    ASSERT_TRUE(camera->SetExp(10000, false));
    // Even the longest exposure shows fewer than 150, so the range 150 to 190 can never be met.
    ASSERT_LT(ExpectedHotPixels(30000), 150);
    int count = -1;
    std::uint32_t progress = 0;
    EXPECT_FALSE(camera->AutoGetHPC(&count, 150, 190, &progress, buffer.data(),
                                    static_cast<int>(buffer.size())));
    EXPECT_EQ(camera->m_exposureUs, 30000u);
    // A failed search stores no map, so the flash is never erased.
    EXPECT_EQ(device->Flash().Erases(), 0);
}

TEST_F(CoveredCamera, TheSearchRefusesABufferSmallerThanAFrame) {
    ASSERT_TRUE(camera->SetExp(10000, false));
    struct Case {
        unsigned char* buffer;
        int size;
    };
    for (auto c : {Case{buffer.data(), static_cast<int>(buffer.size()) - 1},
                   Case{nullptr, static_cast<int>(buffer.size())}}) {
        SCOPED_TRACE(c.size);
        std::atomic<bool> done{false};
        std::atomic<bool> result{true};
        std::thread job([&] {
            int count = 0;
            std::uint32_t progress = 0;
            result = camera->AutoGetHPC(&count, 40, 80, &progress, c.buffer, c.size);
            done = true;
        });
        // Every read into it would fail at once: a search that took it would never end.
        const bool refused = platform::testing::Eventually([&] { return done.load(); }, 20000ms);
        EXPECT_TRUE(refused);
        // Cancelling lets the job thread return, so join cannot hang the whole run.
        if (!refused) {
            std::uint32_t unused = 0;
            camera->ChangeHPCStatus(HPC_CANCEL, &unused);
        }
        job.join();
        EXPECT_FALSE(result);
        EXPECT_FALSE(camera->m_isCapturing);
        EXPECT_FALSE(camera->m_hpcJobRunning);
        EXPECT_EQ(device->Flash().Erases(), 0);
    }
}

TEST_F(CoveredCamera, CancellingEndsTheSearchWhileNoFrameComes) {
    device->Faults().SkipFrames(1 << 30);
    std::atomic<bool> result{true};
    std::thread job([&] {
        int count = 0;
        std::uint32_t progress = 0;
        result = camera->AutoGetHPC(&count, 40, 80, &progress, buffer.data(),
                                    static_cast<int>(buffer.size()));
    });
    // Cancelling only once capture runs tests the cancel while the search waits for a frame.
    EXPECT_TRUE(platform::testing::Eventually([&] { return camera->m_isCapturing.load(); }));
    std::uint32_t unused = 0;
    camera->ChangeHPCStatus(HPC_CANCEL, &unused);
    job.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(camera->m_isCapturing);
    EXPECT_FALSE(camera->m_darkCapturing);
    EXPECT_FALSE(camera->m_hpcJobRunning);
}

// Its single exposures end at once; a dark capture ends with the count the script gives for
// the exposure.
class ScriptedDarkCamera : public BusCamera {
  public:
    explicit ScriptedDarkCamera(std::function<int(std::uint64_t)> hotAt)
        : BusCamera(*platform::usb::GroupOf(platform::usb::kCameraVendorId, kProductId)),
          m_hotAt(std::move(hotAt)) {
        m_expMin = 32;
        m_expMax = 2000000;
    }
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override {
        // Recording the clamped value lets tests compare the exact sequence of exposures the
        // search asked for.
        exposureUs = std::clamp<std::uint64_t>(exposureUs, m_expMin, m_expMax);
        exposures.push_back(exposureUs);
        return OfflineCamera::SetExp(exposureUs, autoExp);
    }
    bool StartCapture(bool snap) override {
        m_snapMode = snap;
        // Status 2 marks the exposure finished at once; with exposuresHang set, the status stays
        // as the search left it.
        if (!exposuresHang) m_expStatus = 2;
        return true;
    }
    bool GetImage(unsigned char*, int, std::uint32_t) override {
        // The first read during a dark capture ends it with the scripted count for the current
        // exposure.
        if (m_darkCapturing) {
            m_darkHotCount = m_hotAt(m_exposureUs);
            m_darkCapturing = false;
        }
        return true;
    }
    std::vector<std::uint64_t> exposures;
    std::atomic<bool> exposuresHang{false};

  private:
    std::function<int(std::uint64_t)> m_hotAt;
};

class ScriptedSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::Virtual);
        // The device is on the bus for the camera's device group, and its flash counts the erases
        // made when a map is stored.
        device = Bus::Instance().Add<TestCameraDevice>(DeviceInfo(kProductId));
    }
    void TearDown() override { Bus::Instance().Clear(); }

    bool Search(ScriptedDarkCamera& camera, int minCount, int maxCount) {
        std::vector<unsigned char> frame(64 * 48);
        return camera.AutoGetHPC(&count, minCount, maxCount, &progress, frame.data(),
                                 static_cast<int>(frame.size()));
    }

    std::shared_ptr<TestCameraDevice> device;
    int count = -1;
    std::uint32_t progress = 0;
};

TEST_F(ScriptedSearch, StepsFollowTheSlopeOfTheLastTwoFrames) {
    ScriptedDarkCamera camera([](std::uint64_t e) { return static_cast<int>(e / 1000); });
    camera.m_exposureUs = 10000;
    // From 10 ms, the count e/1000 starts at 10.
    EXPECT_TRUE(Search(camera, 150, 160));
    // Steps of 10 ms while fewer than 100 hot pixels show, then one along the slope.
    std::vector<std::uint64_t> want;
    for (std::uint64_t e = 20000; e <= 100000; e += 10000) want.push_back(e);
    // At 100 ms the count reaches 100; 90 ms gave 90, a slope of 10 per 10 ms. Aiming at 155, the
    // middle of 150 to 160, needs 55 more: 55 * 10000 / 10 = 55000 µs, giving 155 ms and exactly
    // 155 hot pixels.
    want.push_back(100000 + 55 * 10000 / 10);
    EXPECT_EQ(camera.exposures, want);
    EXPECT_EQ(count, 155);
    EXPECT_EQ(progress, 155u);
    // A found map is stored, so the flash was erased.
    EXPECT_GT(device->Flash().Erases(), 0);
}

TEST_F(ScriptedSearch, ARangeWithinOneFixedStepIsFoundByHalving) {
    // 20 ms shows too few hot pixels, 30 ms too many: the fixed steps alone would swing.
    ScriptedDarkCamera camera([](std::uint64_t e) {
        return e < 20000 ? 0 : e < 25000 ? 35 : e < 30000 ? 60 : 93;
    });
    camera.m_exposureUs = 10000;
    EXPECT_TRUE(Search(camera, 40, 80));
    // 20 ms gives 35 (too few) and 30 ms gives 93 (too many), so the search halves to 25 ms, which
    // gives 60, inside 40 to 80.
    EXPECT_EQ(camera.exposures, (std::vector<std::uint64_t>{20000, 30000, 25000}));
    EXPECT_EQ(count, 60);
}

TEST_F(ScriptedSearch, ACountThatNoExposureGivesEndsTheSearch) {
    ScriptedDarkCamera camera([](std::uint64_t e) { return e < 20000 ? 0 : 93; });
    camera.m_exposureUs = 10000;
    EXPECT_FALSE(Search(camera, 40, 80));
    // The count jumps from 0 to 93, skipping the range; the bound only checks that the search
    // gives up instead of trying forever.
    EXPECT_LT(camera.exposures.size(), 40u);
    EXPECT_EQ(device->Flash().Erases(), 0);
}

TEST_F(ScriptedSearch, TheExposureNeverWrapsBelowItsMinimum) {
    ScriptedDarkCamera camera([](std::uint64_t) { return 1000; });
    camera.m_exposureUs = 5000;
    EXPECT_FALSE(Search(camera, 5, 10));
    // Every count of 1000 is too many, so the search shortens the exposure. A step that wrapped
    // below zero would be clamped to 2000000, so two entries of 32 show each request fell below
    // the minimum and was held there.
    EXPECT_EQ(camera.exposures, (std::vector<std::uint64_t>{32, 32}));
    EXPECT_EQ(device->Flash().Erases(), 0);
}

TEST_F(ScriptedSearch, CancelEndsAnExposureThatNeverFinishes) {
    ScriptedDarkCamera camera([](std::uint64_t) { return 0; });
    camera.exposuresHang = true;
    std::atomic<bool> result{true};
    std::thread job([&] { result = Search(camera, 40, 80); });
    // Status 1 is what the search's exposure shows while it waits; with exposuresHang set,
    // StartCapture never moves it on.
    EXPECT_TRUE(platform::testing::Eventually([&] { return camera.m_expStatus == 1; }));
    std::uint32_t unused = 0;
    camera.ChangeHPCStatus(HPC_CANCEL, &unused);
    job.join();
    EXPECT_FALSE(result);
    // The cancel lands in the first exposure, taken at the camera's current setting before any
    // call to SetExp.
    EXPECT_TRUE(camera.exposures.empty());
}

}  // namespace
