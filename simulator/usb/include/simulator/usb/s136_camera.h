#pragma once
// The simulated S136 colour camera (product ids 0x136A, 0x136C "-A", 0x136D "-B"): a 1944 x 1224
// sensor in the GB phase behind an FPGA, on USB3.
//
// Sensor registers are 8 bits (requests 0xB6 write, 0xB7 read). Register 0x3001 is the hold:
// what is written while it is 1 takes effect together when it goes back to 0, as the sensor
// latches a frame's gain, window, shutter and line and frame lengths. The standby registers
// 0x3000 and 0x3002 act at once. FPGA registers (0xBD, 0xBC) set the delivered frame: width in
// 4/5, height in 8/9, 16-bit samples while FPGA 1 is 5; 29-31 hold the FPGA version.
//
// Streaming: frames flow while USB streaming is started (0xA9, stopped by 0xAA or a device
// reset), the sensor is out of standby (0x3000 = 0x3002 = 0) and its clock runs (0xAF/0xAE).
// One frame takes VMAX lines of HMAX cycles at the clock the registers select, on the bus clock
// (real time or virtual). A frame is the delivered pixels row by row (16-bit ones little-endian,
// the 8-bit level in the high byte), counter-marked: 16-bit words w[0] = 0x5A7E, w[1] = the
// frame counter, w[F/2 - 2] = the counter again, w[F/2 - 1] = 0x3CF0, in place of pixels.
//
// Pixels come from a scene (borrowed; a flat grey card by default), asked for the readout
// window the sensor registers hold in full-sensor coordinates; in sensor binning (0x3006 =
// 0x22) a window twice the delivered size is binned 2 x 2 by colour.
//
// Its SPI flash (requests 0xC2-0xC4, with the GPIF bus 0xBE) leaves the factory blank: no
// hot-pixel table; a test writes a valid one with SetHotPixelTable. The guide port answers
// 0xB0 / 0xB1.
//
// Faults of its own beside the bus's FaultPlan: frames with a wrong start or end mark,
// mismatched counters, torn frames (starting late, the previous frame's tail in front), a
// number of whole empty transfer passes, a stream slower than its registers program.
#include <cstdint>
#include <vector>

#include "simulator/usb/flat_scene.h"
#include "simulator/usb/guide_port.h"
#include "simulator/usb/sensor_scene.h"
#include "simulator/usb/sim_device.h"
#include "simulator/usb/spi_flash.h"

namespace simulator::usb {

class S136Camera : public SimDevice, private FrameSource {
  public:
    static constexpr int kSensorWidth = 1944;
    static constexpr int kSensorHeight = 1224;
    static constexpr std::uint16_t kHoldRegister = 0x3001;

    enum class FrameFault { BadStartMark, BadEndMark, CounterMismatch, Torn };

    // scene: borrowed, must outlive the device's stream; null: a flat grey card.
    explicit S136Camera(DeviceInfo info, SensorScene* scene = nullptr);

    void SetScene(SensorScene* scene);
    FlatScene& GreyCard() { return m_greyCard; }

    // The sensor register as the sensor uses it (what a held write has not changed yet), and
    // as last written by the host.
    std::uint8_t SensorRegister(std::uint16_t reg) const;
    std::uint8_t WrittenSensorRegister(std::uint16_t reg) const;
    std::uint8_t FpgaRegister(std::uint16_t reg) const;
    SensorWindow Window() const;
    int ClockKHz() const;
    int LineLength() const;   // HMAX
    int FrameLength() const;  // VMAX
    // One frame as the registers program it (before any slow-down).
    Duration ProgrammedFramePeriod() const;
    bool SensorRunning() const;
    bool SixteenBit() const;

    void SetFirmwareVersion(std::uint8_t version);
    void SetFpgaVersion(std::uint8_t main, std::uint8_t sub1, std::uint8_t sub2);
    void SetTemperature(float celsius);
    // The temperature request's two reply bytes as given.
    void SetTemperatureReply(std::uint8_t b0, std::uint8_t b1);

    SpiFlash& Flash() { return m_flash; }
    GuidePort& Guide() { return m_guide; }
    // A hot-pixel table (header included) where the camera keeps it; an empty one erases it.
    void SetHotPixelTable(std::span<const std::uint8_t> table);

    // The next `frames` frames carry the fault.
    void InjectFrameFaults(FrameFault fault, int frames);
    // The next `passes` turns of the host's transfer cycle (one transfer per 1 MiB chunk of
    // the current frame) complete at once without data.
    void EmptyPasses(int passes);
    // Frames come `factor` times slower than programmed (1: as programmed).
    void SetSlowdown(double factor);

    // Frames the device has counter-marked (also faulty ones), and device resets by the host.
    std::uint64_t FramesRendered() const;
    std::uint64_t Resets() const;

  protected:
    void OnDeviceReset() override;

  private:
    Duration FramePeriod() override;
    std::size_t FrameBytes() override;
    void RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) override;

    void WriteSensor(std::uint16_t reg, std::uint8_t value);
    void UpdateStreaming();
    int Reg16(std::uint16_t low) const;  // little-endian pair of the active file
    int DeliveredWidth() const;
    int DeliveredHeight() const;
    std::size_t CleanFrameBytes() const;
    int Clock() const;
    Duration Period() const;
    SensorWindow ActiveWindow() const;
    SensorExposure Exposure() const;
    // Renders the window (binned 2 x 2 in sensor binning) into m_pixels.
    void RenderPixels(std::uint64_t sequence, Time time, int width, int height);

    std::vector<std::uint8_t> m_active = std::vector<std::uint8_t>(65536, 0);
    std::vector<std::uint8_t> m_written = std::vector<std::uint8_t>(65536, 0);
    std::vector<bool> m_held = std::vector<bool>(65536, false);
    std::vector<std::uint16_t> m_heldList;
    std::uint8_t m_fpga[256] = {};
    std::uint8_t m_firmware = 4;
    std::uint8_t m_temperature[2] = {0x00, 0x19};  // 25 degrees
    bool m_usbStreaming = false;
    bool m_clockRunning = true;
    std::uint32_t m_transferUnits = 0;
    SpiFlash m_flash;
    GuidePort m_guide;

    FlatScene m_greyCard{kSensorWidth, kSensorHeight};
    SensorScene* m_scene;
    std::vector<std::uint8_t> m_pixels;  // grows to the largest window, never per frame
    std::vector<std::uint8_t> m_binned;

    FrameFault m_fault = FrameFault::BadStartMark;
    int m_faultFrames = 0;
    double m_slowdown = 1.0;
    std::uint64_t m_rendered = 0;
    std::uint64_t m_resets = 0;
};

}  // namespace simulator::usb
