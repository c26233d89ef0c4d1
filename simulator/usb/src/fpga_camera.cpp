/*
 * Simulates an FPGA-based camera. Vendor requests write a byte-wide sensor register file and a
 * 256-byte FPGA register file, start and stop streaming, and report firmware, temperature and host
 * link speed, while flash and guide parts answer their own requests. A sensor write lands at once
 * in a written copy but reaches the active copy only when the hold register is clear, except for
 * the standby registers. Streaming needs the host's request, a running sensor clock and both
 * standby registers cleared. Subclass hooks such as Period, Exposure and PeriodicFrames supply
 * timing. Each frame is pixels framed by start-mark, counter, counter and end-mark words, with
 * optional injected faults.
 */
#include "simulator/usb/fpga_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "simulator/usb/camera_flash.h"

namespace simulator::usb {

namespace {

constexpr std::uint16_t kStartMark = 0x5A7E;
constexpr std::uint16_t kEndMark = 0x3CF0;
constexpr std::size_t kChunkBytes = 0x100000;

bool Out(const VendorCall& call) {
    return call.direction == Direction::Out;
}

bool Reply(VendorCall& call, std::initializer_list<std::uint8_t> bytes) {
    if (Out(call)) return false;
    // The reply is cut to the host's buffer, so a one-byte buffer receives only the first byte.
    call.replyLength = std::min(call.data.size(), bytes.size());
    std::copy_n(bytes.begin(), call.replyLength, call.data.begin());
    return true;
}

void PutWord(std::span<std::uint8_t> frame, std::size_t word, std::uint16_t value) {
    // Frame words are little-endian.
    frame[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
    frame[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

FpgaCamera::FpgaCamera(DeviceInfo info, const Sensor& sensor, SensorScene* scene,
                       std::initializer_list<PowerOn> powerOn)
    : SimDevice(std::move(info)),
      m_sensor(sensor),
      m_greyCard(sensor.width, sensor.height),
      m_scene(scene) {
    SetFrameSource(this);
    // The active and written copies start identical. Both standby registers are 1, so the sensor
    // starts asleep. Each power-on value is spread little-endian over its byte count, so value
    // 0x1234 with 2 bytes puts 0x34 at reg and 0x12 at reg+1.
    for (auto* file : {&m_active, &m_written}) {
        (*file)[sensor.standby[0]] = 1;
        (*file)[sensor.standby[1]] = 1;
        for (const PowerOn& r : powerOn)
            for (int i = 0; i < r.bytes; ++i)
                (*file)[r.reg + i] = static_cast<std::uint8_t>(r.value >> (8 * i));
    }
    // FPGA registers 4-5 and 8-9 hold the delivered width and height, little-endian, and start at
    // the full sensor size.
    m_fpga[4] = static_cast<std::uint8_t>(sensor.width & 0xFF);
    m_fpga[5] = static_cast<std::uint8_t>(sensor.width >> 8);
    m_fpga[8] = static_cast<std::uint8_t>(sensor.height & 0xFF);
    m_fpga[9] = static_cast<std::uint8_t>(sensor.height >> 8);
    m_fpga[1] = 1;
    // These are the same bytes SetFpgaVersion later writes.
    m_fpga[29] = 2, m_fpga[30] = 0x13, m_fpga[31] = 0x06;
    m_heldList.reserve(64);

    OnRequest(0xB6, [this](VendorCall& c) {
        if (!Out(c)) return false;
        WriteSensor(c.value, static_cast<std::uint8_t>(c.index));
        return true;
    });
    // Reads return the written copy, so a write held back by the hold register already reads back
    // before it takes effect.
    OnRequest(0xB7, [this](VendorCall& c) { return Reply(c, {ReadSensorLocked(c.value)}); });
    OnRequest(0xBD, [this](VendorCall& c) {
        if (!Out(c)) return false;
        // Only the low byte of the value field picks the FPGA register. The index field is the new
        // value.
        const auto reg = static_cast<std::uint16_t>(c.value & 0xFF);
        const std::uint8_t before = m_fpga[reg];
        m_fpga[reg] = static_cast<std::uint8_t>(c.index);
        // The subclass gets the old value so it can react to edges, such as the exposure gate
        // closing.
        FpgaRegisterChanged(reg, before);
        return true;
    });
    OnRequest(0xBC, [this](VendorCall& c) { return Reply(c, {m_fpga[c.value & 0xFF]}); });
    OnRequest(0xA9, [this](VendorCall& c) {
        if (!Out(c)) return false;
        m_usbStreaming = true;
        UpdateStreaming();
        return true;
    });
    OnRequest(0xAA, [this](VendorCall& c) {
        if (!Out(c)) return false;
        m_usbStreaming = false;
        UpdateStreaming();
        return true;
    });
    // The firmware reply is 'V' followed by the version byte.
    OnRequest(0xAD, [this](VendorCall& c) { return Reply(c, {'V', m_firmware}); });
    OnRequest(0xAE, [this](VendorCall& c) {
        if (!Out(c)) return false;
        m_clockRunning = false;
        UpdateStreaming();
        return true;
    });
    OnRequest(0xAF, [this](VendorCall& c) {
        if (!Out(c)) return false;
        m_clockRunning = true;
        UpdateStreaming();
        // ClockStarted is signalled only when every streaming condition holds after the clock
        // starts.
        if (CanStream()) ClockStarted();
        return true;
    });
    OnRequest(0xB3, [this](VendorCall& c) {
        return Reply(c, {m_temperature[0], m_temperature[1]});
    });
    OnRequest(0xB4, [this](VendorCall& c) {
        return Reply(c, {static_cast<std::uint8_t>(InfoLocked().usb3Host ? 1 : 0)});
    });
    OnRequest(0xB5, [this](VendorCall& c) {
        // The value field is the high 16 bits and the index field the low 16 bits, so value 1 with
        // index 2 stores 0x10002. The comma expression makes the handler return true after
        // storing.
        return Out(c) && (m_transferUnits = std::uint32_t{c.value} << 16 | c.index, true);
    });
    AddPart(m_flash);
    AddPart(m_guide);
}

void FpgaCamera::SetScene(SensorScene* scene) {
    auto lock = Lock();
    m_scene = scene;
}

bool FpgaCamera::Immediate(std::uint16_t reg) const {
    return reg == m_sensor.standby[0] || reg == m_sensor.standby[1];
}

void FpgaCamera::WriteSensor(std::uint16_t reg, std::uint8_t value) {
    m_written[reg] = value;
    // Writing a nonzero value to the hold register holds later writes. Writing zero releases them,
    // applying each held register's last written value in the order the registers were first held.
    if (reg == m_sensor.hold) {
        m_active[reg] = value;
        if (value != 0) return;
        for (std::uint16_t held : m_heldList) {
            m_active[held] = m_written[held];
            m_held[held] = false;
        }
        // All held values are applied before any change is signalled, so each notification sees
        // the complete new register set.
        for (std::uint16_t held : m_heldList) SensorRegisterChanged(held);
        m_heldList.clear();
        return;
    }
    // The standby registers act at once; everything else waits for the hold's release.
    const bool immediate = Immediate(reg);
    if (m_active[m_sensor.hold] != 0 && !immediate) {
        // m_held keeps the list free of repeats. A register written twice while held is listed
        // once and takes its latest value on release.
        if (!m_held[reg]) {
            m_held[reg] = true;
            m_heldList.push_back(reg);
        }
        return;
    }
    m_active[reg] = value;
    // A standby change can wake or sleep the sensor, so streaming is re-checked before the
    // register change is signalled.
    if (immediate) UpdateStreaming();
    SensorRegisterChanged(reg);
}

bool FpgaCamera::SensorAwake() const {
    return m_active[m_sensor.standby[0]] == 0 && m_active[m_sensor.standby[1]] == 0;
}

std::uint8_t FpgaCamera::ReadSensorLocked(std::uint16_t reg) const {
    return m_written[reg];
}

bool FpgaCamera::CanStream() const {
    return m_usbStreaming && m_clockRunning && SensorAwake();
}

void FpgaCamera::UpdateStreaming() {
    if (!CanStream()) {
        if (StreamingLocked()) SetStreaming(false);
        return;
    }
    // The stream starts only when the subclass says frames come periodically. Otherwise frames
    // come one at a time through StartOneFrame.
    if (PeriodicFrames() && !StreamingLocked()) SetStreaming(true);
}

void FpgaCamera::StartOneFrame(Duration after) {
    StreamOneFrame(after);
}

void FpgaCamera::OnDeviceReset() {
    SimDevice::OnDeviceReset();
    m_usbStreaming = false;
    ++m_resets;
}

void FpgaCamera::OnReplug() {
    // The link comes back, the sensor keeps its registers; the host starts the stream again.
    m_usbStreaming = false;
    // With the host flag cleared, this can only stop a running stream.
    UpdateStreaming();
}

int FpgaCamera::Reg(std::uint16_t low, int bytes) const {
    int value = 0;
    // Consecutive registers are read little-endian: 0x34 at low and 0x12 at low+1 give 0x1234.
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | m_active[low + i];
    return value;
}

int FpgaCamera::TimingReg(std::uint16_t low, int bytes) const {
    return m_sensor.timingInFpga ? FpgaRegs(low, bytes) : Reg(low, bytes);
}

int FpgaCamera::LineLengthLocked() const {
    return TimingReg(m_sensor.lineLength, 2);
}

int FpgaCamera::FrameLengthLocked() const {
    const int bits = m_sensor.frameLengthBits;
    // The value is read over whole bytes and masked to frameLengthBits. For example, 20 bits reads
    // 3 bytes and keeps 0xFFFFF of them.
    return TimingReg(m_sensor.frameLength, (bits + 7) / 8) & ((1 << bits) - 1);
}

int FpgaCamera::FpgaRegs(std::uint16_t low, int bytes) const {
    int value = 0;
    // The FPGA index wraps at 256.
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | m_fpga[(low + i) & 0xFF];
    return value;
}

int FpgaCamera::DeliveredWidth() const {
    return m_fpga[4] | m_fpga[5] << 8;
}

int FpgaCamera::DeliveredHeight() const {
    return m_fpga[8] | m_fpga[9] << 8;
}

std::size_t FpgaCamera::CleanFrameBytes() const {
    const std::size_t bytesPerPixel = SixteenBitLocked() ? 2 : 1;
    return std::size_t(DeliveredWidth()) * DeliveredHeight() * bytesPerPixel;
}

Duration FpgaCamera::FramePeriod() {
    // The slowdown stretches the subclass period: 10 ms at a factor of 1.5 becomes 15 ms.
    return Duration{static_cast<std::int64_t>(std::llround(Period().count() * m_slowdown))};
}

SensorWindow FpgaCamera::ActiveWindow() const {
    SensorWindow w;
    w.x = Reg(m_sensor.windowX, 2);
    w.y = Reg(m_sensor.windowY, 2);
    w.width = DeliveredWidth();
    w.height = DeliveredHeight();
    return w;
}

std::size_t FpgaCamera::FrameBytes() {
    const std::size_t clean = CleanFrameBytes();
    // Whole words: the tail of the frame before ends with its counter and end mark.
    return m_faults.FrameBytes(clean, (clean / std::max(1, DeliveredHeight())) & ~std::size_t{1});
}

void FpgaCamera::RenderPixels(std::uint64_t sequence, Time time, int width, int height) {
    SensorScene& scene = m_scene ? *m_scene : m_greyCard;
    SensorWindow window = ActiveWindow();
    const std::size_t pixels = std::size_t(width) * height;
    if (m_pixels.size() < pixels) m_pixels.resize(pixels);
    // A bin below 1 is treated as 1, which renders the delivered size directly.
    const int bin = std::max(1, SensorBin());
    if (bin == 1) {
        window.width = width;
        window.height = height;
        scene.RenderWindow(std::span(m_pixels.data(), pixels), window, Exposure(), sequence, time);
        return;
    }
    // The sensor bins by colour: each sample is the mean of the bin x bin nearest samples of
    // its colour in a window bin times the size.
    window.width = bin * width;
    window.height = bin * height;
    const std::size_t full = std::size_t(bin) * bin * pixels;
    if (m_binned.size() < full) m_binned.resize(full);
    scene.RenderWindow(std::span(m_binned.data(), full), window, Exposure(), sequence, time);
    const std::size_t stride = std::size_t(window.width);
    for (int oy = 0; oy < height; ++oy) {
        // Samples of one colour lie two apart. For example, with bin 2 and output row 3, by = 2*2
        // + 1 = 5, and rows 5 and 7 are averaged. Columns follow the same pattern.
        const std::size_t by = std::size_t(bin * (oy - oy % 2) + oy % 2);
        for (int ox = 0; ox < width; ++ox) {
            const std::size_t bx = std::size_t(bin * (ox - ox % 2) + ox % 2);
            int sum = 0;
            for (int dy = 0; dy < bin; ++dy)
                for (int dx = 0; dx < bin; ++dx)
                    sum += m_binned[(by + 2 * std::size_t(dy)) * stride + bx + 2 * std::size_t(dx)];
            // The integer mean rounds down: samples 10, 11, 11 and 11 give 10.
            m_pixels[std::size_t(oy) * width + ox] = static_cast<std::uint8_t>(sum / (bin * bin));
        }
    }
}

void FpgaCamera::RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) {
    ++m_rendered;
    // Split divides the buffer into this frame's body and any tail belonging to the frame before.
    // With an empty body, the buffer is left as it is, but the frame still counts as rendered.
    const auto parts = m_faults.Split(frame, CleanFrameBytes());
    if (parts.body.empty()) return;
    const std::span<std::uint8_t> body = parts.body;

    const int width = DeliveredWidth();
    const int height = DeliveredHeight();
    RenderPixels(sequence, time, width, height);
    const std::size_t pixels = std::size_t(width) * height;
    // In 16-bit mode the low byte is 0 and the high byte is the level, which is the level times
    // 256 in little-endian order.
    if (SixteenBitLocked()) {
        for (std::size_t i = 0; i < pixels; ++i) {
            body[2 * i] = 0;
            body[2 * i + 1] = m_pixels[i];
        }
    } else {
        std::memcpy(body.data(), m_pixels.data(), pixels);
    }

    // The marks overwrite the first two and last two words of pixel data. A 100-byte body has 50
    // words, with the trailing counter at word 48 and the end mark at word 49.
    const std::size_t words = body.size() / 2;
    const auto counter = static_cast<std::uint16_t>(sequence & 0xFFFF);
    PutWord(body, 0, kStartMark);
    PutWord(body, 1, counter);
    PutWord(body, words - 2, counter);
    PutWord(body, words - 1, kEndMark);
    if (parts.fault) {
        switch (*parts.fault) {
            case FrameFault::BadStartMark:
                // XOR with 0x0101 flips the lowest bit of each byte of the mark.
                PutWord(body, 0, kStartMark ^ 0x0101);
                break;
            case FrameFault::BadEndMark:
                PutWord(body, words - 1, kEndMark ^ 0x0101);
                break;
            case FrameFault::CounterMismatch:
                // The trailing counter becomes one more than the leading one. It wraps from 0xFFFF
                // to 0.
                PutWord(body, words - 2, static_cast<std::uint16_t>(counter + 1));
                break;
            case FrameFault::Torn:
                break;
        }
    }
    if (!parts.tail.empty()) {
        // The tail of the frame before ends with its counter and its end mark.
        const std::size_t tailWords = parts.tail.size() / 2;
        // The previous frame's counter wraps, so counter 0 gives 0xFFFF.
        PutWord(parts.tail, tailWords - 2, static_cast<std::uint16_t>(counter - 1));
        PutWord(parts.tail, tailWords - 1, kEndMark);
    }
}

std::uint8_t FpgaCamera::SensorRegister(std::uint16_t reg) const {
    auto lock = Lock();
    return m_active[reg];
}

std::uint8_t FpgaCamera::WrittenSensorRegister(std::uint16_t reg) const {
    auto lock = Lock();
    return m_written[reg];
}

std::uint8_t FpgaCamera::FpgaRegister(std::uint16_t reg) const {
    auto lock = Lock();
    return m_fpga[reg & 0xFF];
}

SensorWindow FpgaCamera::Window() const {
    auto lock = Lock();
    return ActiveWindow();
}

int FpgaCamera::LineLength() const {
    auto lock = Lock();
    return LineLengthLocked();
}

int FpgaCamera::FrameLength() const {
    auto lock = Lock();
    return FrameLengthLocked();
}

Duration FpgaCamera::ProgrammedFramePeriod() const {
    auto lock = Lock();
    return Period();
}

SensorExposure FpgaCamera::ProgrammedExposure() const {
    auto lock = Lock();
    return Exposure();
}

bool FpgaCamera::SensorRunning() const {
    auto lock = Lock();
    return SensorAwake();
}

bool FpgaCamera::SixteenBit() const {
    auto lock = Lock();
    return SixteenBitLocked();
}

bool FpgaCamera::SensorClockRunning() const {
    auto lock = Lock();
    return m_clockRunning;
}

std::uint8_t FpgaCamera::FpgaReg(std::uint16_t reg) const {
    return m_fpga[reg & 0xFF];
}

void FpgaCamera::SetFirmwareVersion(std::uint8_t version) {
    auto lock = Lock();
    m_firmware = version;
}

void FpgaCamera::SetFpgaVersion(std::uint8_t main, std::uint8_t sub1, std::uint8_t sub2) {
    auto lock = Lock();
    m_fpga[29] = main, m_fpga[30] = sub1, m_fpga[31] = sub2;
}

std::array<std::uint8_t, 2> FpgaCamera::TemperatureReply(double celsius) {
    // The temperature is in sixteenths of a degree, kept to 12 bits. 25.5 gives 408 = 0x198, which
    // goes out as 0x80, 0x19. -1 gives 0xFF0, which goes out as 0x00, 0xFF.
    const int raw = static_cast<int>(std::lround(celsius * 16.0)) & 0xFFF;
    return {static_cast<std::uint8_t>((raw & 0x0F) << 4), static_cast<std::uint8_t>(raw >> 4)};
}

void FpgaCamera::SetTemperature(float celsius) {
    const auto reply = TemperatureReply(celsius);
    SetTemperatureReply(reply[0], reply[1]);
}

void FpgaCamera::AddCooler(CoolerPart& cooler) {
    // Answers 0xB3 from the cooler's modelled temperature with the same encoding. The cooler is
    // captured by reference, so it must outlive this handler.
    OnRequest(0xB3, [&cooler](VendorCall& call) {
        if (call.direction != Direction::In || call.data.size() < 2) return false;
        const auto reply = TemperatureReply(cooler.TemperatureLocked());
        call.data[0] = reply[0];
        call.data[1] = reply[1];
        call.replyLength = 2;
        return true;
    });
    AddPart(cooler);
}

void FpgaCamera::SetTemperatureReply(std::uint8_t b0, std::uint8_t b1) {
    auto lock = Lock();
    m_temperature[0] = b0;
    m_temperature[1] = b1;
}

void FpgaCamera::SetHotPixelTable(std::span<const std::uint8_t> table) {
    // The table's sectors as an erase leaves them, then the table.
    const std::vector<std::uint8_t> erased(3 * SpiFlash::kSectorBytes, 0xFF);
    m_flash.SetContents(camera_flash::kHotPixelTableAddress, erased);
    m_flash.SetContents(camera_flash::kHotPixelTableAddress, table);
}

void FpgaCamera::InjectFrameFaults(FrameFault fault, int frames) {
    auto lock = Lock();
    m_faults.Inject(fault, frames);
}

void FpgaCamera::EmptyPasses(int passes) {
    std::size_t chunks = 1;
    {
        auto lock = Lock();
        // The frame is counted in chunks of 0x100000 bytes, rounded up. A 1944 x 1224 16-bit frame
        // is 4758912 bytes, or 5 chunks, so each pass becomes 5 empty transfers. Negative passes
        // count as 0.
        chunks = std::max<std::size_t>(1, (CleanFrameBytes() + kChunkBytes - 1) / kChunkBytes);
    }
    Faults().EmptyTransfers(static_cast<int>(std::max(0, passes) * chunks));
}

void FpgaCamera::SetSlowdown(double factor) {
    auto lock = Lock();
    // A factor of zero or less resets the slowdown to 1.
    m_slowdown = factor > 0.0 ? factor : 1.0;
}

std::uint64_t FpgaCamera::FramesRendered() const {
    auto lock = Lock();
    return m_rendered;
}

std::uint64_t FpgaCamera::Resets() const {
    auto lock = Lock();
    return m_resets;
}

}  // namespace simulator::usb
