// The capture loop: frame timing, history, the hand-off to the tracking and its faults.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_fault.h"
#include "camera_test_support.h"
#include "common/sensor_helpers.h"
#include "fake_camera_library.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/testing/manual_clock.h"
#include "platform/timeout.h"

namespace {

using namespace camera_test;
using namespace std::chrono_literals;
using fake_camera::Library;
using fake_camera::MainCamera;
using fake_camera::SideCamera;
namespace clk = platform::clock;

class CaptureLoop : public CameraFixture {
  protected:
    CaptureLoop() : m_relauncher(Path("no-relauncher-here")) {
        m_steps.onFrame = [this](CMainCamera& camera) { return OnFrame(camera); };
        m_camera.m_steps = &m_steps;
    }
    ~CaptureLoop() override { m_camera.Stop(); }

    virtual int OnFrame(CMainCamera&) { return 1; }

    bool Open() { return m_camera.Open(WorkDir().c_str(), SENSOR_TOP_MAIN); }
    int FaultLines() const {
        const std::string log = ReadText("camera.txt");
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }

    fake_camera::ScopedCameras m_cameras{{MainCamera()}};
    ScopedRelauncherProgram m_relauncher;
    RecordingSteps m_steps;
    CMainCamera m_camera;
};

TEST_F(CaptureLoop, EveryFrameGoesToTheTrackingAndIsCountedWithTheOneBeforeInTheHistory) {
    // Frame k is filled with k; while the tracking runs, the history holds k-1 .. k-4.
    std::atomic<int> frame{0};
    std::atomic<bool> historyRight{true};
    Library::Get().SetReadHandler([&](int, unsigned char* buffer, std::int32_t size, int wait) {
        EXPECT_EQ(size, 320 * 320);
        EXPECT_EQ(wait, 25000);
        std::this_thread::sleep_for(1ms);
        std::memset(buffer, ++frame & 0xff, static_cast<std::size_t>(size));
        return Duvix_OK;
    });
    m_steps.onFrame = [&](CMainCamera& camera) {
        const int k = frame;  // read on this thread just before
        for (int back = 1; back <= 4; ++back) {
            const int want = k - back > 0 ? (k - back) & 0xff : 0;
            if (camera.m_prevFrames[4 - back][320 * 320 - 1] != want) historyRight = false;
        }
        return 1;
    };
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Eventually([&] { return m_steps.counted >= 20; }));
    m_camera.Stop();
    EXPECT_TRUE(historyRight);
    EXPECT_EQ(m_steps.counted, m_steps.processed);
    EXPECT_EQ(m_steps.notReady, 0);
    EXPECT_FALSE(std::filesystem::exists(Path("camera.txt")));
}

// The frame rate of 200 timed reads, on a clock that each read moves on by a set step.
class FrameRate : public CaptureLoop {
  protected:
    FrameRate() : m_time(m_clock) { ResetMillisecondClock(); }
    ~FrameRate() override {
        m_camera.Stop();  // the loop reads the clock: stop it before the clock goes
        ResetMillisecondClock();
    }

    // Read n (from 1) takes steps[(n - 1) % size] milliseconds; the rate seen at the start of
    // each read is recorded.
    void ReadsTaking(std::vector<int> steps) {
        Library::Get().SetReadHandler([this, steps](int, unsigned char* buffer, std::int32_t size,
                                                    int) {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(m_camera.m_fpsForFrame2Frame);
            m_clock.Advance(std::chrono::milliseconds(steps[(m_seen.size() - 1) % steps.size()]));
            std::memset(buffer, 0, static_cast<std::size_t>(size));
            return Duvix_OK;
        });
    }
    std::vector<float> Seen(std::size_t count) {
        EXPECT_TRUE(Open());
        EXPECT_TRUE(Eventually([&] {
            std::lock_guard lock(m_mutex);
            return m_seen.size() >= count;
        }));
        m_camera.Stop();
        std::lock_guard lock(m_mutex);
        if (m_seen.size() < count) ADD_FAILURE() << m_seen.size() << " reads";
        m_seen.resize(std::max(m_seen.size(), count));
        return m_seen;
    }

    platform::testing::ManualClock m_clock;
    clk::ScopedTimeSource m_time;
    std::mutex m_mutex;
    std::vector<float> m_seen;
};

