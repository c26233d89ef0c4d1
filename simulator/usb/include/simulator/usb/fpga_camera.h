#pragma once
// What the simulated cameras with an FPGA behind their sensor share: 8-bit sensor registers
// (requests 0xB6 write, 0xB7 read) with a register hold, FPGA registers (0xBD, 0xBC) that set
// the delivered frame (width in 4/5, height in 8/9), streaming, the sensor clock, the firmware,
// FPGA version, host-port and temperature requests, an SPI flash and a guide port, and
// counter-marked frames of the scene's pixels. A personality (S136Camera, S174Camera) gives
// its sensor's registers and rules: which registers act at once, how long a frame takes, the
// exposure the scene sees, 16-bit output and sensor binning.
//
// The hold: what is written while the hold register is 1 takes effect together when it goes
// back to 0, as the sensor latches a frame's gain, window, shutter and line and frame lengths.
//
// Streaming: frames flow while USB streaming is started (0xA9, stopped by 0xAA, a device reset
// or a replug), the sensor is out of standby and its clock runs (0xAF/0xAE). A frame is the
// delivered pixels row by row (16-bit ones little-endian, the 8-bit level in the high byte),
// counter-marked: 16-bit words w[0] = 0x5A7E, w[1] = the frame counter, w[F/2 - 2] = the
// counter again, w[F/2 - 1] = 0x3CF0, in place of pixels.
//
// Pixels come from a scene (borrowed; a flat grey card by default), asked for the readout
// window the sensor registers hold in full-sensor coordinates; in sensor binning a window
// twice the delivered size is binned 2 x 2 by colour.
//
// Its SPI flash (requests 0xC2-0xC4, with the GPIF bus 0xBE) leaves the factory blank: no
// hot-pixel table; a test writes a valid one with SetHotPixelTable. The guide port answers
// 0xB0 / 0xB1.
//
// Faults of its own beside the bus's FaultPlan: frames with a wrong start or end mark,
// mismatched counters, torn frames (starting late, the previous frame's tail in front), a
// number of whole empty transfer passes, a stream slower than its registers program.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "simulator/usb/cooler_part.h"
#include "simulator/usb/flat_scene.h"
#include "simulator/usb/frame_faults.h"
#include "simulator/usb/guide_port.h"
#include "simulator/usb/sensor_scene.h"
#include "simulator/usb/sim_device.h"
#include "simulator/usb/spi_flash.h"

namespace simulator::usb {

class FpgaCamera : public SimDevice, private FrameSource {
  public:
    enum class FrameFault { BadStartMark, BadEndMark, CounterMismatch, Torn };

    // A sensor without a register hold names this one, which no host writes.
    static constexpr std::uint16_t kNoHold = 0xFFFF;

    // The sensor's size and the registers the shared parts read.
    struct Sensor {
        int width = 0;
        int height = 0;
        std::uint16_t hold = 0;
        std::uint16_t standby[2] = {};  // both 0: the sensor runs; they act at once
        std::uint16_t windowX = 0;      // 2 bytes each, little-endian
        std::uint16_t windowY = 0;
        std::uint16_t lineLength = 0;   // HMAX, 2 bytes
        std::uint16_t frameLength = 0;  // VMAX, of so many bits in whole bytes
        int frameLengthBits = 16;
        // The line and frame lengths are FPGA registers (lineLength, frameLength name them).
        bool timingInFpga = false;
    };

    void SetScene(SensorScene* scene);
    FlatScene& GreyCard() { return m_greyCard; }

    // The sensor register as the sensor uses it (what a held write has not changed yet), and
    // as last written by the host.
    std::uint8_t SensorRegister(std::uint16_t reg) const;
    std::uint8_t WrittenSensorRegister(std::uint16_t reg) const;
    std::uint8_t FpgaRegister(std::uint16_t reg) const;
    SensorWindow Window() const;
    int LineLength() const;   // HMAX
    int FrameLength() const;  // VMAX
    // One frame as the registers program it (before any slow-down).
    Duration ProgrammedFramePeriod() const;
    // The exposure and gain the next frame is taken with, as the scene is told them.
    SensorExposure ProgrammedExposure() const;
    bool SensorRunning() const;
    bool SixteenBit() const;
    bool SensorClockRunning() const;

    void SetFirmwareVersion(std::uint8_t version);
    void SetFpgaVersion(std::uint8_t main, std::uint8_t sub1, std::uint8_t sub2);
    void SetTemperature(float celsius);
    // The temperature request's two reply bytes as given.
    void SetTemperatureReply(std::uint8_t b0, std::uint8_t b1);

