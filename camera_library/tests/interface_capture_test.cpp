// Frames through the interface: video capture, single exposures, buffer and wait codes, and
// closing a camera while another thread waits for its frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/testing/eventually.h"
#include "support/interface_fixture.h"

namespace {

using namespace std::chrono_literals;
using platform::testing::Eventually;

constexpr int kWait = 10000;  // generous: returns as soon as a frame is there

class Capture : public OpenedCameraTest {
  protected:
    // The raw frame the device sent, recognised by its first sample.
    std::vector<unsigned char> SentFrame(unsigned char first, int cols, int rows) const {
        std::vector<unsigned char> frame(static_cast<std::size_t>(cols) * rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                frame[y * cols + x] = static_cast<unsigned char>(first + x + 3 * y);
        return frame;
    }
};

TEST_F(Capture, RawFramesArriveAsSent) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    std::vector<unsigned char> buffer(32 * 24);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(DuvixGetVideoData(0, buffer.data(), 32 * 24, kWait), Duvix_OK);
        EXPECT_EQ(buffer, SentFrame(buffer[0], 32, 24));
    }
    EXPECT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
}

TEST_F(Capture, LuminanceAndColourComeFromTheDemosaic) {
    struct Case {
        int imgType, bytes;
    };
    for (auto c : {Case{IMG_Y8, 1}, Case{IMG_RGB24, 3}}) {
        SCOPED_TRACE(c.imgType);
        ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, c.imgType), Duvix_OK);
        ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
        std::vector<unsigned char> buffer(32 * 24 * c.bytes);
        ASSERT_EQ(DuvixGetVideoData(0, buffer.data(), static_cast<int>(buffer.size()), kWait),
                  Duvix_OK);
        ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
        // Find the frame that was sent (any of the first 256 sequence values) and convert it
        // as the sensor's phase asks.
        bool matched = false;
        for (int first = 0; first < 256 && !matched; ++first) {
            auto raw = SentFrame(static_cast<unsigned char>(first), 32, 24);
            std::vector<unsigned char> want(buffer.size());
            if (c.imgType == IMG_Y8)
                camera->m_algorithm.Bayer2Y8_GB(raw.data(), want.data(), 32, 24);
            else
                camera->m_algorithm.Bayer2RGB24_GB(raw.data(), want.data(), 32, 24);
            matched = want == buffer;
        }
        EXPECT_TRUE(matched);
    }
}

TEST_F(Capture, SixteenBitFramesCarryTheSampleInTheHighByte) {
    ASSERT_EQ(DuvixSetROIFormat(0, 16, 8, 1, IMG_RAW16), Duvix_OK);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    std::vector<unsigned char> buffer(16 * 8 * 2);
    ASSERT_EQ(DuvixGetVideoData(0, buffer.data(), static_cast<int>(buffer.size()), kWait),
              Duvix_OK);
    const unsigned char first = buffer[1];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(buffer[2 * (y * 16 + x)], 0);
            EXPECT_EQ(buffer[2 * (y * 16 + x) + 1], static_cast<unsigned char>(first + x + 3 * y));
        }
}

TEST_F(Capture, BuffersSmallerThanTheFrameAreRefused) {
    std::vector<unsigned char> buffer(64 * 48 * 3);
    // No region format since the open: nothing can be read, whatever the buffer.
    EXPECT_EQ(DuvixGetVideoData(0, buffer.data(), static_cast<int>(buffer.size()), 0),
              Duvix_ERR_BUFFER_SMALL);
    EXPECT_EQ(DuvixGetDataAfterExp(0, buffer.data(), static_cast<int>(buffer.size())),
              Duvix_ERR_BUFFER_SMALL);
    struct Case {
        int imgType, bytes;
    };
    for (auto c : {Case{IMG_RAW8, 1}, Case{IMG_Y8, 1}, Case{IMG_RGB24, 3}, Case{IMG_RAW16, 2}}) {
        SCOPED_TRACE(c.imgType);
        ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, c.imgType), Duvix_OK);
        const int size = 32 * 24 * c.bytes;
        EXPECT_EQ(DuvixGetVideoData(0, buffer.data(), size - 1, 0), Duvix_ERR_BUFFER_SMALL);
        EXPECT_EQ(DuvixGetDataAfterExp(0, buffer.data(), size - 1), Duvix_ERR_BUFFER_SMALL);
        EXPECT_EQ(DuvixGetVideoData(0, buffer.data(), -1, 0), Duvix_ERR_BUFFER_SMALL);
        EXPECT_EQ(DuvixGetVideoData(0, nullptr, size, 0), Duvix_ERR_BUFFER_SMALL);
        EXPECT_EQ(DuvixGetVideoData(0, buffer.data(), size, 0), Duvix_ERR_NO_FRAME);
    }
}

TEST_F(Capture, AReopenedCameraNeedsItsRegionAgain) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    camera.reset();
    ASSERT_EQ(DuvixCloseCamera(0), Duvix_OK);
    ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
    // The new object delivers the full sensor until told otherwise: a buffer for the old
    // region must not be written past.
    std::vector<unsigned char> buffer(32 * 24);
    EXPECT_EQ(DuvixGetVideoData(0, buffer.data(), 32 * 24, 0), Duvix_ERR_BUFFER_SMALL);
}