TEST_F(FrameRate, IsTheMeanOfTwoHundredTimedReads) {
    GetMilliseconds();  // the clock mode is decided: the high-resolution counter
    // 1 ms and 4 ms reads alternate (1000 and 250 fps); reads that take 0 ms are not counted.
    ReadsTaking({1, 0, 4});
    const std::vector<float> seen = Seen(603);
    float sum = 0.0f;
    for (int i = 0; i < 100; ++i) {
        sum += 1000.0f / 1.0f;
        sum += 1000.0f / 4.0f;
    }
    const float mean = sum / 200.0f;
    EXPECT_NEAR(mean, 625.0f, 1e-3);
    // Two reads in three are timed, so the 200th timed read is read 300: the rate seen at the
    // start of read 300 is still 0, at the start of read 301 it is the mean.
    EXPECT_EQ(seen[298], 0.0f);
    EXPECT_EQ(seen[299], 0.0f);
    EXPECT_EQ(seen[300], mean);
    EXPECT_EQ(seen[599], mean);  // the next 199 leave it
    EXPECT_EQ(seen[600], mean);  // and the next mean is the same
}

TEST_F(FrameRate, StaysZeroWithoutTheHighResolutionCounter) {
    m_clock.SetHasCounter(false);
    GetMilliseconds();
    ASSERT_EQ(GetMillisecondClock(), MillisecondClock::kTickCount);
    m_camera.m_fpsForFrame2Frame = 123.0f;
    ReadsTaking({2});
    const std::vector<float> seen = Seen(450);
    EXPECT_EQ(seen[0], 123.0f);
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_EQ(seen[i], 0.0f) << i;
}

TEST_F(FrameRate, StaysZeroWhileNoClockCallDecidedTheMode) {
    ASSERT_EQ(GetMillisecondClock(), MillisecondClock::kUndecided);
    ReadsTaking({2});
    const std::vector<float> seen = Seen(250);
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 0.0f) << i;
}

TEST_F(CaptureLoop, AFailedReadIsACameraFaultAndANotReadyReportAndTheLoopReadsOn) {
    std::atomic<int> reads{0};
    Library::Get().SetReadHandler([&](int, unsigned char*, std::int32_t, int) {
        return ++reads == 2 ? Duvix_ERR_NO_FRAME : Duvix_OK;
    });
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Eventually([&] { return m_steps.counted >= 5; }));
    m_camera.Stop();
    EXPECT_EQ(m_steps.notReady, 1);
    EXPECT_EQ(FaultLines(), 1);
    EXPECT_NE(ReadText("camera.txt")
                  .find("-> SensorType (0) : (m_cameraIndex-0) "
                        "(CMainCamera::CameraError-"),
              std::string::npos);
    // Every good read is processed, except one the stop may have caught between read and step.
    EXPECT_GE(m_steps.processed, reads - 2);
    EXPECT_LE(m_steps.processed, reads - 1);
}

TEST_F(CaptureLoop, ALowFrameRateShotIsAFaultWithStatusNineAndIsNotCounted) {
    std::atomic<int> frames{0};
    m_steps.onFrame = [&](CMainCamera&) { return ++frames == 3 ? SHOT_LOW_FPS : 1; };
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Eventually([&] { return m_steps.counted >= 5; }));
    m_camera.Stop();
    EXPECT_EQ(m_camera.m_status, 9);
    EXPECT_EQ(m_steps.notReady, 1);
    EXPECT_EQ(m_steps.counted, m_steps.processed - 1);
    EXPECT_EQ(FaultLines(), 1);
    EXPECT_NE(ReadText("camera.txt").find("-> SensorType (0)(fps) : (m_cameraIndex-0) "),
              std::string::npos);
}

