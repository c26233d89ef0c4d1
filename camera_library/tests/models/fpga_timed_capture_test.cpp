// FPGA-timed frames from the capture worker: the host-timed long exposure between the two
// writes of the FPGA's exposure gate, on the bus's virtual clock (the library's sleeps move
// it); a new exposure ending the sleep at its next step; and the S178's first row, which
// GetImage takes from the third.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

#include "fpga_timed_support.h"
#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "simulator/usb/coordinate_scene.h"
#include "simulator/usb/testing/bus_clock.h"

namespace {

using namespace fpga_timed_test;
using namespace std::chrono_literals;
using platform::testing::Eventually;
using simulator::usb::Time;
using Bytes = std::vector<unsigned char>;

constexpr int kWidth = 64;
constexpr int kHeight = 32;

// When the device's exposure gate (FPGA 11) opened and closed, by the bus clock.
struct Gate {
    std::optional<Time> opened, closed;
};
Gate GateOf(const simulator::usb::SimDevice& device) {
    Gate gate;
    for (const auto& r : device.RequestLog()) {
        if (r.request != 0xBD || r.value != 11) continue;
        if (r.index == 1 && !gate.opened) gate.opened = r.time;
        if (r.index == 0 && gate.opened && !gate.closed) gate.closed = r.time;
    }
    return gate;
}

// The values the worker wrote to the FPGA's mode register, in order.
std::vector<int> FpgaModes(const simulator::usb::SimDevice& device) {
    std::vector<int> modes;
    for (const RegisterWrite& w : RegisterWrites(device))
        if (w.request == 0xBD && w.reg == 0) modes.push_back(w.value);
    return modes;
}

class FpgaTimedLongExposure : public FpgaTimedTest {
  protected:
    void SetUp() override {
        FpgaTimedTest::SetUp();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
    }
    void TearDown() override {
        camera.reset();  // the worker ends before the clock goes
        FpgaTimedTest::TearDown();
    }

    void OpenOn(std::uint16_t productId, std::uint64_t exposureUs) {
        camera = Open(productId);
        ASSERT_NE(camera, nullptr);
        camera->m_rawOutput = true;
        ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, 1, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetExp(exposureUs, false));
        device->ClearRequestLog();
    }

    // A single exposure to its end. The worker's sleeps move the bus; while it waits for the
    // frame (the gate closed again, or no gate at all) the test moves it on in small steps.
    void Expose() {
        ASSERT_TRUE(camera->StartCapture(true));
        const bool gated = camera->m_longExposure;
        ASSERT_TRUE(Eventually([&] {
            if (camera->m_expStatus != 1) return true;
            if (!gated || GateOf(*device).closed) Bus::Instance().Advance(gated ? 1ms : 50ms);
            return false;
        }));
        EXPECT_EQ(camera->m_expStatus, 2);
        ASSERT_TRUE(Eventually([&] { return !camera->m_isCapturing; }));
        Bytes frame(kWidth * kHeight);
        EXPECT_TRUE(camera->GetImageAfterExp(frame.data(), static_cast<int>(frame.size())));
        ASSERT_TRUE(camera->StopCapture());
    }

    // Every sleep moves the bus on by as much.
    simulator::usb::testing::BusClock clock;
    platform::clock::ScopedTimeSource time{clock};
    std::unique_ptr<CCameraBase> camera;
};

