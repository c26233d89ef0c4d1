// The S030 and S035 classes on the simulated bus: the sensor clock's two settings, the window
// with its blanking and mirrored column start, the gain writes in their order, the exposure's
// rows, frames through GetImage, the reset after 22 incomplete frames in a row, the software
// white balance, and which frames auto exposure and white balance measure. Their long
// exposure is in early_usb2_long_exposure_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "models/s035/CCameraS035.h"
#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "platform/testing/manual_clock.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s035_camera.h"
#include "support/library_reset.h"
#include "support/model_on_bus.h"
#include "support/register_log.h"

namespace {

using namespace register_log;
using namespace std::chrono_literals;
using platform::testing::Eventually;
using simulator::usb::Bus;
using simulator::usb::S035Camera;
using Bytes = std::vector<unsigned char>;

class S035Test : public ModelOnBusTest<S035Camera> {
  protected:
    void TearDown() override {
        if (camera) camera->StopCapture();
        camera.reset();
        ModelOnBusTest::TearDown();
    }

    template <class Model>
    void Open(std::uint16_t productId) {
        device = Plug(productId);
        auto model = std::make_unique<Model>(nullptr);
        ASSERT_TRUE(model->OpenCamera(1));
        ASSERT_TRUE(model->InitCamera());
        camera = std::move(model);
        device->ClearRequestLog();
    }
    bool Read(Bytes& frame, std::uint32_t waitMs = 10000) {
        frame.assign(std::size_t(camera->m_width) * camera->m_height, 0);
        return camera->GetImage(frame.data(), static_cast<int>(frame.size()), waitMs);
    }

    std::shared_ptr<S035Camera> device;
    std::unique_ptr<CCameraS035> camera;
};

TEST_F(S035Test, AnyWindowInsideTheSensor) {
    struct Case {
        std::uint16_t productId;
        int width, height;
        bool accepted;
        IMAGE_TYPE type = IMAGE_8BIT;
    };
    // Bytes enough for the marks' repair: the four bytes from four rows on (two of a 16-bit
    // frame), or from as many more as lie beyond the marks.
    for (auto c : {Case{0x035A, 750, 479, true}, Case{0x035A, 642, 480, true},
                   Case{0x035A, 3, 6, true}, Case{0x035A, 3, 5, false}, Case{0x035A, 3, 4, false},
                   Case{0x035A, 1, 8, true}, Case{0x035A, 1, 7, false},
                   Case{0x035A, 3, 3, true, IMAGE_16BIT}, Case{0x035A, 3, 2, false, IMAGE_16BIT},
                   Case{0x035A, 753, 480, false}, Case{0x035A, 752, 481, false},
                   Case{0x030A, 639, 479, true}, Case{0x030A, 641, 480, false}}) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.productId << std::dec << " " << c.width << " x " << c.height);
        ResetLibraryAndBus();
        camera.reset();
        if (c.productId == 0x030A)
            Open<CCameraS030MC>(c.productId);
        else
            Open<CCameraS035MM>(c.productId);
        const int before = camera->m_width;
        EXPECT_EQ(camera->SetResolution(c.width, c.height, 1, c.type), c.accepted);
        EXPECT_EQ(camera->m_width, c.accepted ? c.width : before);
    }
}

TEST_F(S035Test, TheSensorClockIs24Or48MHz) {
    Open<CCameraS030MC>(0x030A);
    EXPECT_FALSE(camera->SetCMOSClk(30));
    EXPECT_TRUE(device->RequestLog().empty());
    EXPECT_EQ(camera->m_fclk, 24);
    ASSERT_TRUE(camera->SetCMOSClk(48));
    EXPECT_EQ(device->ClockMHz(), 48.0);
    EXPECT_EQ(Commands(*device), std::vector<std::uint8_t>{0xA4});
    // The exposure follows the clock: (48 x 33,000 - 4) / 734.
    EXPECT_EQ(device->Register(0x0B), (48 * 33000 - 4) / 734);
}

TEST_F(S035Test, TheS035KeepsItsOwnClockUntilOneIsChosen) {
    Open<CCameraS035MM>(0x035A);
    EXPECT_EQ(camera->m_fclk, 30);
    // Rows at 30 MHz of the whole width's line, 752 + 61.
    EXPECT_EQ(device->Register(0x0B), (30 * 33000 - 4) / 813);
}

