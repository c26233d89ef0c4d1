// The simulated S136 camera seen from the host side of the kit: its register files and the
// hold, the frames its registers program (size, window, marks, pacing), its faults, and the
// factory the golf rig makes its cameras with.
#include <gtest/gtest.h>

#include <vector>

#include "platform/usb/device.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/coordinate_scene.h"
#include "simulator/usb/rig_cameras.h"
#include "simulator/usb/s136_camera.h"

namespace {

using namespace std::chrono_literals;
using platform::usb::Device;
using platform::usb::Direction;
using platform::usb::kDefaultDriverGroup;
using platform::usb::Transfer;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;
using simulator::usb::S136Camera;
using simulator::usb::SensorWindow;
using Buffer = std::vector<std::uint8_t>;
using Fault = S136Camera::FrameFault;

// Sample gives the scene's level at a sensor coordinate for a frame number. The tests call it with
// the counter read from the frame's own marks, so the expected bytes match whatever frame arrived.
constexpr auto Sample = simulator::usb::CoordinateScene::Sample;

// Each test gets a bus cleared and on the virtual clock, with one S136 camera (product 0x136C)
// looking at `scene`, and a host Device on the default driver group. Time moves only through
// bus().Advance, so when a frame arrives is exact and repeatable.
class S136Device : public testing::Test {
  protected:
    void SetUp() override {
        // The bus is cleared before the camera is added, so a device left behind by another suite
        // cannot take the host's slot.
        bus().Clear();
        bus().SetClockMode(ClockMode::Virtual);
        camera = bus().Add<S136Camera>(DeviceInfo(0x136C), &scene);
        host = std::make_unique<Device>(kDefaultDriverGroup);
    }
    // The host handle is dropped before the bus is cleared, and the clock goes back to the bus's
    // default mode for the suites that follow.
    void TearDown() override {
        host.reset();
        bus().Clear();
        bus().SetClockMode(Bus::DefaultMode());
    }
    static Bus& bus() { return Bus::Instance(); }

    // A vendor OUT request with no data stage (null buffer, length 0); returns whether the device
    // accepted it.
    bool Send(std::uint8_t request, std::uint16_t value = 0, std::uint16_t index = 0) {
        std::size_t length = 0;
        return host->VendorTransfer({Direction::Out, request, value, index}, nullptr, length);
    }
    // The reply is pre-filled with 0xEE so bytes the device did not write stand out. On success it
    // is cut to the length the device reported; on failure it comes back empty, so a refused read
    // never equals an expected reply.
    Buffer Read(std::uint8_t request, std::size_t bytes, std::uint16_t value = 0) {
        Buffer reply(bytes, 0xEE);
        std::size_t length = bytes;
        if (!host->VendorTransfer({Direction::In, request, value, 0}, reply.data(), length))
            return {};
        reply.resize(length);
        return reply;
    }
    // Writes a register wider than a byte as little-endian bytes, one request per byte, into
    // consecutive addresses. For example, 1100 with bytes=2 sends 0x4C to reg and 0x04 to reg+1.
    // The register address goes in the request's value and the byte in its index.
    void SensorWrite(std::uint16_t reg, std::uint32_t value, int bytes = 1) {
        for (int i = 0; i < bytes; ++i)
            ASSERT_TRUE(Send(0xB6, static_cast<std::uint16_t>(reg + i), (value >> (8 * i)) & 0xFF));
    }
    // FPGA register writes use request 0xBD, with the register in the value field and the byte in
    // the index field.
    void FpgaWrite(std::uint16_t reg, std::uint16_t value) { ASSERT_TRUE(Send(0xBD, reg, value)); }

