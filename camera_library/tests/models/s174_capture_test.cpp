// S174 frames from the capture worker: the mono image path, the worker's long-exposure turn
// (the sensor clock stopped for the exposure, one frame read out when it starts again), and
// the reconnection of a camera that is unplugged and plugged in again meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "platform/testing/manual_clock.h"
#include "s174_support.h"
#include "simulator/usb/coordinate_scene.h"

namespace {

using namespace s174_test;
using namespace std::chrono_literals;
using platform::testing::Eventually;
using Bytes = std::vector<unsigned char>;
using simulator::usb::CoordinateScene;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kStartX = (1936 - kWidth) / 2;
constexpr int kStartY = (1216 - kHeight) / 2;

class S174Capture : public S174Test {
  protected:
    void SetUp() override {
        S174Test::SetUp();
        device = Plug(0x174B);
        device->SetScene(&scene);
        camera = OpenModel<CCameraS174MM>();
        ASSERT_NE(camera, nullptr);
        camera->m_rawOutput = true;
        ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, 1, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetExp(1000, false));
    }
    void TearDown() override {
        camera.reset();
        S174Test::TearDown();
    }

    Bytes Read(int bytesPerPixel = 1) {
        Bytes frame(std::size_t(camera->m_width) * camera->m_height * bytesPerPixel, 0);
        EXPECT_TRUE(camera->GetImage(frame.data(), static_cast<int>(frame.size()), 10000));
        return frame;
    }

    // Frame n as the device sent it, with the pixels the marks took back from one row away.
    static Bytes Expected(int n) {
        Bytes frame(std::size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                frame[std::size_t(y) * kWidth + x] =
                    CoordinateScene::Sample(kStartX + x, kStartY + y, std::uint64_t(n));
        std::copy_n(frame.begin() + kWidth, 4, frame.begin());
        std::copy_n(frame.end() - 4 - kWidth, 4, frame.end() - 4);
        return frame;
    }
    // The frame the device sent, by the frame number pixel 4 shows.
    static Bytes Sent(const Bytes& received) {
        return Expected(((received[4] - kStartX - 4 - 3 * kStartY) * 183) & 0xFF);  // 183 x 7 = 1
    }

    CoordinateScene scene{1936, 1216};
    std::shared_ptr<S174Camera> device;
    std::unique_ptr<CCameraS174MM> camera;
};

TEST_F(S174Capture, MonoFramesAreTheSensorsGreyLevels) {
    ASSERT_TRUE(camera->StartCapture(false));
    const Bytes raw = Read();
    EXPECT_EQ(raw, Sent(raw));
    ASSERT_TRUE(camera->StopCapture());

    // Colour output of a mono camera: every pixel grey.
    ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, 1, IMAGE_RGB24));
    ASSERT_TRUE(camera->StartCapture(false));
    const Bytes rgb = Read(3);
    ASSERT_TRUE(camera->StopCapture());
    Bytes grey(rgb.size() / 3);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        ASSERT_EQ(rgb[3 * i], rgb[3 * i + 1]) << i;
        ASSERT_EQ(rgb[3 * i], rgb[3 * i + 2]) << i;
        grey[i] = rgb[3 * i];
    }
    EXPECT_EQ(grey, Sent(grey));

    // Binned in software: each sample the sum of its four, at most 255, no demosaic.
    ASSERT_TRUE(camera->SetResolution(kWidth / 2, kHeight / 2, 2, IMAGE_8BIT));
    ASSERT_TRUE(camera->StartCapture(false));
    const Bytes binned = Read();
    ASSERT_TRUE(camera->StopCapture());
    // Some frame n, binned by hand.
    bool matched = false;
    for (int n = 0; n < 256 && !matched; ++n) {
        const Bytes full = Expected(n);
        Bytes want(binned.size());
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += full[std::size_t(2 * y + dy) * kWidth + 2 * x + dx];
                want[std::size_t(y) * (kWidth / 2) + x] =
                    static_cast<unsigned char>(std::min(sum, 255));
            }
        matched = want == binned;
    }
    EXPECT_TRUE(matched);
}

class S174LongExposure : public S174Capture {
  protected:
    void SetUp() override {
        S174Capture::SetUp();
        camera->SetExp(2000000, false);
        ASSERT_TRUE(camera->m_longExposure);
        device->ClearRequestLog();
        clock.ForgetSleeps();  // the open's
    }
    // The sleeps of 10 ms in a row after the sensor start's 50 ms.
    std::size_t SliceRun() const {
        const auto sleeps = clock.Sleeps();
        auto start = std::find(sleeps.begin(), sleeps.end(), 50ms);
        if (start == sleeps.end()) return 0;
        return static_cast<std::size_t>(
            std::find_if(start + 1, sleeps.end(), [](auto d) { return d != 10ms; }) - start - 1);
    }

    platform::testing::ManualClock clock{{.pause = platform::testing::ManualClock::Pause::Yield}};
    platform::clock::ScopedTimeSource time{clock};
};

