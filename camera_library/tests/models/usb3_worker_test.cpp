// The USB3 capture worker on the S136, with the bus on its virtual clock: each frame comes
// when the test moves the bus on by one frame period, and the worker's tick counts move only
// when the test moves them. The worker's waits still run in real time, long enough here that a
// frame the test sends is never late.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "platform/sync.h"
#include "platform/testing/eventually.h"
#include "platform/testing/thread_schedule.h"
#include "platform/thread.h"
#include "platform/usb/completion_priority.h"
#include "s136_support.h"

namespace {

using namespace s136_test;
using namespace std::chrono_literals;
using platform::testing::Eventually;
using Fault = S136Camera::FrameFault;
using Bytes = std::vector<unsigned char>;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
// Longer than the frame: the first chunk is waited for 1050 ms.
constexpr std::uint64_t kExposureUs = 50000;

class Usb3Worker : public S136Test {
  protected:
    void SetUp() override {
        S136Test::SetUp();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        device = Plug(0x136C);
        device->SetScene(&scene);
        camera = OpenModel();
        ASSERT_NE(camera, nullptr);
        Format(kWidth, kHeight);
        camera->SetFPSPerc(100, false);
        camera->SetExp(kExposureUs, false);
    }
    void TearDown() override {
        if (camera) camera->StopCapture();
        S136Test::TearDown();
    }

    void Format(int width, int height) {
        camera->m_rawOutput = true;
        ASSERT_TRUE(camera->SetResolution(width, height, 1, IMAGE_8BIT));
    }

    void Start(bool snap = false) {
        ASSERT_TRUE(camera->StartCapture(snap));
        ASSERT_TRUE(Eventually([&] { return device->Streaming(); }));
    }

    // Moves the bus on by one frame period and waits until the device has sent that frame
    // whole (into the transfers the worker keeps queued, or as soon as it queues them). A frame
    // scheduled before the exposure changed comes at the old period: the bus then moves on in
    // tenths of the new one until it is there.
    void NextFrame() {
        const auto sentBefore = Sent();
        const auto period = device->ProgrammedFramePeriod();
        const auto came = [&] { return Sent() > sentBefore || !camera->m_isCapturing; };
        Bus::Instance().Advance(period);
        if (Eventually(came, 300ms)) return;
        // Quickly now: the worker's own wait for the frame must not run out meanwhile.
        for (int step = 0; step < 100; ++step) {
            Bus::Instance().Advance(period / 10);
            if (Eventually(came, 20ms)) return;
        }
        FAIL() << "the device sent no frame";
    }
    std::uint64_t Sent() const {
        const auto stats = device->Stats();
        return stats.sent + stats.discarded;
    }

    bool Read(Bytes& frame, std::uint32_t waitMs = 10000) {
        frame.assign(std::size_t(camera->m_width) * camera->m_height, 0);
        return camera->GetImage(frame.data(), static_cast<int>(frame.size()), waitMs);
    }

    // The frame number a raw frame of the coordinate scene shows (modulo 256).
    int FrameNumber(const Bytes& frame) const {
        const int x = camera->m_startX + 4;
        const int y = camera->m_startY;
        return ((frame[4] - x - 3 * y) * 183) & 0xFF;  // 183 x 7 = 1 modulo 256
    }

    // Waits until the worker has done with the frame the device sent last: it queues both
    // buffers of a small frame again only once it has judged the frame (and queued a good one
    // in the ring), or thrown it away while getting back in step after a bad one.
    void WaitForTheWorker() {
        ASSERT_TRUE(
            Eventually([&] { return device->Stats().queued == 2 || !camera->m_isCapturing; }));
    }