TEST_F(Capture, TheModelsActualOutputIsCheckedToo) {
    ASSERT_EQ(DuvixSetROIFormat(0, 16, 8, 1, IMG_RAW8), Duvix_OK);
    // The model's region changed behind the interface's back (its own resolution change).
    camera->SetResolution(32, 24, 1, IMAGE_8BIT);
    std::vector<unsigned char> buffer(16 * 8);
    EXPECT_EQ(DuvixGetVideoData(0, buffer.data(), 16 * 8, 0), Duvix_ERR_BUFFER_SMALL);
}

TEST_F(Capture, NoFrameWithinTheWait) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    std::vector<unsigned char> buffer(32 * 24);
    EXPECT_EQ(DuvixGetVideoData(0, buffer.data(), 32 * 24, 20), Duvix_ERR_NO_FRAME);
    device->Faults().SkipFrames(1000000);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    EXPECT_EQ(DuvixGetVideoData(0, buffer.data(), 32 * 24, 20), Duvix_ERR_NO_FRAME);
}

TEST_F(Capture, FramesTheReaderDoesNotTakeAreDroppedAndCounted) {
    // Frame by frame on the bus's clock: each one is sent whole into the worker's transfers
    // before the next is made, so every frame reaches the worker and none is lost unseen.
    simulator::usb::Bus& bus = simulator::usb::Bus::Instance();
    bus.SetClockMode(simulator::usb::ClockMode::Virtual);
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    ASSERT_TRUE(Eventually([&] { return device->Streaming(); }));
    constexpr int kSent = 6;
    for (int frame = 1; frame <= kSent; ++frame) {
        bus.Advance(2ms);  // the device's frame period
        ASSERT_TRUE(Eventually([&] { return device->Stats().sent == std::uint64_t(frame); }));
    }
    // The ring keeps the first two; each later frame is dropped and counted once.
    int dropped = -1;
    ASSERT_TRUE(Eventually([&] {
        DuvixGetDroppedFrames(0, &dropped);
        return dropped >= kSent - 2;
    }));
    EXPECT_EQ(dropped, kSent - 2);
    std::vector<unsigned char> buffer(32 * 24);
    for (unsigned char sequence : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(sequence));
        ASSERT_EQ(DuvixGetVideoData(0, buffer.data(), 32 * 24, 0), Duvix_OK);
        EXPECT_EQ(buffer, SentFrame(TestCameraDevice::Sample(sequence, 0, 0), 32, 24));
    }
    EXPECT_EQ(DuvixGetVideoData(0, buffer.data(), 32 * 24, 0), Duvix_ERR_NO_FRAME);
    ASSERT_EQ(DuvixGetDroppedFrames(0, &dropped), Duvix_OK);
    EXPECT_EQ(dropped, kSent - 2);
}

TEST_F(Capture, TheModelsPolicyHearsOfEveryBadFrame) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    device->Faults().CutFrames(1000000, 100);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    ASSERT_TRUE(Eventually([&] { return hooks->badFrames >= 3; }));
    device->Faults().Clear();
    std::vector<unsigned char> buffer(32 * 24);
    ASSERT_EQ(DuvixGetVideoData(0, buffer.data(), 32 * 24, kWait), Duvix_OK);
    ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
    // Each bad frame once, with the bad count as it grows (no automatic bandwidth to restart
    // it, and good frames leave it).
    EXPECT_EQ(hooks->lastBadCount, hooks->badFrames);
}

TEST_F(Capture, VideoAndSingleExposureExcludeEachOther) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    EXPECT_EQ(DuvixStartExposure(0), Duvix_ERR_CAPTURE_RUNNING);
    ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);

    device->Faults().SkipFrames(1000000);  // the exposure keeps working
    ASSERT_EQ(DuvixStartExposure(0), Duvix_OK);
    int status = -1;
    ASSERT_EQ(DuvixGetExpStatus(0, &status), Duvix_OK);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(DuvixStartVideoCapture(0), Duvix_ERR_EXPOSURE_RUNNING);
    ASSERT_EQ(DuvixStopExposure(0), Duvix_OK);
    ASSERT_EQ(DuvixGetExpStatus(0, &status), Duvix_OK);
    EXPECT_EQ(status, 0);
    device->Faults().Clear();
    EXPECT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
}

TEST_F(Capture, RefusedStartsAnswerNotOpen) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    hooks->refuseCapture = true;
    EXPECT_EQ(DuvixStartVideoCapture(0), Duvix_ERR_NOT_OPEN);
    EXPECT_EQ(DuvixStartExposure(0), Duvix_ERR_NOT_OPEN);
}