TEST_F(CaptureLoop, WithoutARelaunchAFailingCameraIsOneFaultUntilItReadsAgain) {
    // A relauncher that starts but does not end the program (the exit is hooked): each try of
    // it is counted.
    ScopedRelauncherProgram relauncher("/bin/true");
    std::atomic<int> relaunches{0};
    platform::process::ScopedExitHook hook([&](int) { ++relaunches; });
    std::atomic<bool> gone{true};
    Library::Get().SetReadHandler([&](int index, unsigned char* buffer, std::int32_t size, int) {
        // A device that is gone fails every read at once.
        return gone ? int{Duvix_ERR_NO_FRAME} : Library::Get().DefaultRead(index, buffer, size);
    });
    ASSERT_TRUE(Open());
    // Each failed read is a not-ready report; the fault's line and relaunch come once.
    ASSERT_TRUE(Eventually([&] { return m_steps.notReady >= 3; }));
    EXPECT_EQ(FaultLines(), 1);
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(m_camera.ReadFaulted());
    EXPECT_TRUE(m_camera.CameraMissing());
    EXPECT_EQ(m_steps.processed, 0);

    // A good read ends the fault; the next run of failed reads is a fault of its own.
    gone = false;
    ASSERT_TRUE(Eventually([&] { return m_steps.processed >= 1; }));
    EXPECT_FALSE(m_camera.ReadFaulted());
    EXPECT_FALSE(m_camera.CameraMissing());
    const int notReady = m_steps.notReady;
    gone = true;
    ASSERT_TRUE(Eventually([&] { return m_steps.notReady >= notReady + 3; }));
    m_camera.Stop();
    EXPECT_EQ(FaultLines(), 2);
    EXPECT_EQ(relaunches, 2);
}

TEST_F(CaptureLoop, AReadThatFailsWhileTheCameraIsTakenOverIsNoFault) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inRead = false;
    Library::Get().SetReadHandler([&](int, unsigned char*, std::int32_t, int) {
        {
            std::unique_lock lock(mutex);
            if (inRead) return Duvix_OK;  // only the first read blocks
            inRead = true;
        }
        changed.notify_all();
        EXPECT_TRUE(Eventually([&] { return m_camera.m_isPaused.load() != 0; }));
        return Duvix_ERR_NO_FRAME;  // the device was closed under the read
    });
    ASSERT_TRUE(Open());
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inRead; });
    }
    EXPECT_TRUE(m_camera.PauseCapture());
    m_camera.Stop();
    EXPECT_EQ(m_steps.notReady, 0);
    EXPECT_FALSE(std::filesystem::exists(Path("camera.txt")));
}