TEST_F(S174LongExposure, TheWorkerStopsTheClockForTheExposureAndReadsOneFrame) {
    struct Case {
        std::uint64_t exposureUs;
        std::size_t slices;  // sleeps of 10 ms between the clock's stop and start
    };
    for (auto c : {Case{2000000, 200}, Case{800000, 80}}) {
        SCOPED_TRACE(c.exposureUs);
        camera->SetExp(c.exposureUs, false);
        device->ClearRequestLog();
        clock.ForgetSleeps();
        ASSERT_TRUE(camera->StartCapture(true));
        ASSERT_TRUE(Eventually([&] { return camera->m_expStatus == 2; }));
        ASSERT_TRUE(Eventually([&] { return !camera->m_isCapturing; }));
        // The worker stops the stream after it has cleared the flag: the stop waits for it.
        ASSERT_TRUE(camera->StopCapture());
        Bytes frame(kWidth * kHeight);
        ASSERT_TRUE(camera->GetImageAfterExp(frame.data(), static_cast<int>(frame.size())));
        EXPECT_EQ(frame, Sent(frame));
        // Stream stopped and started, the clock stopped for the exposure and started again,
        // the stream stopped at the end.
        EXPECT_EQ(Commands(*device), (std::vector<std::uint8_t>{0xAA, 0xA9, 0xAE, 0xAF, 0xAA}));
        EXPECT_EQ(SliceRun(), c.slices);
    }
}

TEST_F(S174LongExposure, ANewExposureEndsTheSleepAtItsNextStep) {
    // In the third step of 200 ms the exposure changes: that step ends, no fourth begins.
    clock.OnSleep([this](std::chrono::milliseconds, std::size_t count) {
        if (count == 2 + 45) camera->SetExp(3000000, false);
    });
    ASSERT_TRUE(camera->StartCapture(true));
    ASSERT_TRUE(Eventually([&] { return camera->m_expStatus == 2; }));
    ASSERT_TRUE(camera->StopCapture());
    EXPECT_EQ(SliceRun(), 60u);
}

TEST_F(S174LongExposure, ACameraUnpluggedMeanwhileIsReconnected) {
    // Gone while the sensor clock is stopped for the exposure, back for the reconnection's
    // second try.
    std::atomic<bool> unplugged{false};
    std::atomic<bool> replugged{false};
    clock.OnSleep([&](std::chrono::milliseconds duration, std::size_t) {
        if (!unplugged && !Commands(*device).empty() && Commands(*device).back() == 0xAE &&
            !unplugged.exchange(true))
            Bus::Instance().Unplug(*device);
        if (duration == 1000ms && !replugged.exchange(true)) Bus::Instance().Replug(*device);
    });
    const std::uint64_t resets = device->Resets();
    ASSERT_TRUE(camera->StartCapture(false));
    // Frames come again after the reconnection.
    for (int i = 0; i < 2; ++i) {
        const Bytes frame = Read();
        EXPECT_EQ(frame, Sent(frame));
    }
    EXPECT_TRUE(replugged);
    EXPECT_TRUE(camera->m_isOpen);
    EXPECT_EQ(device->Resets(), resets + 1);
    ASSERT_TRUE(camera->StopCapture());
    // Before: the stream started, the clock stopped (the device went). After: the clock
    // started, the stream and sensor restarted, the exposure's turns again.
    const auto commands = Commands(*device);
    const std::vector<std::uint8_t> start{0xAA, 0xA9, 0xAE, 0xAF, 0xAA, 0xA9, 0xAE, 0xAF};
    ASSERT_GE(commands.size(), start.size());
    EXPECT_TRUE(std::equal(start.begin(), start.end(), commands.begin()));
}

TEST_F(S174LongExposure, ASingleExposureThatLostItsCameraFails) {
    // The reconnected camera is open again, but the turn without data counts against the
    // exposure: at 2 s one bad turn is more than a second.
    std::atomic<bool> replugged{false};
    clock.OnSleep([&](std::chrono::milliseconds duration, std::size_t count) {
        if (count == 3) Bus::Instance().Unplug(*device);
        if (duration == 1000ms && !replugged.exchange(true)) Bus::Instance().Replug(*device);
    });
    ASSERT_TRUE(camera->StartCapture(true));
    ASSERT_TRUE(Eventually([&] { return camera->m_expStatus == 3; }));
    ASSERT_TRUE(Eventually([&] { return !camera->m_isCapturing; }));
    EXPECT_TRUE(replugged);
    EXPECT_TRUE(camera->m_isOpen);
    ASSERT_TRUE(camera->StopCapture());
}

TEST_F(S174LongExposure, ACameraThatStaysAwayEndsTheWorkerUntilTheCallerStops) {
    std::atomic<bool> triedAgain{false};
    clock.OnSleep([this, &triedAgain](std::chrono::milliseconds duration, std::size_t count) {
        if (count == 3) Bus::Instance().Unplug(*device);
        if (duration == 1000ms) triedAgain = true;
    });
    // Video mode: the auto-exposure thread runs beside the worker, and ends with it.
    ASSERT_TRUE(camera->StartCapture(false));
    ASSERT_TRUE(Eventually([&] { return triedAgain.load(); }));
    // No thread of the capture is left sleeping once the worker has given up.
    ASSERT_TRUE(Eventually([&] {
        const std::size_t sleeps = clock.SleepCount();
        std::this_thread::sleep_for(50ms);
        return clock.SleepCount() == sleeps;
    }));
    EXPECT_FALSE(camera->m_isOpen);
    // The capture stays set until the caller stops it; stopping the closed camera still ends
    // it, and says so with false.
    EXPECT_TRUE(camera->m_isCapturing);
    EXPECT_FALSE(camera->StopCapture());
    EXPECT_FALSE(camera->m_isCapturing);
    EXPECT_TRUE(camera->StopCapture());
    EXPECT_TRUE(camera->CloseCamera());
}

}  // namespace
