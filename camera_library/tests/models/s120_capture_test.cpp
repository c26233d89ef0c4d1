// The 120-sensor workers on the family's capture worker, with the bus on its virtual clock:
// each frame comes when the test moves the bus on by one frame time, and the worker's tick
// counts stand still (its waits never run out). Good streams on both buses, the sync words
// repaired and 16-bit samples unpacked; USB2 GetImage vouching for a frame by the one after it;
// the bad-frame thresholds of both workers; a single exposure that fails; and a long exposure
// timed on the host with the sensor clock stopped, on the bus's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "platform/testing/manual_clock.h"
#include "s120_support.h"
#include "simulator/usb/coordinate_scene.h"
#include "simulator/usb/testing/bus_clock.h"

namespace {

using namespace s120_test;
using namespace std::chrono_literals;
using platform::testing::Eventually;
using simulator::usb::CoordinateScene;
using Bytes = std::vector<unsigned char>;
using Fault = S120Camera::FrameFault;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr std::uint64_t kShortExposureUs = 1000;
// What the worker keeps queued for a kWidth x kHeight frame on either bus.
constexpr std::uint64_t kQueuedTransfers = 2;

class S120Capture : public S120Test {
  protected:
    void SetUp() override {
        S120Test::SetUp();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
    }
    void TearDown() override {
        if (camera) camera->StopCapture();
        camera.reset();
        S120Test::TearDown();
    }

    void Open(std::uint16_t productId, int width = kWidth, int height = kHeight,
              IMAGE_TYPE type = IMAGE_8BIT) {
        device = Plug(productId);
        device->SetScene(&scene);
        camera = OpenModelOf(productId);
        ASSERT_NE(camera, nullptr);
        camera->m_rawOutput = true;
        // Bad frames are the ones the tests send, not a bandwidth to back off from.
        ASSERT_TRUE(camera->SetFPSPerc(100, false));
        ASSERT_TRUE(camera->SetResolution(width, height, 1, type));
        ASSERT_TRUE(camera->SetExp(kShortExposureUs, false));
    }
    void Start(bool snap = false) {
        ASSERT_TRUE(camera->StartCapture(snap));
        ASSERT_TRUE(Eventually([&] { return device->Streaming(); }));
    }

    std::uint64_t Sent() const {
        const auto stats = device->Stats();
        return stats.sent + stats.discarded;
    }
    // Moves the bus on by one frame time and waits until the device has sent that frame (into
    // the transfers the worker keeps queued).
    void NextFrame() {
        const auto before = Sent();
        Bus::Instance().Advance(device->ProgrammedFramePeriod());
        ASSERT_TRUE(Eventually([&] { return Sent() > before || !camera->m_isCapturing; }));
    }
    // Moves the bus on to a frame the worker will find bad (after any turns without a byte the
    // fault plan gives first), and waits until it is back in step: a frame sent while it gets
    // back in step would be thrown away unjudged. It is back once every transfer is queued
    // again, the small frame's one chunk in each of its two buffers: the transfer the frame
    // came in is begun again only after the frame has been judged, and the empty ones all came
    // before it. (A count of the transfers begun would not do: the start, or the turn after a
    // good frame, may still be beginning its own when the count is taken.)
    void NextBadFrame() {
        NextFrame();
        ASSERT_TRUE(Eventually([&] {
            return device->Stats().queued == kQueuedTransfers || camera->m_expStatus != 1 ||
                   !camera->m_isCapturing;
        }));
    }

