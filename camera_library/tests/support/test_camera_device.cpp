/*
 * Builds the test device's behaviour. The constructor maps each vendor request code to a handler
 * that reads or writes one of the device's register files: Out requests store the setup packet's
 * value and index, and In requests copy bytes into the call's buffer and set the reply length. The
 * frame-source callbacks read the frame shape from the FPGA registers and fill each frame. For the
 * dark scene they also read the sensor registers that the model's exposure and start-position
 * writes land in. The test-side getters and setters hold Lock() for their one read or write of
 * those same registers.
 */
#include "test_camera_device.h"

#include <algorithm>

using simulator::usb::Direction;
using simulator::usb::VendorCall;

namespace {

// True for host-to-device requests. The handlers that store state accept only these, and the reply
// handlers refuse them.
bool Out(const VendorCall& call) {
    return call.direction == Direction::Out;
}

// Answers an In request with the given bytes, cut to the caller's buffer: a 1-byte buffer given
// {0x12, 0x34} gets 0x12 and replyLength 1. An Out request returns false and writes nothing.
bool Reply(VendorCall& call, std::initializer_list<std::uint8_t> bytes) {
    if (Out(call)) return false;
    call.replyLength = std::min(call.data.size(), bytes.size());
    std::copy_n(bytes.begin(), call.replyLength, call.data.begin());
    return true;
}

}  // namespace