    // Sends faulty frames until the worker has dropped `count` more. A frame that comes while
    // the worker gets back in step after a bad one is thrown away unjudged, so frames are sent
    // until the count is reached, not a fixed number of them. The worker is then back in its
    // wait: the next frame the test sends is judged.
    void DropFrames(int count, Fault fault = Fault::BadStartMark) {
        const int target = camera->m_droppedFrames + count;
        device->InjectFrameFaults(fault, 1 << 20);
        while (camera->m_droppedFrames < target) {
            NextFrame();
            WaitForTheWorker();
            if (testing::Test::HasFatalFailure()) return;
        }
        device->InjectFrameFaults(fault, 0);
    }

    // Sends frames until one arrives; its number. A frame that does not come was thrown away.
    int NextGoodFrame() {
        Bytes frame;
        for (int tries = 0; tries < 20; ++tries) {
            NextFrame();
            WaitForTheWorker();
            if (Read(frame, 0)) return FrameNumber(frame);
        }
        ADD_FAILURE() << "no frame came";
        return -1;
    }

    ManualClock clock{{.sleepsAdvance = false}};
    platform::clock::ScopedTimeSource timeSource{clock};
    CoordinateScene scene;
    std::shared_ptr<S136Camera> device;
};

TEST_F(Usb3Worker, AGoodStreamDropsNothing) {
    for (auto [width, height] : {std::pair{kWidth, kHeight}, std::pair{1280, 960}}) {
        SCOPED_TRACE(width);
        Format(width, height);  // the larger frame takes two chunks
        Start();
        Bytes frame;
        int previous = -1;
        for (int i = 0; i < 12; ++i) {
            NextFrame();
            ASSERT_TRUE(Read(frame));
            if (previous >= 0) {
                EXPECT_EQ(FrameNumber(frame), (previous + 1) & 0xFF);
            }
            previous = FrameNumber(frame);
        }
        EXPECT_EQ(camera->m_droppedFrames, 0);
        ASSERT_TRUE(camera->StopCapture());
        EXPECT_FALSE(device->Streaming());
    }
}

// The worker is held up (its camera's USB lock taken, as a long vendor request on another
// thread would) from the moment a frame completes until `heldFrames` more have been made. The
// other buffer's transfer is queued already and takes the first of them; the device keeps one
// more waiting for a transfer, and a frame that comes while one waits takes its place. So two
// frames of hold-up lose nothing (with a single transfer queued the second would replace the
// first), and only a third loses one.
TEST_F(Usb3Worker, AWorkerHeldUpForTwoFramesLosesNothing) {
    struct Case {
        int heldFrames;
        std::uint64_t lost;
    };
    for (auto c : {Case{1, 0}, Case{2, 0}, Case{3, 1}}) {
        SCOPED_TRACE(c.heldFrames);
        Start();
        const int before = NextGoodFrame();
        // Both buffers queued: the worker is back in its wait.
        ASSERT_TRUE(Eventually([&] { return device->Stats().queued == 2; }));
        const auto stats = device->Stats();
        const int dropped = camera->m_droppedFrames;
        const auto period = device->ProgrammedFramePeriod();
        {
            std::lock_guard hold(camera->m_usbLock);
            for (int i = 0; i <= c.heldFrames; ++i) Bus::Instance().Advance(period);
        }
        const auto made = static_cast<std::uint64_t>(c.heldFrames) + 1;
        ASSERT_TRUE(Eventually([&] {
            const auto now = device->Stats();
            return now.sent - stats.sent == made - c.lost && now.queued == 2;
        }));
        const auto after = device->Stats();
        EXPECT_EQ(after.produced - stats.produced, made);
        EXPECT_EQ(after.dropped - stats.dropped, c.lost);
        // Nothing was read meanwhile: the ring keeps the first two and drops what came after.
        const int received = static_cast<int>(made - c.lost);
        EXPECT_EQ(camera->m_droppedFrames - dropped, std::max(0, received - 2));
        Bytes frame;
        for (int k = 1; k <= std::min(received, 2); ++k) {
            ASSERT_TRUE(Read(frame, 0));
            EXPECT_EQ(FrameNumber(frame), (before + k) & 0xFF);
        }
        EXPECT_FALSE(Read(frame, 0));
        EXPECT_EQ(NextGoodFrame(), (before + static_cast<int>(made) + 1) & 0xFF);
        ASSERT_TRUE(camera->StopCapture());
    }
}

// A stop or the camera's end while the worker has both buffers queued, or while it is held
// up with frames in both of them, ends every transfer before the buffers can go.
TEST_F(Usb3Worker, StoppingWithBothBuffersQueuedLeavesNoTransferBehind) {
    enum class Stop { WhileWaiting, WhileHeldUp, Destroy };
    for (Stop how : {Stop::WhileWaiting, Stop::WhileHeldUp, Stop::Destroy}) {
        SCOPED_TRACE(static_cast<int>(how));
        if (!camera) {
            camera = OpenModel();
            ASSERT_NE(camera, nullptr);
            Format(kWidth, kHeight);
            camera->SetExp(kExposureUs, false);
        }
        Start();
        NextGoodFrame();
        ASSERT_TRUE(Eventually([&] { return device->Stats().queued == 2; }));
        switch (how) {
            case Stop::WhileWaiting:
                ASSERT_TRUE(camera->StopCapture());
                break;
            case Stop::WhileHeldUp: {
                std::future<bool> stopped;
                {
                    std::lock_guard hold(camera->m_usbLock);
                    Bus::Instance().Advance(device->ProgrammedFramePeriod());
                    Bus::Instance().Advance(device->ProgrammedFramePeriod());
                    stopped = std::async(std::launch::async, [&] { return camera->StopCapture(); });
                }
                ASSERT_TRUE(stopped.get());
                break;
            }
            case Stop::Destroy:
                camera.reset();
                break;
        }
        EXPECT_EQ(device->Stats().queued, 0u);
        EXPECT_FALSE(device->Streaming());
        const auto sent = Sent();
        Bus::Instance().Advance(10 * device->ProgrammedFramePeriod());
        EXPECT_EQ(Sent(), sent);
    }
}

TEST_F(Usb3Worker, EachBadFrameIsDroppedAndTheStreamRecovers) {
    struct Case {
        const char* name;
        std::function<void(S136Camera&)> inject;
    };
    const Case cases[] = {
        {"bad start mark", [](S136Camera& d) { d.InjectFrameFaults(Fault::BadStartMark, 1); }},
        {"bad end mark", [](S136Camera& d) { d.InjectFrameFaults(Fault::BadEndMark, 1); }},
        {"counter mismatch", [](S136Camera& d) { d.InjectFrameFaults(Fault::CounterMismatch, 1); }},
        {"torn", [](S136Camera& d) { d.InjectFrameFaults(Fault::Torn, 1); }},
        {"short", [](S136Camera& d) { d.Faults().CutFrames(1, kWidth * kHeight / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        const int before = NextGoodFrame();
        c.inject(*device);
        NextFrame();
        ASSERT_TRUE(Eventually([&] { return camera->m_droppedFrames == 1; }));
        const int after = NextGoodFrame();
        EXPECT_GE((after - before) & 0xFF, 2);
        EXPECT_EQ(NextGoodFrame(), (after + 1) & 0xFF);
        EXPECT_EQ(camera->m_droppedFrames, 1);
        ASSERT_TRUE(camera->StopCapture());
        EXPECT_EQ(camera->m_droppedFrames, 0);  // counts from the start of a capture
    }
}

TEST_F(Usb3Worker, RepeatedBadFramesStepTheAutomaticBandwidthDown) {
    struct Case {
        std::chrono::milliseconds before;         // from the start to the first group
        std::chrono::milliseconds betweenGroups;  // 0: one group only
        int want;
    };
    const Case cases[] = {
        {0ms, 0ms, 76},      // within 5 s of the start
        {30000ms, 0ms, 80},  // after the 20 s window
        {0ms, 4000ms, 72},   // a second group 4 s later steps again
        {0ms, 6000ms, 76},   // 6 s later is too far apart
        {6000ms, 0ms, 80},   // 6 s after the start, the first group only marks the time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before.count() << " " << c.betweenGroups.count());
        camera->SetFPSPerc(80, false);
        camera->SetFPSPerc(100, true);  // switched on: starts at 80
        ASSERT_EQ(camera->m_bandwidthPerc, 80);
        Start();
        clock.Advance(c.before);
        DropFrames(3);
        if (c.betweenGroups > 0ms) {
            clock.Advance(c.betweenGroups);
            DropFrames(3);
        }
        NextGoodFrame();
        EXPECT_EQ(camera->m_bandwidthPerc, c.want);
        ASSERT_TRUE(camera->StopCapture());
    }
}

TEST_F(Usb3Worker, WithoutAutomaticBandwidthBadFramesChangeNothing) {
    Start();
    DropFrames(6);
    EXPECT_EQ(camera->m_droppedFrames, 6);
    EXPECT_EQ(camera->m_bandwidthPerc, 100);
}

TEST_F(Usb3Worker, TheFourthEmptyPassInARowResetsTheDevice) {
    struct Case {
        int passes;
        std::uint64_t resets;
    };
    for (auto c : {Case{3, 0}, Case{4, 1}}) {
        SCOPED_TRACE(c.passes);
        Start();
        NextGoodFrame();
        device->ClearRequestLog();
        const auto resets = device->Resets();
        device->EmptyPasses(c.passes);
        NextFrame();
        // The frame after the empty passes arrives either way; empty passes drop nothing.
        Bytes frame;
        ASSERT_TRUE(Read(frame));
        EXPECT_EQ(device->Resets() - resets, c.resets);
        EXPECT_EQ(camera->m_droppedFrames, 0);
        // The restart stops and starts the stream and the sensor.
        const auto commands = Commands(*device);
        const auto restarts = std::count(commands.begin(), commands.end(), 0xA9);
        EXPECT_EQ(restarts, static_cast<long>(c.resets));
        EXPECT_GE(NextGoodFrame(), 0);
        ASSERT_TRUE(camera->StopCapture());
    }
}

TEST_F(Usb3Worker, EmptyPassesBetweenGoodFramesDoNotAddUp) {
    Start();
    for (int round = 0; round < 3; ++round) {
        device->EmptyPasses(2);
        NextGoodFrame();
    }
    EXPECT_EQ(device->Resets(), 0u);
}

TEST_F(Usb3Worker, LongFramesAreMeasuredByTheWorkerOnEverySecondFrame) {
    // A grey card of 200 against the target 100: each step takes (201 - 100) / 400 of a long
    // exposure away.
    device->SetScene(nullptr);
    device->GreyCard().SetLevel(200);
    camera->SetExp(200000, true);
    Start();
    Bytes frame;
    NextFrame();
    ASSERT_TRUE(Read(frame));
    NextFrame();
    ASSERT_TRUE(Read(frame));
    ASSERT_TRUE(Eventually([&] { return camera->m_exposureUs != 200000u; }));
    EXPECT_EQ(camera->m_exposureUs, 149500u);
    // The auto-exposure thread leaves long frames alone: the next step comes with the fourth.
    NextFrame();
    ASSERT_TRUE(Read(frame));
    NextFrame();
    ASSERT_TRUE(Read(frame));
    ASSERT_TRUE(Eventually([&] { return camera->m_exposureUs != 149500u; }));
    EXPECT_EQ(camera->m_exposureUs, 111752u);
}

TEST_F(Usb3Worker, ShortFramesAreMeasuredByTheAutoExposureThread) {
    device->SetScene(nullptr);
    device->GreyCard().SetLevel(200);
    camera->SetExp(10000, true);
    Start();
    // The thread asks the worker for a completed frame between its pauses, which pass in real
    // time: frames keep coming until it has had one.
    Bytes frame;
    EXPECT_TRUE(Eventually([&] {
        NextFrame();
        Read(frame, 100);
        return camera->m_exposureUs != 10000u;
    }));
    // On a loaded machine the thread may take a second step before the poll sees the first;
    // either way the value must lie on the chain of (201 - 100) / 400 steps.
    std::vector<std::uint64_t> chain{10000u - 101 * 10000 / 400};
    chain.push_back(chain.back() - 101 * chain.back() / 400);
    chain.push_back(chain.back() - 101 * chain.back() / 400);
    EXPECT_THAT(chain, testing::Contains(camera->m_exposureUs.load()));
}

TEST_F(Usb3Worker, AFullRingDropsTheNewestFrame) {
    Start();
    for (int i = 0; i < 3; ++i) NextFrame();
    ASSERT_TRUE(Eventually([&] { return camera->m_droppedFrames == 1; }));
    Bytes first, second, none;
    ASSERT_TRUE(Read(first, 0));
    ASSERT_TRUE(Read(second, 0));
    EXPECT_FALSE(Read(none, 0));
    EXPECT_EQ(FrameNumber(second), (FrameNumber(first) + 1) & 0xFF);
}

TEST_F(Usb3Worker, ASingleExposureEndsWithItsFirstGoodFrame) {
    Start(true);
    EXPECT_EQ(camera->m_expStatus, 1);
    NextFrame();
    ASSERT_TRUE(Eventually([&] { return camera->m_expStatus == 2; }));
    ASSERT_TRUE(Eventually([&] { return !device->Streaming(); }));
    EXPECT_FALSE(camera->m_isCapturing);
    Bytes frame(kWidth * kHeight);
    EXPECT_TRUE(camera->GetImageAfterExp(frame.data(), static_cast<int>(frame.size())));
    // A new exposure after one that ended by itself.
    Start(true);
    NextFrame();
    ASSERT_TRUE(Eventually([&] { return camera->m_expStatus == 2; }));
}

TEST_F(Usb3Worker, ASingleExposureFailsWhenBadFramesOutlastASecond) {
    struct Case {
        std::uint64_t exposureUs;
        int badFramesToFail;
    };
    for (auto c : {Case{2000000, 1}, Case{10000, 101}}) {
        SCOPED_TRACE(c.exposureUs);
        camera->SetExp(c.exposureUs, false);
        Start(true);
        DropFrames(c.badFramesToFail - 1);
        EXPECT_EQ(camera->m_expStatus, 1);
        EXPECT_TRUE(camera->m_isCapturing);
        device->InjectFrameFaults(Fault::BadStartMark, 1);
        NextFrame();
        ASSERT_TRUE(Eventually([&] { return camera->m_expStatus == 3; }));
        ASSERT_TRUE(Eventually([&] { return !camera->m_isCapturing; }));
    }
}

TEST_F(Usb3Worker, StoppingASingleExposureLeavesItWorking) {
    Start(true);
    ASSERT_TRUE(camera->StopCapture());
    EXPECT_EQ(camera->m_expStatus, 1);
    EXPECT_FALSE(device->Streaming());
}

TEST_F(Usb3Worker, StoppingDuringALongWaitIsPrompt) {
    // 2 s of exposure: the worker waits 4 s for the first chunk of a frame that never comes.
    // The waits run on the test's clock, which stands still here: only the stop can end the
    // wait, so a stop that sat it out never returns.
    enum class Stop { StopCapture, CloseCamera, Destroy };
    for (Stop how : {Stop::StopCapture, Stop::CloseCamera, Stop::Destroy}) {
        SCOPED_TRACE(static_cast<int>(how));
        if (!camera) {
            camera = OpenModel();
            ASSERT_NE(camera, nullptr);
            Format(kWidth, kHeight);
        }
        camera->SetExp(2000000, false);
        Start();
        const auto ticks = platform::clock::TickCount();
        auto stopped = std::async(std::launch::async, [&] {
            switch (how) {
                case Stop::StopCapture:
                    return camera->StopCapture() && !camera->m_isCapturing;
                case Stop::CloseCamera:
                    return camera->CloseCamera();
                case Stop::Destroy:
                    camera.reset();
                    return true;
            }
            return false;
        });
        const bool prompt =
            Eventually([&] { return stopped.wait_for(0ms) == std::future_status::ready; }, 20000ms);
        EXPECT_TRUE(prompt) << "the stop waited for the frame";
        EXPECT_EQ(platform::clock::TickCount(), ticks);
        if (!prompt) clock.Advance(10s);  // lets the wait run out, so the test can end
        EXPECT_TRUE(stopped.get());
        if (how != Stop::StopCapture) camera.reset();
        EXPECT_EQ(Sent(), 0u);
        EXPECT_FALSE(device->Streaming());
        EXPECT_FALSE(device->SensorRunning());
    }
}

TEST_F(Usb3Worker, AStopWhileTheDeviceIsGoneStillEnds) {
    Start();
    NextGoodFrame();
    Bus::Instance().Unplug(*device);
    Bytes frame;
    EXPECT_FALSE(Read(frame, 200));
    ASSERT_TRUE(camera->StopCapture());
    EXPECT_FALSE(camera->m_isCapturing);
}

}  // namespace

// The worker serves its reader: it runs one real-time priority above the thread that reads
// its frames, and normally beside a normal reader, whichever reader came last; its transfers'
// completion thread is asked for the same. Switched off, nothing is raised. The auto-exposure
// thread is not on the frame's way and always runs normally.
TEST_F(Usb3Worker, TheWorkerTakesTheClassOfTheThreadThatReadsItsFrames) {
    using platform::PriorityResult;
    using platform::ThreadPriority;
    using platform::testing::ScheduleOfThreadNamed;
    platform::testing::ScopedEnv allowRealtime("SORVANE_NO_REALTIME", "0");
    Start();
    ASSERT_TRUE(Eventually([] { return ScheduleOfThreadNamed("ocellan-autoexp").has_value(); }));
    struct Case {
        ThreadPriority reader;
        const char* switchedOff;  // while the reader reads
        int wantWorker;           // 0: normal scheduling
    };
    const int critical = platform::kTimeCriticalPriority;
    for (const Case& c :
         {Case{ThreadPriority::kTimeCritical, "0", critical + 1},
          Case{ThreadPriority::kNormal, "0", 0}, Case{ThreadPriority::kTimeCritical, "1", 0}}) {
        SCOPED_TRACE(testing::Message() << (c.reader == ThreadPriority::kNormal ? "normal" : "rt")
                                        << " switched off " << c.switchedOff);
        NextFrame();
        WaitForTheWorker();
        platform::Event read(true);
        platform::Thread reader;
        const platform::ThreadStart started = reader.Start({"reader", c.reader}, [&] {
            read.Wait(platform::kInfinite);
            Bytes frame;
            Read(frame, 0);
        });
        ASSERT_TRUE(started.started);
        if (started.priority == PriorityResult::kNotPermitted) {
            read.Set();
            reader.Join();
            GTEST_SKIP() << "this process is not permitted real-time priority (no CAP_SYS_NICE or "
                            "rtprio allowance)";
        }
        {
            platform::testing::ScopedEnv realtime("SORVANE_NO_REALTIME", c.switchedOff);
            read.Set();
            ASSERT_TRUE(reader.Join());
        }
        const auto worker = ScheduleOfThreadNamed("ocellan-capture");
        ASSERT_TRUE(worker.has_value());
        EXPECT_EQ(worker->priority, c.wantWorker);
        EXPECT_EQ(worker->realtime, c.wantWorker > 0);
        EXPECT_EQ(platform::usb::CompletionThreadPriority(), c.wantWorker);
        const auto autoExposure = ScheduleOfThreadNamed("ocellan-autoexp");
        ASSERT_TRUE(autoExposure.has_value());
        EXPECT_FALSE(autoExposure->realtime);
    }
    // A stopped worker asks nothing of the completion thread any more.
    ASSERT_TRUE(camera->StopCapture());
    EXPECT_EQ(platform::usb::CompletionThreadPriority(), 0);
}