TEST_F(CaptureLoop, StopDuringAnAnalysisWaitsForItTheLoopsEndAndTheClose) {
    std::mutex mutex;
    std::condition_variable changed;
    bool analysing = false;
    bool release = false;
    std::vector<std::string> events;
    m_steps.onFrame = [&](CMainCamera& camera) {
        std::unique_lock lock(mutex);
        if (!analysing) {
            analysing = true;
            camera.m_isAnalysing = 1;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            camera.m_isAnalysing = 0;
            events.push_back("analysis done");
        }
        return 1;
    };
    ASSERT_TRUE(Open());
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return analysing; });
    }
    std::thread stopper([&] {
        m_camera.Stop();
        std::lock_guard lock(mutex);
        events.push_back(Library::Get().IsOpen(0) ? "stopped, camera open" : "stopped, closed");
    });
    ASSERT_TRUE(Eventually([&] { return m_camera.m_runCapture.load() == 0; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(m_camera.m_isCapturing);
        release = true;
    }
    changed.notify_all();
    stopper.join();
    EXPECT_EQ(events, (std::vector<std::string>{"analysis done", "stopped, closed"}));
    EXPECT_FALSE(m_camera.m_captureThread.Joinable());
}

TEST_F(CaptureLoop, AStopGivesUpOnALoopThatDoesNotEndWithinItsBoundAndSavesTheSettings) {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    m_steps.onFrame = [&](CMainCamera&) {
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return 1;
    };
    ASSERT_TRUE(Open());
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    std::filesystem::remove(Path("setting_top.ini"));
    m_camera.m_loopStopBoundMs = 0;
    // A stop that waited for the loop without limit would never come back here.
    auto stopping = std::async(std::launch::async, [&] { m_camera.Stop(); });
    const bool stopped = stopping.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(stopped) << "the stop waits for the held loop";
    EXPECT_TRUE(m_camera.LoopOutlivedStop());
    EXPECT_TRUE(m_camera.m_captureThread.Joinable());
    EXPECT_TRUE(std::filesystem::exists(Path("setting_top.ini")));
    EXPECT_NE(m_log.Text().find("-> CMainCamera::Stop - SensorType (0) : (m_cameraIndex-0) - the "
                                "capture loop did not end within 0 ms <-\n"),
              std::string::npos)
        << m_log.Text();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    if (stopped) stopping.get();
    // Let go, the loop ends, and a stop without a bound joins it.
    m_camera.m_loopStopBoundMs = platform::kInfinite;
    m_camera.Stop();
    EXPECT_FALSE(m_camera.LoopOutlivedStop());
    EXPECT_FALSE(m_camera.m_captureThread.Joinable());
}

TEST_F(CaptureLoop, GrabFrameReadsForTheAnalysisUnlessPausedOrNotCapturing) {
    ASSERT_TRUE(Open());
    m_camera.m_runCapture = 0;
    ASSERT_TRUE(Eventually([&] { return !m_camera.m_isCapturing; }));  // the loop has left
    // As during an analysis, with no other reader beside this test.
    m_camera.m_isCapturing = 1;
    Library::Get().SetReadHandler([](int, unsigned char* out, std::int32_t size, int wait) {
        EXPECT_EQ(size, 320 * 320);
        EXPECT_EQ(wait, 25000);
        std::memset(out, 0x44, static_cast<std::size_t>(size));
        return Duvix_OK;
    });
    std::vector<unsigned char> buffer(320 * 320, 1);
    EXPECT_TRUE(m_camera.GrabFrame(buffer.data()));
    EXPECT_EQ(buffer[320 * 320 - 1], 0x44);
    EXPECT_TRUE(m_camera.GrabFrame());
    EXPECT_EQ(m_camera.m_frame[0], 0x44);
    const int reads = Library::Get().Reads(0);

    m_camera.m_isPaused = 1;
    EXPECT_FALSE(m_camera.GrabFrame());
    m_camera.m_isPaused = 0;
    m_camera.m_isCapturing = 0;
    EXPECT_TRUE(m_camera.GrabFrame());  // nothing to read, and no failure
    EXPECT_EQ(Library::Get().Reads(0), reads);
    EXPECT_FALSE(std::filesystem::exists(Path("camera.txt")));

    m_camera.m_isCapturing = 1;
    Library::Get().SetReadHandler(
        [](int, unsigned char*, std::int32_t, int) { return Duvix_ERR_NO_FRAME; });
    EXPECT_FALSE(m_camera.GrabFrame());
    EXPECT_EQ(FaultLines(), 1);
    m_camera.m_isCapturing = 0;
}

TEST_F(CaptureLoop, TheReadWaitFollowsTheExposureReadBack) {
    CMainCamera camera;
    EXPECT_EQ(camera.GetVideoTimeout(), -1);  // no camera
    camera.m_cameraIndex = 0;
    EXPECT_EQ(camera.GetVideoTimeout(), 5000);  // the query failed: an exposure of 0
    Library::Get().SetControl(0, Duvix_EXPOSURE, 1000);
    EXPECT_EQ(camera.GetVideoTimeout(), 25000);
    Library::Get().SetControl(0, Duvix_EXPOSURE, 2'000'000'000);
    EXPECT_EQ(camera.GetVideoTimeout(), 0x7fffffff);
}

TEST_F(CaptureLoop, ClearBuffersZeroesAllButTheReferenceAndTheSpareFrame) {
    CMainCamera camera;
    camera.ClearBuffers();  // no buffers yet: nothing happens
    ASSERT_TRUE(Open());
    m_camera.Stop();
    const std::size_t frame = 320 * 320;
    std::memset(m_camera.m_frame.get(), 9, frame);
    std::memset(m_camera.m_burstFrames.get(), 9, frame * CMainCamera::kBurstFrames);
    for (auto& buffer : m_camera.m_prevFrames) std::memset(buffer.get(), 9, frame);
    for (auto& buffer : m_camera.m_workFrames) std::memset(buffer.get(), 9, frame);
    std::memset(m_camera.m_referenceImage.get(), 9, frame);
    std::memset(m_camera.m_spareFrame.get(), 9, frame);
    m_camera.ClearBuffers();
    EXPECT_EQ(m_camera.m_frame[frame - 1], 0);
    EXPECT_EQ(m_camera.m_burstFrames[frame * CMainCamera::kBurstFrames - 1], 0);
    EXPECT_EQ(m_camera.m_prevFrames[2][7], 0);
    EXPECT_EQ(m_camera.m_workFrames[3][frame - 1], 0);
    EXPECT_EQ(m_camera.m_referenceImage[5], 9);
    EXPECT_EQ(m_camera.m_spareFrame[5], 9);
}

}  // namespace