TEST_F(FpgaTimedLongExposure, TheGateIsOpenForTheWholeStepsOfTheExposure) {
    struct Case {
        std::uint16_t productId;
        std::uint64_t exposureUs;
        std::optional<std::chrono::milliseconds> gate;  // none: a frame of its own, no gate
    };
    const Case cases[] = {
        // The S185's mode from 1 s on: up to a second is slept whole.
        {0x185A, 999999, std::nullopt},
        {0x185A, 1000000, 1000ms},
        // Longer ones in whole steps of 200 ms: six for 1.3 s, the rest not waited for.
        {0x185A, 1300000, 1200ms},
        {0x185A, 1399999, 1200ms},
        {0x290A, 1300000, 1200ms},
        // The S178's mode from above 1 s.
        {0x178A, 1000000, std::nullopt},
        {0x178A, 1000001, 1000ms},
        {0x178A, 2000000, 2000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.productId << std::dec << " " << c.exposureUs << " us");
        camera.reset();
        ResetLibraryAndBus();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        OpenOn(c.productId, c.exposureUs);
        Expose();
        const Gate gate = GateOf(*device);
        if (c.gate) {
            ASSERT_TRUE(gate.opened && gate.closed);
            EXPECT_EQ(*gate.closed - *gate.opened, *c.gate);
        } else {
            EXPECT_FALSE(gate.opened);
        }
        // The FPGA's mode at the worker's stop, start and stop, in its long-exposure form in
        // long-exposure mode.
        const std::vector<int> modes =
            c.gate ? std::vector<int>{0xF1, 0xE1, 0xF1} : std::vector<int>{0x31, 0x21, 0x31};
        EXPECT_EQ(FpgaModes(*device), modes);
        EXPECT_EQ(Commands(*device), (std::vector<std::uint8_t>{0xAA, 0xA9, 0xAA}));
    }
}

TEST_F(FpgaTimedLongExposure, ANewExposureEndsTheSleepAtItsNextStep) {
    OpenOn(0x185A, 2000000);
    // Half a second into the gate's 2 s the exposure changes: the step then running ends at
    // 600 ms, no further one begins.
    std::atomic<bool> changed{false};
    std::optional<Time> opened;
    clock.AfterStep([&](std::chrono::milliseconds) {
        if (changed || !device->ExposureGateOpen()) return;
        if (!opened) opened = Bus::Instance().Now();
        if (Bus::Instance().Now() - *opened >= 500ms && !changed.exchange(true))
            camera->SetExp(3000000, false);
    });
    Expose();
    clock.AfterStep(nullptr);
    EXPECT_TRUE(changed);
    const Gate gate = GateOf(*device);
    ASSERT_TRUE(gate.opened && gate.closed);
    EXPECT_EQ(*gate.closed - *gate.opened, 600ms);
}

class S178Image : public FpgaTimedTest {
  protected:
    void TearDown() override {
        camera.reset();
        FpgaTimedTest::TearDown();
    }
    // Frame n as the device sent it.
    static Bytes Sent(int startX, int startY, int n) {
        Bytes frame(std::size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                frame[std::size_t(y) * kWidth + x] = simulator::usb::CoordinateScene::Sample(
                    startX + x, startY + y, std::uint64_t(n));
        return frame;
    }

    simulator::usb::CoordinateScene scene{3096, 2080};
    std::unique_ptr<CCameraBase> camera;
};

TEST_F(S178Image, TheFirstRowIsTheThirdsAndTheMarksComeFromTwoRowsAway) {
    camera = Open(0x178A);
    ASSERT_NE(camera, nullptr);
    device->SetScene(&scene);
    camera->m_rawOutput = true;
    ASSERT_TRUE(camera->SetResolution(kWidth, kHeight, 1, IMAGE_8BIT));
    ASSERT_TRUE(camera->SetExp(200, false));
    ASSERT_TRUE(camera->StartCapture(false));
    Bytes frame(std::size_t(kWidth) * kHeight);
    ASSERT_TRUE(camera->GetImage(frame.data(), static_cast<int>(frame.size()), 10000));
    ASSERT_TRUE(camera->StopCapture());
    // The frame's number, from a pixel of row 1 that no mark took.
    const int x = camera->m_startX + 4;
    const int y = camera->m_startY + 1;
    const int n = ((frame[kWidth + 4] - x - 3 * y) * 183) & 0xFF;  // 183 x 7 = 1 modulo 256
    Bytes want = Sent(camera->m_startX, camera->m_startY, n);
    std::copy_n(want.begin() + 2 * kWidth, kWidth, want.begin());
    std::copy_n(want.end() - 4 - 2 * kWidth, 4, want.end() - 4);
    EXPECT_EQ(frame, want);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + kWidth, frame.begin() + 2 * kWidth));
}

}  // namespace