    // A window of width x height at (x, y), 8- or 16-bit, 341 lines of 1100 cycles at
    // 148500 kHz, streaming.
    void Program(int x, int y, int width, int height, bool sixteenBit = false) {
        // The window's origin and size go to the sensor. The same size then goes to the FPGA's
        // registers 4/5 (width) and 8/9 (height), low byte first, so both sides agree on how many
        // bytes make a frame.
        SensorWrite(0x303C, x, 2);
        SensorWrite(0x3038, y, 2);
        SensorWrite(0x303E, width, 2);
        SensorWrite(0x303A, height, 2);
        FpgaWrite(4, width & 0xFF);
        FpgaWrite(5, width >> 8);
        FpgaWrite(8, height & 0xFF);
        FpgaWrite(9, height >> 8);
        // FPGA register 1 picks the output depth: 5 gives two bytes per pixel, 0 gives one.
        FpgaWrite(1, sixteenBit ? 5 : 0);
        // 0x3009 at 0 is the 148500 kHz case of TheClockFollowsItsRegisters. The line length of
        // 1100 cycles and the frame of 341 lines that follow set the period: 1100 × 341 / 148.5
        // MHz ≈ 2525.9 µs, about 395.9 frames a second.
        SensorWrite(0x3009, 0);
        SensorWrite(0x301B, 1100, 2);
        SensorWrite(0x3018, 341, 3);
        // 0x3000 at 0 takes the sensor out of standby;
        // StreamsOnlyWithUsbStreamingSensorAndClockRunning shows that 1 stops the stream.
        SensorWrite(0x3000, 0);
        SensorWrite(0x3002, 0);
        // Request 0xA9 starts the USB stream and comes last, once every register is set.
        ASSERT_TRUE(Send(0xA9));
    }

    // ok is what Finish returned and bytes the count it reported; data is cut to that count.
    struct Received {
        bool ok;
        std::size_t bytes;
        Buffer data;
    };
    // One transfer of `length` bytes, with the clock moved on `advance` while it is queued.
    Received Collect(std::size_t length, std::chrono::nanoseconds advance) {
        // The transfer is queued before the clock moves, so a frame produced during `advance` can
        // land in it. Wait with a timeout of 0 only polls and never blocks in real time.
        Transfer slot;
        Received r{false, 0, Buffer(length, 0xEE)};
        host->BulkIn().Begin(slot, r.data.data(), length);
        bus().Advance(advance);
        host->BulkIn().Wait(slot, 0);
        r.ok = host->BulkIn().Finish(slot, r.bytes);
        r.data.resize(r.bytes);
        return r;
    }

    // Reads the word-th 16-bit word, low byte first: bytes 0x7E, 0x5A give 0x5A7E. A frame starts
    // with the mark 0x5A7E and the counter, and ends with the counter again and the mark 0x3CF0.
    static std::uint16_t Word(const Buffer& frame, std::size_t word) {
        return static_cast<std::uint16_t>(frame[2 * word] | frame[2 * word + 1] << 8);
    }

    // The scene covers the whole sensor, so any window fits. It also records the last window and
    // exposure the camera asked of it, which later tests check.
    simulator::usb::CoordinateScene scene{S136Camera::kSensorWidth, S136Camera::kSensorHeight};
    std::shared_ptr<S136Camera> camera;
    std::unique_ptr<Device> host;
};

TEST_F(S136Device, HeldWritesTakeEffectTogetherAtTheRelease) {
    // With 0x3001 at 1, writes go into the written register file but not into the active one. So
    // 0x3014 reads back 300 & 0xFF through WrittenSensorRegister and through request 0xB7, while
    // the active value and LineLength keep their power-on values.
    SensorWrite(0x3001, 1);
    SensorWrite(0x3014, 300, 2);
    SensorWrite(0x301B, 1100, 2);
    EXPECT_EQ(camera->WrittenSensorRegister(0x3014), 300 & 0xFF);
    EXPECT_EQ(camera->SensorRegister(0x3014), 0);
    EXPECT_EQ(camera->LineLength(), 4400);  // the power-on line length
    EXPECT_EQ(Read(0xB7, 1, 0x3014), Buffer{300 & 0xFF});
    // Standby acts at once, also under the hold.
    SensorWrite(0x3000, 0);
    EXPECT_EQ(camera->SensorRegister(0x3000), 0);
    // Releasing the hold applies both bytes of 0x3014 and the new line length on the same write.
    SensorWrite(0x3001, 0);
    EXPECT_EQ(camera->SensorRegister(0x3014), 300 & 0xFF);
    EXPECT_EQ(camera->SensorRegister(0x3015), 300 >> 8);
    EXPECT_EQ(camera->LineLength(), 1100);
}

TEST_F(S136Device, FramesAreCounterMarkedCropsOfTheScene) {
    Program(812, 452, 32, 8);
    const auto period = camera->ProgrammedFramePeriod();
    // The period's count is in nanoseconds, so 1e9 / count is frames per second. It must equal
    // 148.5 MHz over 1100 × 341 cycles within 0.01.
    EXPECT_NEAR(1e9 / double(period.count()), 148500000.0 / (1100.0 * 341.0), 0.01);
    // The 4096-byte transfer is larger than the frame, so it ends at the frame's 256 bytes rather
    // than filling the buffer.
    auto r = Collect(4096, period);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.bytes, 32u * 8u);
    const std::size_t words = r.bytes / 2;
    EXPECT_EQ(Word(r.data, 0), 0x5A7E);
    EXPECT_EQ(Word(r.data, words - 1), 0x3CF0);
    EXPECT_EQ(Word(r.data, 1), Word(r.data, words - 2));
    const std::uint64_t n = Word(r.data, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::size_t i = std::size_t(y) * 32 + x;
            // The first 4 bytes (start mark and counter) and the last 4 bytes (counter and end
            // mark) carry no pixels. Every other byte is the scene's sample at the window's origin
            // plus its offset.
            if (i < 4 || i >= r.bytes - 4) continue;  // the marks
            ASSERT_EQ(r.data[i], Sample(812 + x, 452 + y, n)) << x << "," << y;
        }
    EXPECT_EQ(scene.LastWindow().x, 812);
    EXPECT_EQ(scene.LastWindow().width, 32);
    // The next frame counts on.
    auto next = Collect(4096, period);
    // The counter goes up by one per frame and wraps at 16 bits, hence the cast.
    EXPECT_EQ(Word(next.data, 1), static_cast<std::uint16_t>(n + 1));
}