    bool Read(Bytes& frame, std::uint32_t waitMs = 10000) {
        frame.assign(
            std::size_t(camera->m_width) * camera->m_height * (camera->m_output16Bits ? 2 : 1), 0);
        return camera->GetImage(frame.data(), static_cast<int>(frame.size()), waitMs);
    }
    // The frame number (modulo 256) of a raw 8-bit frame: its second row's first pixel.
    int FrameNumber(const Bytes& frame) const {
        const int level = frame[std::size_t(camera->m_width)];
        return ((level - camera->m_startX - 3 * (camera->m_startY + 1)) * 183) & 0xFF;
    }
    // Frame n as GetImage delivers it: the scene's window, the sync words' places filled from
    // two rows away (8 bytes at the start on USB2; 4 at the start and the end on USB3).
    Bytes Expected(int n) const {
        const int width = camera->m_width;
        const int height = camera->m_height;
        Bytes frame(std::size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame[std::size_t(y) * width + x] = CoordinateScene::Sample(
                    camera->m_startX + x, camera->m_startY + y, std::uint64_t(n));
        const bool usb3 = device->Usb3();
        std::copy_n(frame.begin() + 2 * width, usb3 ? 4 : 8, frame.begin());
        if (usb3) std::copy_n(frame.end() - 4 - 2 * width, 4, frame.end() - 4);
        return frame;
    }
    // Frames until one is delivered (the USB2 pair needs the one after it too); its number.
    int NextGoodFrame() {
        auto read = std::async(std::launch::async, [this] {
            Bytes frame;
            return Read(frame) ? FrameNumber(frame) : -1;
        });
        while (read.wait_for(10ms) != std::future_status::ready) NextFrame();
        return read.get();
    }
    // Moves the bus on a frame at a time until the worker queues one, and takes it from the
    // ring (not through GetImage, which would wait for the frame after it): its number. With
    // the ring empty before, the frame came after every transfer the worker had judged.
    int NextQueuedFrame() {
        Bytes frame(std::size_t(camera->m_width) * camera->m_height);
        for (int attempt = 0; attempt < 10 && camera->m_isCapturing; ++attempt) {
            NextFrame();
            if (camera->m_frameRing->ReadFrame(frame.data(), static_cast<int>(frame.size()), 1000))
                return FrameNumber(frame);
        }
        return -1;
    }
    int LineNudges(int nudge) const {
        const auto writes = RegisterWrites(*device);
        return static_cast<int>(
            std::count(writes.begin(), writes.end(),
                       Word(0x300C, static_cast<std::uint16_t>(camera->m_lineLength + nudge))));
    }

    platform::testing::ManualClock clock{{.sleepsAdvance = false}};
    platform::clock::ScopedTimeSource time{clock};
    CoordinateScene scene{S120Camera::kSensorWidth, S120Camera::kSensorHeight};
    std::shared_ptr<S120Camera> device;
    std::unique_ptr<CCameraS120> camera;
};

TEST_F(S120Capture, GoodStreamsOnBothBusesWithTheSyncWordsRepaired) {
    struct Case {
        std::uint16_t productId;
        int width, height;
    };
    // The full frame is four chunks on USB2 and two on USB3.
    for (auto c : {Case{0x120A, kWidth, kHeight}, Case{0x120D, kWidth, kHeight},
                   Case{0x120A, 1280, 960}, Case{0x120D, 1280, 960}}) {
        SCOPED_TRACE(testing::Message() << c.productId << " " << c.width);
        ResetLibraryAndBus();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        Open(c.productId, c.width, c.height);
        Start();
        const std::uint64_t sentBefore = device->Stats().sent;
        int previous = -1;
        for (int i = 0; i < 4; ++i) {
            Bytes frame;
            // USB2 delivers a frame once the one after it has come. The bus moves on only as
            // far as the reader needs, so that a slow reader never finds the ring full.
            const std::uint64_t needed = i + (device->Usb3() ? 1 : 2);
            std::future<bool> read = std::async(std::launch::async, [&] { return Read(frame); });
            while (read.wait_for(10ms) != std::future_status::ready)
                if (device->Stats().sent - sentBefore < needed) NextFrame();
            ASSERT_TRUE(read.get());
            const int n = FrameNumber(frame);
            EXPECT_EQ(frame, Expected(n));
            if (previous >= 0) {
                EXPECT_EQ(n, (previous + 1) & 0xFF);
            }
            previous = n;
        }
        EXPECT_EQ(camera->m_droppedFrames, 0);
        ASSERT_TRUE(camera->StopCapture());
        EXPECT_FALSE(device->Streaming());
    }
}

TEST_F(S120Capture, SixteenBitFramesCarryTwelveBitSamples) {
    Open(0x120E, kWidth, kHeight, IMAGE_16BIT);
    Start();
    Bytes frame;
    std::future<bool> read = std::async(std::launch::async, [&] { return Read(frame); });
    while (read.wait_for(10ms) != std::future_status::ready) NextFrame();
    ASSERT_TRUE(read.get());
    const auto* samples = reinterpret_cast<const unsigned short*>(frame.data());
    // A sample of level L is (L x 16 + L / 16) x 16: the level is its high byte.
    const int x0 = camera->m_startX;
    const int y0 = camera->m_startY;
    const int n = (((samples[kWidth] >> 8) - x0 - 3 * (y0 + 1)) * 183) & 0xFF;
    for (int x : {0, 7, kWidth - 1}) {
        const int level = CoordinateScene::Sample(x0 + x, y0 + 5, std::uint64_t(n));
        EXPECT_EQ(samples[5 * kWidth + x], (level * 16 + level / 16) * 16) << x;
    }
}

TEST_F(S120Capture, Usb2FramesAreVouchedForByTheFrameAfterThem) {
    Open(0x120B);
    Start();
    std::atomic<int> delivered{-2};
    std::thread reader([&] {
        Bytes frame;
        delivered = Read(frame) ? FrameNumber(frame) : -1;
    });
    NextFrame();
    // The newest frame waits for the one after it.
    EXPECT_FALSE(Eventually([&] { return delivered != -2; }, 200ms));
    NextFrame();
    reader.join();
    const int first = delivered;
    ASSERT_GE(first, 0);

    // The frame after it comes without its start word: neither is delivered (nor, as the
    // worker gets back in step, perhaps the one after).
    device->InjectFrameFaults(Fault::NoStartWord, 1);
    EXPECT_GE((NextGoodFrame() - first) & 0xFF, 3);
}

TEST_F(S120Capture, Usb2FramesWithoutTheStartWordAreQueuedOnlyWhileFramesAreShort) {
    struct Case {
        std::uint64_t exposureUs;
        bool queued;
    };
    for (auto c : {Case{20000, true}, Case{200000, false}}) {
        SCOPED_TRACE(c.exposureUs);
        ResetLibraryAndBus();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        Open(0x120A);
        ASSERT_TRUE(camera->SetExp(c.exposureUs, false));
        device->InjectFrameFaults(Fault::NoStartWord, 1);
        Start();
        NextBadFrame();
        ASSERT_EQ(camera->m_droppedFrames, 1);
        Bytes frame(kWidth * kHeight);
        EXPECT_EQ(camera->m_frameRing->ReadFrame(frame.data(), kWidth * kHeight, 0), c.queued);
        if (c.queued) {
            EXPECT_NE(frame[3], 0xBB);
        }
        ASSERT_TRUE(camera->StopCapture());
    }
}

TEST_F(S120Capture, Usb2IncompleteFramesLengthenTheLineAtTheFourthAndRestartAtThe52nd) {
    struct Case {
        int emptyTurns;
        std::uint64_t resets;
    };
    for (auto c : {Case{51, 0}, Case{52, 1}}) {
        SCOPED_TRACE(c.emptyTurns);
        ResetLibraryAndBus();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        Open(0x120B);
        Start();
        ASSERT_GE(NextQueuedFrame(), 0);
        const std::uint64_t resets = device->Resets();
        // Each transfer the worker begins completes at once without a byte.
        device->Faults().EmptyTransfers(c.emptyTurns);
        ASSERT_GE(NextQueuedFrame(), 0);
        EXPECT_EQ(device->Resets(), resets + c.resets);
        EXPECT_EQ(LineNudges(30), 1);
        ASSERT_TRUE(camera->StopCapture());
    }
}

TEST_F(S120Capture, Usb3FourTurnsWithoutAByteResetTheDevice) {
    Open(0x120D);
    Start();
    ASSERT_GE(NextQueuedFrame(), 0);
    const std::uint64_t resets = device->Resets();
    // Three, a frame with some bytes, three more: the bad frame restarts the count.
    for (int round = 0; round < 2; ++round) {
        const int dropped = camera->m_droppedFrames;
        device->Faults().EmptyTransfers(3);
        device->Faults().CutFrames(1, kWidth * kHeight / 2);
        NextBadFrame();
        EXPECT_EQ(camera->m_droppedFrames, dropped + 1);
    }
    EXPECT_EQ(device->Resets(), resets);
    device->Faults().EmptyTransfers(4);
    ASSERT_GE(NextQueuedFrame(), 0);
    EXPECT_EQ(device->Resets(), resets + 1);
}

TEST_F(S120Capture, Usb3TheFifthBadFrameInARowLengthensTheLine) {
    Open(0x120E);
    Start();
    ASSERT_GE(NextQueuedFrame(), 0);
    device->InjectFrameFaults(Fault::NoEndWord, 1 << 20);
    for (int dropped = 1; dropped <= 4; ++dropped) NextBadFrame();
    EXPECT_EQ(camera->m_droppedFrames, 4);
    EXPECT_EQ(LineNudges(100), 0);
    NextBadFrame();
    EXPECT_EQ(LineNudges(100), 1);
    device->InjectFrameFaults(Fault::NoEndWord, 0);
}

TEST_F(S120Capture, ASingleExposureFailsOnceBadFramesOutlastASecond) {
    // Bad frames times the exposure above one second end it: so many bad frames fail it, one
    // fewer and then a good frame does not. A 2 s exposure with two bad frames in a row fails
    // at the first already (2 x 1 s is past the limit), the second is never judged.
    struct Case {
        std::uint64_t exposureUs;
        int badFrames;
        int status;
    };
    for (auto c :
         {Case{2000000, 2, 3}, Case{2000000, 1, 3}, Case{2000000, 0, 2}, Case{600000, 2, 3},
          Case{600000, 1, 2}, Case{500000, 3, 3}, Case{500000, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.exposureUs << " " << c.badFrames);
        ResetLibraryAndBus();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        Open(0x120B);
        ASSERT_TRUE(camera->SetExp(c.exposureUs, false));
        device->InjectFrameFaults(Fault::NoStartWord, c.badFrames);
        Start(true);
        for (int sent = 0; sent < c.badFrames; ++sent) NextBadFrame();
        if (camera->m_expStatus == 1) NextFrame();
        ASSERT_TRUE(Eventually([&] { return camera->m_expStatus != 1; }));
        EXPECT_EQ(camera->m_expStatus, c.status);
        ASSERT_TRUE(Eventually([&] { return !camera->m_isCapturing; }));
    }
}

// A long exposure with the library's sleeps moving the bus's clock on.
class S120LongExposure : public S120Test {
  protected:
    void SetUp() override {
        S120Test::SetUp();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        device = Plug(0x120B);
        camera = OpenModel<CCameraS120MC>();
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, 1, IMAGE_8BIT));
    }
    void TearDown() override {
        if (camera) camera->StopCapture();
        camera.reset();
        S120Test::TearDown();
    }
    // When the device first received the request (after `from`).
    std::optional<simulator::usb::Time> TimeOf(std::uint8_t request,
                                               simulator::usb::Time from = {}) const {
        for (const auto& r : device->RequestLog())
            if (r.request == request && r.direction == platform::usb::Direction::Out &&
                r.time >= from)
                return r.time;
        return std::nullopt;
    }
    // The sensor clock's stop and its start after it.
    simulator::usb::Time Stopped() const { return TimeOf(0xAE).value_or(simulator::usb::Time{}); }
    std::optional<simulator::usb::Time> Restarted() const {
        return TimeOf(0xAE) ? TimeOf(0xAF, Stopped()) : std::nullopt;
    }
    // Waits for the sensor clock to start again, then moves the bus on until the frame has come.
    void AwaitTheFrame() {
        ASSERT_TRUE(Eventually([&] { return Restarted().has_value(); }));
        Bus::Instance().Advance(device->ProgrammedFramePeriod());
        ASSERT_TRUE(Eventually([&] { return camera->m_expStatus != 1; }));
    }