TEST_F(Capture, ASingleExposureDeliversItsFrame) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    device->SetFramePeriod(30ms);
    ASSERT_EQ(DuvixStartExposure(0), Duvix_OK);
    std::vector<unsigned char> buffer(32 * 24);
    // Waits while the exposure works.
    ASSERT_EQ(DuvixGetDataAfterExp(0, buffer.data(), 32 * 24), Duvix_OK);
    EXPECT_EQ(buffer, SentFrame(buffer[0], 32, 24));
    int status = 1;
    while (status == 1) ASSERT_EQ(DuvixGetExpStatus(0, &status), Duvix_OK);
    EXPECT_EQ(status, 2);
    // The frame was taken: asking again answers at once.
    EXPECT_EQ(DuvixGetDataAfterExp(0, buffer.data(), 32 * 24), Duvix_ERR_NO_FRAME);
    ASSERT_EQ(DuvixStopExposure(0), Duvix_OK);
}

TEST_F(Capture, AFailedOrIdleExposureAnswersAtOnce) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    std::vector<unsigned char> buffer(32 * 24);
    EXPECT_EQ(DuvixGetDataAfterExp(0, buffer.data(), 32 * 24), Duvix_ERR_NO_FRAME);  // idle
    // Every frame is cut: a frame made before the exposure's transfer was queued would be
    // replaced unsent, so cutting only the next one could leave the exposure a good frame.
    device->Faults().CutFrames(1000000, 100);
    ASSERT_EQ(DuvixStartExposure(0), Duvix_OK);
    // Ends with status 3 and no frame: the wait ends with it.
    EXPECT_EQ(DuvixGetDataAfterExp(0, buffer.data(), 32 * 24), Duvix_ERR_NO_FRAME);
    int status = -1;
    ASSERT_EQ(DuvixGetExpStatus(0, &status), Duvix_OK);
    EXPECT_EQ(status, 3);
}

TEST_F(Capture, TheExposuresFrameIsAnsweredAtOnceAfterAVideoCaptureStopped) {
    // A video capture leaves the exposure status at 1 (working) when it stops.
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    device->Faults().SkipFrames(1000000);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
    std::vector<unsigned char> buffer(32 * 24);
    auto answer = std::async(std::launch::async,
                             [&] { return DuvixGetDataAfterExp(0, buffer.data(), 32 * 24); });
    const bool prompt =
        Eventually([&] { return answer.wait_for(0ms) == std::future_status::ready; }, 20000ms);
    EXPECT_TRUE(prompt) << "the wait did not end";
    if (!prompt) {
        camera.reset();
        DuvixCloseCamera(0);  // wakes it
    }
    EXPECT_EQ(answer.get(), Duvix_ERR_NO_FRAME);
}

// Waits (bounded only by the test's time limit) until a reader waits in the camera's ring.
void AwaitReader(const CCameraBase& camera) {
    while (camera.m_frameRing->ReadersInside() == 0) std::this_thread::yield();
}

TEST_F(Capture, ClosingWakesAReaderThatWaitsWithoutLimit) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    device->Faults().SkipFrames(1000000);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    std::atomic<int> result{-100};
    std::vector<unsigned char> buffer(32 * 24);
    std::thread reader([&] { result = DuvixGetVideoData(0, buffer.data(), 32 * 24, -1); });
    AwaitReader(*camera);
    camera.reset();
    EXPECT_EQ(DuvixCloseCamera(0), Duvix_OK);
    reader.join();
    EXPECT_EQ(result, Duvix_ERR_NO_FRAME);
    EXPECT_EQ(hooks->destroyed, 1);
    EXPECT_EQ(Object(0), nullptr);
}

TEST_F(Capture, ClosingWakesAWaitForASingleExposure) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RAW8), Duvix_OK);
    device->Faults().SkipFrames(1000000);
    ASSERT_EQ(DuvixStartExposure(0), Duvix_OK);
    std::atomic<int> result{-100};
    std::vector<unsigned char> buffer(32 * 24);
    std::thread reader([&] { result = DuvixGetDataAfterExp(0, buffer.data(), 32 * 24); });
    AwaitReader(*camera);
    camera.reset();
    EXPECT_EQ(DuvixCloseCamera(0), Duvix_OK);
    reader.join();
    EXPECT_EQ(result, Duvix_ERR_NO_FRAME);
    EXPECT_EQ(hooks->destroyed, 1);
}

TEST_F(Capture, CloseWhileFramesFlowToAReader) {
    ASSERT_EQ(DuvixSetROIFormat(0, 32, 24, 1, IMG_RGB24), Duvix_OK);
    ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
    std::atomic<int> frames{0};
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        std::vector<unsigned char> buffer(32 * 24 * 3);
        while (true) {
            const int code = DuvixGetVideoData(0, buffer.data(), 32 * 24 * 3, 1000);
            if (code == Duvix_OK) {
                ++frames;
                continue;
            }
            failed = code != Duvix_ERR_NO_FRAME && code != Duvix_ERR_NOT_OPEN;
            return;
        }
    });
    while (frames < 5) std::this_thread::yield();
    camera.reset();
    EXPECT_EQ(DuvixCloseCamera(0), Duvix_OK);
    reader.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(hooks->destroyed, 1);
}

}  // namespace