TEST_F(S136Device, SixteenBitFramesCarryTheLevelInTheHighByte) {
    // In 16-bit mode each pixel takes two bytes, with 0 in the low byte and the level in the high
    // byte. Pixel 20 of a 16-wide window is column 4 of row 1, at bytes 40 and 41, past the 4
    // bytes of start marks.
    Program(0, 0, 16, 4, true);
    auto r = Collect(4096, camera->ProgrammedFramePeriod());
    ASSERT_EQ(r.bytes, 16u * 4u * 2u);
    const std::uint64_t n = Word(r.data, 1);
    EXPECT_EQ(r.data[2 * 20], 0);
    EXPECT_EQ(r.data[2 * 20 + 1], Sample(4, 1, n));
}

TEST_F(S136Device, TheExposureTheScenesSeeComesFromTheRegisters) {
    Program(0, 0, 16, 4);
    // The scene is given the exposure in microseconds: 133 × 1100 / 148.5 ≈ 985.2, checked within
    // 1. The gain is passed on as the raw value of 0x3014, 300.
    SensorWrite(0x3020, 207, 3);  // 133 rows of 1100 cycles at 148.5 MHz
    SensorWrite(0x3014, 300, 2);
    Collect(4096, camera->ProgrammedFramePeriod());
    EXPECT_NEAR(double(scene.LastExposure().exposureUs), 133 * 1100 / 148.5, 1.0);
    EXPECT_EQ(scene.LastExposure().gain, 300);
}

TEST_F(S136Device, StreamsOnlyWithUsbStreamingSensorAndClockRunning) {
    // Streaming needs all three at once: the USB stream (0xA9 on, 0xAA off), standby off (0x3000
    // at 0) and the sensor clock running (0xAE stops it, 0xAF starts it). A device reset stops the
    // USB stream and is counted by Resets. After it, 0xA9 alone restarts the stream without
    // reprogramming.
    Program(0, 0, 16, 4);
    EXPECT_TRUE(camera->Streaming());
    SensorWrite(0x3000, 1);
    EXPECT_FALSE(camera->Streaming());
    SensorWrite(0x3000, 0);
    ASSERT_TRUE(Send(0xAE));  // sensor clock stopped
    EXPECT_FALSE(camera->Streaming());
    ASSERT_TRUE(Send(0xAF));
    EXPECT_TRUE(camera->Streaming());
    ASSERT_TRUE(host->Reset());
    EXPECT_FALSE(camera->Streaming());
    EXPECT_EQ(camera->Resets(), 1u);
    ASSERT_TRUE(Send(0xA9));
    EXPECT_TRUE(camera->Streaming());
    ASSERT_TRUE(Send(0xAA));
    EXPECT_FALSE(camera->Streaming());
}