TestCameraDevice::TestCameraDevice(simulator::usb::DeviceInfo info,
                                   simulator::usb::Duration framePeriod)
    : SimDevice(std::move(info)), m_framePeriod(framePeriod) {
    // The device is its own frame source, so streaming pulls FramePeriod, FrameBytes and
    // RenderFrame from this class.
    SetFrameSource(this);
    // FPGA 29-31: version 3, sub-versions 1.2.3.4.
    m_fpga[29] = 3, m_fpga[30] = 0x12, m_fpga[31] = 0x34;
    // Sensor register write: value is the register and index the 16-bit value. The comma
    // expression stores and then yields true; an In request short-circuits to false without
    // storing.
    OnRequest(0xA6,
              [this](VendorCall& c) { return Out(c) && (m_sensor[c.value] = c.index, true); });
    // Sensor register read, high byte first: 0x1234 goes out as {0x12, 0x34}.
    OnRequest(0xA7, [this](VendorCall& c) {
        const std::uint16_t v = m_sensor[c.value];
        return Reply(c, {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    });
    // Byte-wide sensor write: only the low byte of index is kept, so index 0x1FF stores 0xFF.
    OnRequest(0xB6, [this](VendorCall& c) {
        return Out(c) && (m_sensorBytes[c.value] = static_cast<std::uint8_t>(c.index), true);
    });
    OnRequest(0xB7, [this](VendorCall& c) { return Reply(c, {m_sensorBytes[c.value]}); });
    // FPGA write: value is masked to 0xFF because the FPGA file has 256 entries, so register 0x10D
    // lands in 13.
    OnRequest(0xBD, [this](VendorCall& c) {
        return Out(c) && (m_fpga[c.value & 0xFF] = static_cast<std::uint8_t>(c.index), true);
    });
    OnRequest(0xBC, [this](VendorCall& c) { return Reply(c, {m_fpga[c.value & 0xFF]}); });
    // Stream start and stop are Out-only and do nothing but switch SetStreaming.
    OnRequest(0xA9, [this](VendorCall& c) {
        if (!Out(c)) return false;
        SetStreaming(true);
        return true;
    });
    OnRequest(0xAA, [this](VendorCall& c) {
        if (!Out(c)) return false;
        SetStreaming(false);
        return true;
    });
    // Firmware-version read returns the stored reply cut to the buffer; an empty reply answers
    // with zero bytes, and {'V'} with one.
    OnRequest(0xAD, [this](VendorCall& c) {
        if (Out(c)) return false;
        c.replyLength = std::min(c.data.size(), m_firmwareReply.size());
        std::copy_n(m_firmwareReply.begin(), c.replyLength, c.data.begin());
        return true;
    });
    // Sensor clock stop and start only flip the flag that SensorClockRunning reports.
    OnRequest(0xAE, [this](VendorCall& c) { return Out(c) && (m_clockRunning = false, true); });
    OnRequest(0xAF, [this](VendorCall& c) { return Out(c) && (m_clockRunning = true, true); });
    // USB3-host query: one byte, 1 unless SetUsb3HostReply changed it.
    OnRequest(0xB4, [this](VendorCall& c) { return Reply(c, {m_usb3HostReply}); });
    // Transfer count: value holds the high 16 bits and index the low 16, so value 0x0001 and index
    // 0x2345 give 0x12345.
    OnRequest(0xB5, [this](VendorCall& c) {
        return Out(c) && (m_transferUnits = std::uint32_t{c.value} << 16 | c.index, true);
    });
    // Clock and sample-width commands of the sync-word models: acknowledged, no state.
    for (std::uint8_t command : {0xA3, 0xA4, 0xAB, 0xAC})
        OnRequest(command, [](VendorCall& c) { return Out(c); });
    // Hands the device its flash and guide port members, which live exactly as long as the device.
    AddPart(m_flash);
    AddPart(m_guide);
}

// Hashes the sensor position, not the region position, so the same pixel is hot in every frame at
// every start offset; the unsigned 32-bit products wrap without undefined behaviour. Fifteen in
// sixteen hashes give the base level 10. The rest leak (hash >> 4) % 2000 levels a second: leak
// 1000 at 100000 us gives 10 + 100 = 110.
std::uint8_t TestCameraDevice::DarkSample(int sensorX, int sensorY, std::uint32_t exposureUs) {
    const std::uint32_t hash = static_cast<std::uint32_t>(sensorX) * 73856093u ^
                               static_cast<std::uint32_t>(sensorY) * 19349663u;
    if (hash % 16 != 0) return 10;
    const std::uint64_t leak = (hash >> 4) % 2000;  // levels a second
    // The product is taken in 64 bits because a leak near 2000 times an exposure near the 32-bit
    // limit overflows 32 bits; the cap keeps the result within a byte.
    return static_cast<std::uint8_t>(
        std::min<std::uint64_t>(255, 10 + leak * exposureUs / 1000000));
}

void TestCameraDevice::SetDarkScene(bool on) {
    // Each test-side accessor from here on holds Lock() for its single read or write.
    auto lock = Lock();
    m_darkScene = on;
}

std::uint16_t TestCameraDevice::SensorRegister(std::uint16_t reg) const {
    auto lock = Lock();
    return m_sensor[reg];
}

std::uint8_t TestCameraDevice::SensorByte(std::uint16_t reg) const {
    auto lock = Lock();
    return m_sensorBytes[reg];
}

// Masks the register to 0xFF like the request handlers, so numbers above 255 wrap within the
// 256-entry file.
std::uint8_t TestCameraDevice::FpgaRegister(std::uint16_t reg) const {
    auto lock = Lock();
    return m_fpga[reg & 0xFF];
}

void TestCameraDevice::SetSensorRegister(std::uint16_t reg, std::uint16_t value) {
    auto lock = Lock();
    m_sensor[reg] = value;
}

void TestCameraDevice::SetSensorByte(std::uint16_t reg, std::uint8_t value) {
    auto lock = Lock();
    m_sensorBytes[reg] = value;
}

void TestCameraDevice::SetFpgaRegister(std::uint16_t reg, std::uint8_t value) {
    auto lock = Lock();
    m_fpga[reg & 0xFF] = value;
}

// Replaces the whole reply; an empty vector makes the firmware request answer with zero bytes.
void TestCameraDevice::SetFirmwareReply(std::vector<std::uint8_t> reply) {
    auto lock = Lock();
    m_firmwareReply = std::move(reply);
}

void TestCameraDevice::SetUsb3HostReply(std::uint8_t reply) {
    auto lock = Lock();
    m_usb3HostReply = reply;
}

void TestCameraDevice::SetFramePeriod(simulator::usb::Duration period) {
    auto lock = Lock();
    m_framePeriod = period;
}

bool TestCameraDevice::SensorClockRunning() const {
    auto lock = Lock();
    return m_clockRunning;
}

std::uint32_t TestCameraDevice::TransferUnits() const {
    auto lock = Lock();
    return m_transferUnits;
}

// The period the stream uses: the constructor's 2 ms default unless SetFramePeriod changed it.
simulator::usb::Duration TestCameraDevice::FramePeriod() {
    return m_framePeriod;
}

// Column count from FPGA 4 (low) and 5 (high): 320 columns is 4 = 0x40 and 5 = 1.
int TestCameraDevice::Width() const {
    return m_fpga[4] | m_fpga[5] << 8;
}

int TestCameraDevice::Height() const {
    return m_fpga[8] | m_fpga[9] << 8;
}

// FPGA 1 selects the sample width: 5 means 16-bit, and any other value means 8-bit.
bool TestCameraDevice::SixteenBit() const {
    return m_fpga[1] == 5;
}

// Bytes per frame: 64 x 48 at 16 bits is 6144.
std::size_t TestCameraDevice::FrameBytes() {
    return static_cast<std::size_t>(Width()) * Height() * (SixteenBit() ? 2 : 1);
}

// In dark-scene mode, which applies to 8-bit frames only, each byte is DarkSample at its sensor
// position. Otherwise each pixel is Sample(sequence, x, y), sent as a zero low byte plus that high
// byte when 16-bit.
void TestCameraDevice::RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence,
                                   simulator::usb::Time) {
    const int width = Width();
    const int height = Height();
    const bool sixteenBit = SixteenBit();
    if (m_darkScene && !sixteenBit) {
        // The start position and exposure come from the registers the model's SetStartPos and
        // SetExp write, so a dark frame follows the camera's region and exposure.
        const int startX = m_sensorBytes[0x10] | m_sensorBytes[0x11] << 8;
        const int startY = m_sensorBytes[0x12] | m_sensorBytes[0x13] << 8;
        const std::uint32_t exposure = std::uint32_t{m_sensor[0x23]} << 16 | m_sensor[0x22];
        // Walks the buffer byte by byte, row-major at the programmed width. The width > 0 test
        // keeps i % width from dividing by zero while the FPGA width is still 0.
        for (std::size_t i = 0; i < frame.size() && width > 0; ++i)
            frame[i] = DarkSample(startX + static_cast<int>(i % width),
                                  startY + static_cast<int>(i / width), exposure);
        return;
    }
    // at counts bytes. A write that would pass the buffer's end is skipped, so a buffer smaller
    // than the programmed shape is filled only as far as it reaches.
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (sixteenBit) {
                // Little-endian sample with low byte 0, so the 16-bit value is Sample times 256.
                if (at + 1 < frame.size()) frame[at] = 0, frame[at + 1] = Sample(sequence, x, y);
                at += 2;
            } else {
                if (at < frame.size()) frame[at] = Sample(sequence, x, y);
                at += 1;
            }
        }
    }
}