TEST_F(S035Test, TheWindowItsBlankingAndTheExposureRows) {
    struct Case {
        std::uint16_t productId;
        int width, height;
        int blank;
        std::uint16_t rows;  // of the default 33 ms exposure, at 24 MHz
    };
    for (auto c : {Case{0x030A, 640, 480, 94, 1079}, Case{0x035B, 320, 240, 340, 1199},
                   Case{0x035B, 752, 480, 61, 974}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId << std::dec << " " << c.width);
        ResetLibraryAndBus();
        if (c.productId == 0x030A)
            Open<CCameraS030MC>(c.productId);
        else
            Open<CCameraS035MC>(c.productId);
        ASSERT_TRUE(camera->SetCMOSClk(24));
        ASSERT_TRUE(camera->SetResolution(c.width, c.height, 1, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetExp(33000, false));
        EXPECT_EQ(device->Register(0x05), c.blank);
        EXPECT_EQ(device->Register(0x0B), c.rows);
        const auto window = device->Window();
        EXPECT_EQ(window.x, (device->SensorWidth() - c.width) / 2);
        EXPECT_EQ(window.y, (480 - c.height) / 2);
        EXPECT_EQ(window.width, c.width);
        EXPECT_EQ(window.height, c.height);
    }
}

TEST_F(S035Test, TheStartPositionCountsColumnsFromTheFarSide) {
    Open<CCameraS035MM>(0x035C);
    EXPECT_STREQ(camera->m_modelName.load(), "Brevant Omk035MM-A");
    // The whole sensor does not move.
    EXPECT_TRUE(camera->SetStartPos(10, 10));
    EXPECT_TRUE(RegisterWrites(*device).empty());
    ASSERT_TRUE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
    struct Case {
        int x, y, wantX, wantY;
    };
    for (auto c : {Case{101, 51, 100, 50}, Case{-3, -3, 0, 0}, Case{900, 700, 688, 448}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        device->ClearRequestLog();
        ASSERT_TRUE(camera->SetStartPos(c.x, c.y));
        EXPECT_EQ(camera->m_startX, c.wantX);
        EXPECT_EQ(camera->m_startY, c.wantY);
        EXPECT_EQ(RegisterWrites(*device),
                  (Writes{Word(0x02, static_cast<std::uint16_t>(c.wantY + 4)),
                          Word(0x01, static_cast<std::uint16_t>(753 - c.wantX - 64))}));
        EXPECT_EQ(device->Window().x, c.wantX);
        EXPECT_EQ(device->Window().y, c.wantY);
    }
}

TEST_F(S035Test, GainWritesComeInTheirOrder) {
    Open<CCameraS030MC>(0x030A);  // initialised at gain 50, step 29
    struct Case {
        int gain;
        Writes writes;
    };
    const Case cases[] = {
        {1, {Word(0x35, 16)}},
        {80, {Word(0x35, 111)}},
        {82, {Word(0x35, 0x6F), Word(0x80, 1268)}},
        {100, {Word(0x80, 1279)}},
        {80, {Word(0x80, 0x4F4), Word(0x35, 111)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        device->ClearRequestLog();
        ASSERT_TRUE(camera->SetGain(c.gain, false));
        EXPECT_EQ(RegisterWrites(*device), c.writes);
        EXPECT_EQ(camera->m_gain, c.gain);
    }
}

// A card whose every sensor row has a level of its own, its number.
class RowCard final : public simulator::usb::SensorScene {
  public:
    int SensorWidth() const override { return s035::kS035Width; }
    int SensorHeight() const override { return S035Camera::kSensorHeight; }
    void RenderWindow(std::span<std::uint8_t> out, const simulator::usb::SensorWindow& window,
                      const simulator::usb::SensorExposure&, std::uint64_t,
                      simulator::usb::Time) override {
        if (out.size() < std::size_t(window.width) * std::size_t(window.height)) return;
        for (int r = 0; r < window.height; ++r)
            std::fill_n(out.begin() + std::ptrdiff_t(r) * window.width, window.width,
                        static_cast<std::uint8_t>(window.y + r));
    }
};

// The sync word's four bytes take the four bytes four rows' worth of 8-bit samples on: four
// rows of an 8-bit frame, two of a 16-bit one.
TEST_F(S035Test, FramesComeThroughGetImageWithTheSyncWordRepaired) {
    struct Case {
        std::uint16_t productId;
        IMAGE_TYPE type;
        std::size_t bytesPerPixel;
        int markRow;  // where the repair takes its bytes from
    };
    RowCard rows;
    for (auto c : {Case{0x035A, IMAGE_8BIT, 1, 4}, Case{0x035D, IMAGE_16BIT, 2, 2},
                   Case{0x030A, IMAGE_RGB24, 3, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        if (c.productId == 0x030A)
            Open<CCameraS030MC>(c.productId);
        else
            Open<CCameraS035MM>(c.productId);
        device->SetScene(c.type == IMAGE_RGB24 ? nullptr : &rows);
        device->GreyCard().SetLevel(80);
        camera->m_rawOutput = true;
        ASSERT_TRUE(camera->SetResolution(64, 32, 1, c.type));
        ASSERT_TRUE(camera->SetExp(1000, false));
        ASSERT_TRUE(camera->StartCapture(false));
        Bytes frame(64 * 32 * c.bytesPerPixel);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(camera->GetImage(frame.data(), static_cast<int>(frame.size()), 10000));
        ASSERT_TRUE(camera->StopCapture());
        EXPECT_FALSE(device->Streaming());
        device->SetScene(nullptr);
        if (c.type == IMAGE_RGB24) continue;
        // Every sample is its row's (both bytes of a 16-bit one), the sync word's too.
        const int top = camera->m_startY;
        const std::size_t rowBytes = 64 * c.bytesPerPixel;
        Bytes expected(frame.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<std::uint8_t>(top + int(i / rowBytes));
        std::fill_n(expected.begin(), 4, static_cast<std::uint8_t>(top + c.markRow));
        EXPECT_EQ(frame, expected);
    }
}

// Frames one at a time on the bus's virtual clock; the library's clock stands still, so no
// wait of the worker runs out.
class S035Worker : public S035Test {
  protected:
    void SetUp() override {
        S035Test::SetUp();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        OpenModel();
        ASSERT_TRUE(camera->SetResolution(64, 32, 1, IMAGE_8BIT));
        ASSERT_TRUE(camera->SetExp(1000, false));
        ASSERT_TRUE(camera->StartCapture(false));
        ASSERT_TRUE(Eventually([&] { return device->Streaming(); }));
    }
    // Moves the bus on by one frame and waits until the device has sent it. First the worker
    // is waited for until it has queued its one transfer again, that is done with the frame
    // before: while it restarts the device after bad frames the stream is off, and a frame due
    // then is never made.
    void NextFrame() {
        ASSERT_TRUE(
            Eventually([&] { return device->Streaming() && device->Stats().queued == 1; }, 10s));
        const auto sentBefore = Sent();
        Bus::Instance().Advance(device->ProgrammedFramePeriod());
        ASSERT_TRUE(Eventually([&] { return Sent() > sentBefore; }, 10s));
    }
    std::uint64_t Sent() const {
        const auto stats = device->Stats();
        return stats.sent + stats.discarded;
    }
    virtual void OpenModel() { Open<CCameraS035MM>(0x035A); }

    platform::testing::ManualClock clock{{.sleepsAdvance = false}};
    platform::clock::ScopedTimeSource timeSource{clock};
};

// A colour card for the BG mosaic: its green samples textured, its red ones half as bright.
class RedPoorCard final : public simulator::usb::SensorScene {
  public:
    int SensorWidth() const override { return s035::kS035Width; }
    int SensorHeight() const override { return S035Camera::kSensorHeight; }
    void RenderWindow(std::span<std::uint8_t> out, const simulator::usb::SensorWindow& window,
                      const simulator::usb::SensorExposure&, std::uint64_t,
                      simulator::usb::Time) override {
        if (out.size() < std::size_t(window.width) * std::size_t(window.height)) return;
        for (int r = 0; r < window.height; ++r)
            for (int col = 0; col < window.width; ++col) {
                const int x = window.x + col, y = window.y + r;
                const int green = 100 + ((x + y) % 4) * 20;
                out[std::size_t(r) * window.width + col] =
                    static_cast<std::uint8_t>((x & 1) && (y & 1) ? green / 2 : green);
            }
    }
};

// The S035MC streaming the red-poor card.
class S035ColourWorker : public S035Worker {
  protected:
    void OpenModel() override {
        Open<CCameraS035MC>(0x035B);
        device->SetScene(&card);
    }
    void TearDown() override {
        S035Worker::TearDown();
        if (device) device->SetScene(nullptr);
    }
    RedPoorCard card;
};

TEST_F(S035Worker, The22ndIncompleteFrameInARowResetsTheDevice) {
    struct Case {
        int incomplete;
        std::uint64_t resets;
    };
    for (auto c : {Case{21, 0}, Case{22, 1}}) {
        SCOPED_TRACE(c.incomplete);
        const std::uint64_t before = device->Resets();
        device->Faults().CutFrames(c.incomplete, 100);
        for (int i = 0; i < c.incomplete; ++i) NextFrame();
        EXPECT_TRUE(Eventually([&] { return device->Resets() - before >= c.resets; }, 10s));
        // The stream goes on: the next whole frame is read.
        Bytes frame;
        bool read = false;
        for (int tries = 0; tries < 20 && !read; ++tries) {
            NextFrame();
            read = Read(frame, 200);
        }
        EXPECT_TRUE(read);
        EXPECT_EQ(device->Resets() - before, c.resets);
        // Incomplete frames are not counted as dropped.
        EXPECT_EQ(camera->m_droppedFrames, 0);
    }
}

// Auto exposure on a bright card shortens the exposure: frames up to 500 ms through the
// auto-exposure thread's passes, longer ones measured by the worker on each frame.
TEST_F(S035Worker, AutoExposureShortensTheExposureOfABrightCard) {
    device->GreyCard().SetLevel(250);
    for (std::uint64_t exposureUs : {20000, 600000}) {
        SCOPED_TRACE(exposureUs);
        ASSERT_TRUE(camera->SetExp(exposureUs, true));
        bool shorter = false;
        for (int i = 0; i < 50 && !shorter; ++i) {
            NextFrame();
            shorter = Eventually([&] { return camera->m_exposureUs < exposureUs; }, 50ms);
        }
        EXPECT_TRUE(shorter);
        ASSERT_TRUE(camera->SetExp(exposureUs, false));
    }
}

// Automatic white balance: frames up to 500 ms get it through the auto-exposure thread's passes;
// longer ones, whose exposure the worker measures itself, keep their balance.
TEST_F(S035ColourWorker, OnlyTheThreadsPassesBalanceWhite) {
    struct Case {
        std::uint64_t exposureUs;
        bool balanced;
    };
    // The long frames first: a pass of the thread begun at a short exposure would balance the
    // next frame whatever its exposure.
    for (auto c : {Case{600000, false}, Case{20000, true}}) {
        SCOPED_TRACE(c.exposureUs);
        ASSERT_TRUE(camera->SetExp(c.exposureUs, false));
        camera->SetRGBBalance(45, 70, true);
        // A long frame is done with once the worker has queued its transfer again; a short one
        // is balanced by one of the thread's passes, some frames on.
        bool balanced = false;
        for (int i = 0; i < (c.balanced ? 20 : 3) && !balanced; ++i) {
            NextFrame();
            ASSERT_TRUE(Eventually(
                [&] { return device->Streaming() && device->Stats().queued == 1; }, 10s));
            balanced = c.balanced ? Eventually([&] { return camera->m_wbRed != 45; }, 50ms)
                                  : camera->m_wbRed != 45;
        }
        EXPECT_EQ(balanced, c.balanced);
    }
}

TEST_F(S035Worker, FramesWithoutTheirSyncWordAreDropped) {
    device->InjectMissingStartWords(3);
    for (int i = 0; i < 3; ++i) NextFrame();
    EXPECT_TRUE(Eventually([&] { return camera->m_droppedFrames == 3; }, 10s));
    EXPECT_EQ(device->Resets(), 0u);
}

TEST_F(S035Test, TheSoftwareWhiteBalanceMeasuresTheDemosaicedFrame) {
    Open<CCameraS035MC>(0x035E);
    EXPECT_STREQ(camera->m_modelName.load(), "Brevant Omk035MC-A");
    camera->SetRGBBalance(45, 70, true);
    struct Case {
        int width, height;
        int red;  // after one step on a mosaic whose red samples are half the green
    };
    // A window narrower or lower than the 16 x 16 grid has blocks without pixels: nothing
    // is measured and nothing changes (no division by an empty block).
    for (auto c : {Case{8, 8, 45}, Case{64, 32, 0}}) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(camera->SetResolution(c.width, c.height, 1, IMAGE_8BIT));
        camera->SetRGBBalance(45, 70, true);
        // BG phase: blue at even rows and columns, red at odd ones; a textured green.
        Bytes mosaic(std::size_t(c.width) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool red = (y & 1) && (x & 1);
                const bool blue = !(y & 1) && !(x & 1);
                const int green = 100 + ((x + y) % 4) * 20;
                mosaic[std::size_t(y) * c.width + x] = static_cast<unsigned char>(red    ? green / 2
                                                                                  : blue ? green
                                                                                         : green);
            }
        camera->AutoWhiBal(mosaic.data());
        if (c.red != 0) {
            EXPECT_EQ(camera->m_wbRed, c.red);
        } else {
            EXPECT_GT(camera->m_wbRed, 45);
        }
    }
}

}  // namespace
