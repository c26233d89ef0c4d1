// S071-family frames from the capture worker: the host-timed long exposure (the FPGA's gate,
// the sensor held for the rest of the exposure, one frame read out when the gate closes) on
// the simulated bus's virtual clock, the readout window split between sensor and FPGA, the
// sensor's own bin 3, and the dark frame of a frame the sensor binned 3 x 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "s071_support.h"
#include "simulator/usb/coordinate_scene.h"
#include "simulator/usb/flat_scene.h"
#include "simulator/usb/testing/bus_clock.h"

namespace {

using namespace s071_test;
using namespace std::chrono_literals;
using platform::testing::Eventually;
using simulator::usb::LoggedRequest;
using simulator::usb::Time;
using Bytes = std::vector<unsigned char>;

constexpr int kWidth = 64;
constexpr int kHeight = 32;

// When the device received the first request that `match` picks, after `from`.
std::optional<LoggedRequest> Find(const S071Camera& device,
                                  const std::function<bool(const LoggedRequest&)>& match,
                                  Time from = Time{}) {
    for (const LoggedRequest& r : device.RequestLog())
        if (r.time >= from && match(r)) return r;
    return std::nullopt;
}

bool IsWrite(const LoggedRequest& r, std::uint8_t request, std::uint16_t reg) {
    return r.direction == simulator::usb::Direction::Out && r.request == request && r.value == reg;
}

class S071LongExposure : public S071Test {
  protected:
    void SetUp() override {
        S071Test::SetUp();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        device = Plug(kS094);
        camera = Open(kS094);
        ASSERT_NE(camera, nullptr);
        // Only the worker's pauses move the clock: the cooler thread's would move it too.
        camera->StopAutoTempThr();
        camera->m_rawOutput = true;
        ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, 1, IMAGE_8BIT));
    }
    void TearDown() override {
        camera.reset();
        S071Test::TearDown();
    }

    simulator::usb::testing::BusClock clock;
    platform::clock::ScopedTimeSource time{clock};
    std::shared_ptr<S071Camera> device;
    std::unique_ptr<CCameraS071> camera;
};

TEST_F(S071LongExposure, TheGateOpensASecondBeforeTheSensorHoldsForTheRest) {
    struct Case {
        std::uint64_t exposureUs;
        std::chrono::milliseconds hold;  // whole steps of 200 ms of the exposure less 1 ms
    };
    for (auto c : {Case{2000000, 1800ms}, Case{3500000, 3400ms}}) {
        SCOPED_TRACE(c.exposureUs);
        ASSERT_TRUE(camera->SetExp(c.exposureUs, false));
        ASSERT_TRUE(camera->m_longExposure);
        device->ClearRequestLog();
        ASSERT_TRUE(camera->StartCapture(true));
        // The frame comes the read-out's time after the gate closes: from then on the test
        // moves the clock.
        const auto closed = [&] {
            return Find(*device, [](const LoggedRequest& r) {
                return IsWrite(r, 0xBD, 11) && r.index == 0;
            });
        };
        ASSERT_TRUE(Eventually([&] {
            if (closed()) Bus::Instance().Advance(1ms);
            return camera->m_expStatus == 2;
        }));
        Bytes frame(kWidth * kHeight);
        ASSERT_TRUE(camera->GetImageAfterExp(frame.data(), static_cast<int>(frame.size())));
        EXPECT_TRUE(
            std::all_of(frame.begin(), frame.end(), [](unsigned char p) { return p == 128; }));
        ASSERT_TRUE(camera->StopCapture());

        const auto opened = Find(
            *device, [](const LoggedRequest& r) { return IsWrite(r, 0xBD, 11) && r.index == 1; });
        ASSERT_TRUE(opened);
        const auto readBack = Find(
            *device, [](const LoggedRequest& r) { return r.request == 0xB7 && r.value == 0x8200; },
            opened->time);
        const auto held = Find(
            *device,
            [](const LoggedRequest& r) { return IsWrite(r, 0xB6, 0x0200) && r.index == 6; },
            opened->time);
        ASSERT_TRUE(readBack);
        ASSERT_TRUE(held);
        const auto released = Find(
            *device,
            [](const LoggedRequest& r) { return IsWrite(r, 0xB6, 0x0200) && r.index == 4; },
            held->time);
        ASSERT_TRUE(released);
        ASSERT_TRUE(closed());
        // The mode read back (4, streaming) with the hold bit, then as it was.
        EXPECT_EQ(readBack->data, std::vector<std::uint8_t>{4});
        EXPECT_EQ(held->time - opened->time, 1000ms);
        EXPECT_EQ(released->time - held->time, c.hold);
        EXPECT_EQ(closed()->time - released->time, 10ms);
        // The frame was exposed from the gate's opening to the release.
        EXPECT_EQ(device->GatedExposure(), 1000ms + c.hold);
    }
}

class S071Capture : public S071Test {
  protected:
    Bytes Stream(CCameraS071& camera) {
        Bytes frame(std::size_t(kWidth) * kHeight, 0);
        EXPECT_TRUE(camera.StartCapture(false));
        EXPECT_TRUE(camera.GetImage(frame.data(), static_cast<int>(frame.size()), 10000));
        EXPECT_TRUE(camera.StopCapture());
        return frame;
    }
};