TEST_F(S136Device, TheClockFollowsItsRegisters) {
    struct Case {
        int mode, slow, binning, clock;
    };
    // Each case writes all three registers before reading the clock. Mode steps 0, 1, 2 halve it
    // (148500, 74250, 37125 kHz), and binning 0x22 at mode 0 gives the same as mode 2.
    for (auto c : {Case{0, 6, 0, 148500}, Case{1, 6, 0, 74250}, Case{2, 6, 0, 37125},
                   Case{0, 6, 0x22, 37125}, Case{2, 13, 0, 2320}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x3009 " << c.mode << ", 0x305D " << c.slow
                                        << ", 0x3006 " << c.binning);
        SensorWrite(0x3009, c.mode);
        SensorWrite(0x305D, c.slow);
        SensorWrite(0x3006, c.binning);
        EXPECT_EQ(camera->ClockKHz(), c.clock);
    }
}

TEST_F(S136Device, SensorBinningAveragesEachColourOverTwiceTheWindow) {
    // With binning 0x22 the 8 × 4 output reads a 16 × 8 window, which is what the scene records;
    // the frame is still 32 bytes. Output (3, 1) is byte 11, past the marks. It is the integer
    // mean of four samples at offsets (5, 1), (7, 1), (5, 3) and (7, 3) from (100, 50), so the
    // division truncates.
    Program(100, 50, 8, 4);
    SensorWrite(0x3006, 0x22);
    auto r = Collect(4096, camera->ProgrammedFramePeriod());
    ASSERT_EQ(r.bytes, 32u);
    EXPECT_EQ(scene.LastWindow().width, 16);
    EXPECT_EQ(scene.LastWindow().height, 8);
    const std::uint64_t n = Word(r.data, 1);
    // Output (3, 1) takes its colour's samples at window columns 5, 7 and rows 1, 3.
    const int sum =
        Sample(105, 51, n) + Sample(107, 51, n) + Sample(105, 53, n) + Sample(107, 53, n);
    EXPECT_EQ(r.data[1 * 8 + 3], sum / 4);
}

TEST_F(S136Device, FrameFaults) {
    Program(0, 0, 32, 8);
    const auto period = camera->ProgrammedFramePeriod();
    const std::size_t words = 32 * 8 / 2;
    // Each injection with a count of 1 spoils exactly one frame, so the frame after the bad start
    // mark has 0x5A7E again. The counter mismatch leaves the marks intact and makes the trailing
    // counter one more than the leading one.
    camera->InjectFrameFaults(Fault::BadStartMark, 1);
    EXPECT_NE(Word(Collect(4096, period).data, 0), 0x5A7E);
    EXPECT_EQ(Word(Collect(4096, period).data, 0), 0x5A7E);
    camera->InjectFrameFaults(Fault::BadEndMark, 1);
    EXPECT_NE(Word(Collect(4096, period).data, words - 1), 0x3CF0);
    camera->InjectFrameFaults(Fault::CounterMismatch, 1);
    auto mismatch = Collect(4096, period).data;
    EXPECT_EQ(Word(mismatch, words - 2), static_cast<std::uint16_t>(Word(mismatch, 1) + 1));
    EXPECT_EQ(Word(mismatch, 0), 0x5A7E);
}

TEST_F(S136Device, ATornFrameStartsWithTheTailOfTheFrameBefore) {
    // The frame is 32 × 8 = 256 bytes. The first transfer gets a 32-byte tail whose end mark is
    // word 15, then the new frame's start mark at word 16 and its first 224 bytes. The last 32
    // bytes come in a transfer that needs no clock advance, and the next frame after that is
    // whole.
    Program(0, 0, 32, 8);
    const auto period = camera->ProgrammedFramePeriod();
    camera->InjectFrameFaults(Fault::Torn, 1);
    // A transfer the size of a frame takes the tail and most of the frame; the rest follows
    // in the next transfer.
    auto first = Collect(256, period);
    ASSERT_TRUE(first.ok);
    ASSERT_EQ(first.bytes, 256u);
    EXPECT_EQ(Word(first.data, 32 / 2 - 1), 0x3CF0);  // the tail's end mark ends a row in
    EXPECT_EQ(Word(first.data, 32 / 2), 0x5A7E);      // and the frame starts after it
    auto rest = Collect(256, 0ns);
    EXPECT_EQ(rest.bytes, 32u);
    auto next = Collect(256, period);
    EXPECT_EQ(Word(next.data, 0), 0x5A7E);
}