    SpiFlash& Flash() { return m_flash; }
    GuidePort& Guide() { return m_guide; }
    // A hot-pixel table (header included) where the camera keeps it; an empty one erases it.
    void SetHotPixelTable(std::span<const std::uint8_t> table);

    // The temperature request's reply for a temperature: 12 bits in sixteenths of a degree,
    // two's complement, the low four bits in byte 0's high nibble.
    static std::array<std::uint8_t, 2> TemperatureReply(double celsius);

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
    // A sensor register's value after power-on, `bytes` bytes little-endian.
    struct PowerOn {
        std::uint16_t reg;
        std::uint32_t value;
        int bytes = 1;
    };
    // scene: borrowed, must outlive the device's stream; null: a flat grey card. The sensor
    // powers on in standby, reading the whole sensor, with the registers `powerOn` names.
    FpgaCamera(DeviceInfo info, const Sensor& sensor, SensorScene* scene,
               std::initializer_list<PowerOn> powerOn);

    // The personality's rules, with the device lock held.
    virtual Duration Period() const = 0;
    virtual bool SixteenBitLocked() const = 0;
    virtual SensorExposure Exposure() const = 0;
    virtual bool SensorBinning() const { return false; }
    // The sensor bins n x n by colour (a window n times the delivered size).
    virtual int SensorBin() const { return SensorBinning() ? 2 : 1; }
    // Out of standby (by default both standby registers 0).
    virtual bool SensorAwake() const;
    // The readout window in full-sensor coordinates, of the delivered size (by default the
    // window registers' start).
    virtual SensorWindow ActiveWindow() const;
    virtual int LineLengthLocked() const;
    virtual int FrameLengthLocked() const;
    // What a sensor register read (0xB7) answers: by default the value last written.
    virtual std::uint8_t ReadSensorLocked(std::uint16_t reg) const;
    // Whether frames flow periodically while streaming; false: the personality starts each
    // one itself (StartOneFrame).
    virtual bool PeriodicFrames() const { return true; }
    // A sensor register took effect (after the hold where it waited for it).
    virtual void SensorRegisterChanged(std::uint16_t /*reg*/) {}
    // The sensor clock was started (0xAF) while the stream could run.
    virtual void ClockStarted() {}
    // An FPGA register was written; `before` is what it held.
    virtual void FpgaRegisterChanged(std::uint16_t /*reg*/, std::uint8_t /*before*/) {}

    // The active sensor file, little-endian values of `bytes` bytes, and the FPGA file.
    int Reg(std::uint16_t low, int bytes = 1) const;
    std::uint8_t FpgaReg(std::uint16_t reg) const;
    // FPGA registers, little-endian values of `bytes` bytes.
    int FpgaRegs(std::uint16_t low, int bytes) const;
    int DeliveredWidth() const;
    int DeliveredHeight() const;
    // Streams while USB streaming, sensor and clock allow it.
    void UpdateStreaming();
    bool CanStream() const;
    // One frame after `after`, then the stream stops again.
    void StartOneFrame(Duration after);

    // A cooled twin's cooler board as a part of the device; the sensor's temperature request
    // then reports the board's temperature.
    void AddCooler(CoolerPart& cooler);

    void OnDeviceReset() override;
    void OnReplug() override;

  private:
    Duration FramePeriod() override;
    std::size_t FrameBytes() override;
    void RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) override;

    void WriteSensor(std::uint16_t reg, std::uint8_t value);
    bool Immediate(std::uint16_t reg) const;
    // A line or frame length register of `bytes` bytes, little-endian, from its file.
    int TimingReg(std::uint16_t low, int bytes) const;
    std::size_t CleanFrameBytes() const;
    // Renders the window (binned n x n in sensor binning) into m_pixels.
    void RenderPixels(std::uint64_t sequence, Time time, int width, int height);

    const Sensor m_sensor;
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

    FlatScene m_greyCard;
    SensorScene* m_scene;
    std::vector<std::uint8_t> m_pixels;  // grows to the largest window, never per frame
    std::vector<std::uint8_t> m_binned;

    FrameFaults<FrameFault> m_faults;
    double m_slowdown = 1.0;
    std::uint64_t m_rendered = 0;
    std::uint64_t m_resets = 0;
};

}  // namespace simulator::usb