TEST_F(S071Capture, TheSensorReadsTheRowsAndTheFpgaCutsTheColumns) {
    struct Case {
        std::uint16_t product;
        int bin;
        simulator::usb::SensorWindow window;  // the sensor's readout, as the scene saw it
    };
    // Centred: (sensor - bin x region) / 2, the column rounded down to a multiple of 4 and, in
    // bin 3, to one of 3 by the FPGA's column register.
    for (auto c : {Case{kS071, 1, {2440, 1626, 64, 32}}, Case{kS071, 3, {2376, 1594, 192, 96}},
                   Case{kS128, 3, {2919, 1968, 192, 96}}, Case{kS094, 1, {3656, 2448, 64, 32}},
                   Case{kS094, 3, {3591, 2416, 192, 96}}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.product << std::dec << " bin " << c.bin);
        ResetLibraryAndBus();
        simulator::usb::CoordinateScene scene(S071Camera::ProductOf(c.product).width,
                                              S071Camera::ProductOf(c.product).height);
        auto device = Plug(c.product);
        device->SetScene(&scene);
        auto camera = Open(c.product);
        ASSERT_NE(camera, nullptr);
        camera->m_rawOutput = true;
        ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, c.bin, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetExp(200, false));
        Stream(*camera);
        const auto w = scene.LastWindow();
        EXPECT_EQ(w.x, c.window.x);
        EXPECT_EQ(w.y, c.window.y);
        EXPECT_EQ(w.width, c.window.width);
        EXPECT_EQ(w.height, c.window.height);
        camera.reset();
    }
}

TEST_F(S071Capture, AFrameTheSensorBinnedHasTheDarkFrameOfItsBinsSubtracted) {
    simulator::usb::FlatScene scene(4944, 3284, 128);
    auto device = Plug(kS071);
    device->SetScene(&scene);
    auto camera = Open(kS071);
    ASSERT_NE(camera, nullptr);
    camera->m_rawOutput = true;
    ASSERT_TRUE(camera->SetExp(200, false));
    // A dark frame of 10 and 30 by column, its mean 20: a frame loses 10 in the odd columns
    // and gains 10 in the even ones, also when the sensor bins 3 x 3, whose bins take the
    // sensor's columns of their own colour.
    for (int bin : {1, 3}) {
        SCOPED_TRACE(bin);
        camera->UsingDark(false);
        ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, bin, IMAGE_8BIT));
        const int columns = bin * kWidth;
        for (int i = 0; i < columns * bin * kHeight; ++i)
            camera->m_darkRoi[i] = (i % columns) % 2 == 0 ? 10 : 30;
        camera->m_darkMean = 20;
        camera->UsingDark(true);
        const Bytes frame = Stream(*camera);
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(frame[std::size_t(kHeight / 2) * kWidth + x], x % 2 == 0 ? 138 : 118) << x;
    }
}

// A dark capture in the sensor's bin 3 ends after its frames, at either depth, with the
// binned frames' level in every sensor pixel of the region.
TEST_F(S071Capture, ADarkCaptureInTheSensorsBin3Ends) {
    struct Case {
        std::uint16_t product;
        IMAGE_TYPE type;
    };
    for (auto c : {Case{kS071, IMAGE_8BIT}, Case{kS071, IMAGE_16BIT}, Case{kS128, IMAGE_8BIT},
                   Case{kS128, IMAGE_16BIT}, Case{kS094, IMAGE_8BIT}, Case{kS094, IMAGE_16BIT}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.product << std::dec << " type " << c.type);
        ResetLibraryAndBus();
        const auto& product = S071Camera::ProductOf(c.product);
        simulator::usb::FlatScene scene(product.width, product.height, 90);
        auto device = Plug(c.product);
        device->SetScene(&scene);
        auto camera = Open(c.product);
        ASSERT_NE(camera, nullptr);
        camera->m_rawOutput = true;
        ASSERT_TRUE(camera->m_hardwareBin);
        ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, 3, c.type));
        ASSERT_TRUE(camera->SetExp(200, false));
        const int frames = camera->GettingDark(true, camera->m_exposureUs);
        ASSERT_EQ(frames, 5);
        Bytes frame(std::size_t(kWidth) * kHeight * (c.type == IMAGE_16BIT ? 2 : 1));
        ASSERT_TRUE(camera->StartCapture(false));
        int read = 0;
        for (int tries = 0; tries < 40 && camera->m_darkCapturing; ++tries)
            if (camera->GetImage(frame.data(), static_cast<int>(frame.size()), 10000)) ++read;
        ASSERT_TRUE(camera->StopCapture());
        EXPECT_FALSE(camera->m_darkCapturing);
        EXPECT_EQ(read, frames);
        EXPECT_EQ(camera->m_darkMean, 90);
        const int startX = camera->m_startX, startY = camera->m_startY;
        for (int y : {0, 3 * kHeight - 1})
            for (int x : {0, 1, 3 * kWidth - 1}) {
                EXPECT_EQ(camera->m_darkFull[std::size_t(startY + y) * product.width + startX + x],
                          90)
                    << x << ", " << y;
            }
        camera.reset();
    }
}

TEST_F(S071Test, TheSensorTemperatureIsTheCoolerBoards) {
    auto device = Plug(kS128);
    auto camera = Open(kS128);
    ASSERT_NE(camera, nullptr);
    for (double celsius : {-12.5, 3.0, 31.0}) {
        SCOPED_TRACE(celsius);
        device->Cooler().SetAmbient(celsius);
        device->Cooler().SetTemperature(celsius);
        // The board's 8-bit thermistor reading, interpolated in whole-degree rows.
        EXPECT_NEAR(camera->GetSensorTemp(), celsius, 0.5);
        EXPECT_NEAR(camera->m_sensorTemp, celsius, 0.5);
    }
}

}  // namespace