TEST_F(S136Device, EmptyPassesCoverEveryChunkOfTheFrame) {
    // 1024 × 1024 bytes is exactly one chunk, so each empty pass costs one transfer. Two transfers
    // end at once with 0 bytes, and only the third, after a period, gets the full 1 MiB.
    Program(0, 0, 1024, 1024);  // exactly one chunk
    camera->EmptyPasses(2);
    EXPECT_EQ(Collect(1 << 20, 0ns).bytes, 0u);
    EXPECT_EQ(Collect(1 << 20, 0ns).bytes, 0u);
    EXPECT_EQ(Collect(1 << 20, camera->ProgrammedFramePeriod()).bytes, 1u << 20);
}

TEST_F(S136Device, ASlowStreamComesLaterThanItsRegistersSay) {
    // The frame already scheduled when the slowdown is set still arrives after one period. The
    // next is not made within two further periods, only after three periods in all.
    Program(0, 0, 16, 4);
    const auto period = camera->ProgrammedFramePeriod();
    camera->SetSlowdown(3.0);
    EXPECT_EQ(Collect(4096, period).bytes, 64u);  // scheduled before the slow-down
    EXPECT_EQ(Collect(4096, 2 * period).bytes, 0u);
    EXPECT_EQ(camera->Stats().produced, 1u);
    bus().Advance(period);
    EXPECT_EQ(camera->Stats().produced, 2u);
}

TEST_F(S136Device, VersionsTemperatureAndHostPort) {
    // 0xAD replies 'V' and the firmware version. 0xBC reads FPGA version bytes by the index in its
    // value field: 29 gives the first byte set, 31 the last.
    camera->SetFirmwareVersion(7);
    EXPECT_EQ(Read(0xAD, 2), (Buffer{'V', 7}));
    camera->SetFpgaVersion(3, 0x12, 0x34);
    EXPECT_EQ(Read(0xBC, 1, 29), Buffer{3});
    EXPECT_EQ(Read(0xBC, 1, 31), Buffer{0x34});
    // The temperature is a signed little-endian 8.8 fixed-point value. 25.5 × 256 = 0x1980 gives
    // bytes 0x80, 0x19, and -1.0 gives 0xFF00, that is 0x00, 0xFF.
    camera->SetTemperature(25.5f);
    EXPECT_EQ(Read(0xB3, 2), (Buffer{0x80, 0x19}));
    camera->SetTemperature(-1.0f);
    EXPECT_EQ(Read(0xB3, 2), (Buffer{0x00, 0xFF}));
    // 0xB4 reports the port: 1 for this camera and 0 for one added with OnUsb2Port, which the
    // second handle opens as device 1 of the group.
    EXPECT_EQ(Read(0xB4, 1), Buffer{1});
    auto usb2 = bus().Add<S136Camera>(DeviceInfo(0x136D).OnUsb2Port());
    Device second(kDefaultDriverGroup);
    ASSERT_TRUE(second.Open(1));
    Buffer reply(1, 0xEE);
    std::size_t length = 1;
    ASSERT_TRUE(second.VendorTransfer({Direction::In, 0xB4, 0, 0}, reply.data(), length));
    EXPECT_EQ(reply, Buffer{0});
}

TEST_F(S136Device, TheRigMakesItsCamerasWithThisFactory) {
    // The factory's side camera is an S136Camera with product 0x136D that is made but not yet
    // attached to the bus.
    auto factory = simulator::usb::GetRigCameraFactory();
    ASSERT_TRUE(factory);
    auto side =
        factory({simulator::usb::RigCameraRole::Side, simulator::usb::kRigSideProductId, &scene});
    auto* made = dynamic_cast<S136Camera*>(side.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Info().productId, 0x136D);
    EXPECT_FALSE(made->Attached());
}

TEST_F(S136Device, WithoutASceneTheSensorSeesAGreyCard) {
    // With no scene, every pixel is the grey card's level. Bytes 10 and 50 are both pixels of the
    // 64-byte frame, away from its 4-byte marks at each end.
    camera->SetScene(nullptr);
    camera->GreyCard().SetLevel(77);
    Program(0, 0, 16, 4);
    auto r = Collect(4096, camera->ProgrammedFramePeriod());
    ASSERT_EQ(r.bytes, 64u);
    EXPECT_EQ(r.data[10], 77);
    EXPECT_EQ(r.data[50], 77);
}

}  // namespace