    simulator::usb::testing::BusClock clock;
    platform::clock::ScopedTimeSource time{clock};
    std::shared_ptr<S120Camera> device;
    std::unique_ptr<CCameraS120MC> camera;
};

TEST_F(S120LongExposure, TenSecondsAreSleptIn17StepsAndTheRestWithTheClockStopped) {
    ASSERT_TRUE(camera->SetExp(10000000, false));
    ASSERT_TRUE(camera->m_longExposure);
    ASSERT_EQ(camera->m_fclk, 24);
    // The worked case's line.
    camera->m_lineLength = 1650;
    device->ClearRequestLog();
    ASSERT_TRUE(camera->StartCapture(true));
    AwaitTheFrame();
    ASSERT_EQ(camera->m_expStatus, 2);
    // 200 ms after the sensor starts streaming the clock stops; 17 x 500 + 256 ms later it
    // starts again (T0 = 1044 ms is left to the sensor's own exposure and the readout).
    std::optional<simulator::usb::Time> started;
    for (const auto& r : device->RequestLog())
        if (!started && r.request == 0xA6 && r.value == 0x301A && r.index == 0x10DC)
            started = r.time;
    ASSERT_TRUE(started);
    EXPECT_EQ(Stopped() - *started, 200ms);
    EXPECT_EQ(*Restarted() - Stopped(), 17 * 500ms + 256ms);
    Bytes frame(kWidth * kHeight);
    ASSERT_TRUE(camera->GetImageAfterExp(frame.data(), static_cast<int>(frame.size())));
    // The exposure still needs the mode.
    EXPECT_TRUE(camera->m_longExposure);
}

TEST_F(S120LongExposure, AShortExposureSetMeanwhileEndsTheModeAtItsOwnClock) {
    ASSERT_TRUE(camera->SetExp(5000000, false));
    ASSERT_TRUE(camera->m_longExposure);
    std::atomic<bool> changed{false};
    clock.BeforeStep([&](std::chrono::milliseconds) {
        if (!changed && TimeOf(0xAE) && !changed.exchange(true)) camera->SetExp(50000, false);
    });
    ASSERT_TRUE(camera->StartCapture(true));
    AwaitTheFrame();
    clock.BeforeStep(nullptr);
    ASSERT_EQ(camera->m_expStatus, 2);
    // The steps ended with the new exposure; the window's clock is back, and the exposure
    // register holds the exposure's rows at it.
    EXPECT_LT(*Restarted() - Stopped(), 600ms);
    EXPECT_FALSE(camera->m_longExposure);
    EXPECT_EQ(camera->m_fclk, 80);
    EXPECT_EQ(device->Register(0x3012), s120::ExposureRows(80, 50000, camera->m_lineLength));
}

}  // namespace
