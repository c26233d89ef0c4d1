#pragma once
// The simulated early USB2 cameras without an FPGA: the S030 (0x030A, 640 x 480) and the S035
// (0x035A-0x035F, 752 x 480), behind the USB2 controller whose EEPROM holds their program.
//
// Registers: request 0xA6 writes 16-bit register `value` := `index`, 0xA7 reads two bytes,
// the most significant first; both are refused while the sensor clock is stopped (0xAE; 0xAF
// starts it). The window: row start 0x02 - 4, height 0x03, width 0x04; the column register
// 0x01 counts from the sensor's far side (the start column is width + 1 - 0x01 - the window's
// width). A line is the window's width and the blanking 0x05, a frame the longer of the
// window's rows and 45 lines and the exposure's 0x0B rows and one, at the clock 0xA3 (24 MHz,
// the power-on clock) or 0xA4 (48 MHz) selects. 0xAC selects 16-bit output, 0xAB 8-bit.
//
// Frames: the window's samples of the scene (a grey card by default) row by row, one byte each
// or, in 16-bit output, two little-endian bytes of level x 257; the start word 11 AA 00 BB in
// place of the first four bytes. Frames flow while USB streaming is started (0xA9; stopped by
// 0xAA, a device reset or a port cycle) and the clock runs; starting the clock again brings
// the next frame one frame time later.
#include <cstdint>
#include <vector>

#include "simulator/usb/flat_scene.h"
#include "simulator/usb/fx2_controller.h"
#include "simulator/usb/sensor_scene.h"
#include "simulator/usb/sim_device.h"

namespace simulator::usb {

class S035Camera : public SimDevice, private FrameSource {
  public:
    static constexpr int kSensorHeight = 480;

    // scene: borrowed, must outlive the device's stream; null: a flat grey card.
    explicit S035Camera(DeviceInfo info, SensorScene* scene = nullptr);

    int SensorWidth() const { return m_sensorWidth; }
    void SetScene(SensorScene* scene);
    FlatScene& GreyCard() { return m_greyCard; }

    std::uint16_t Register(std::uint16_t reg) const;
    SensorWindow Window() const;
    double ClockMHz() const;
    Duration ProgrammedFramePeriod() const;
    bool SixteenBit() const;
    bool SensorClockRunning() const;
    Fx2Controller& Controller() { return m_controller; }

    // The next `frames` frames come without their start word.
    void InjectMissingStartWords(int frames);
    std::uint64_t Resets() const;

  private:
    Duration FramePeriod() override;
    std::size_t FrameBytes() override;
    void RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) override;
    void OnDeviceReset() override;

    void OnCameraRequest(std::uint8_t request, Handler handler);
    void UpdateStreaming();
    Duration PeriodLocked() const;
    SensorWindow WindowLocked() const;

    const int m_sensorWidth;
    std::vector<std::uint16_t> m_registers = std::vector<std::uint16_t>(256, 0);
    double m_clockMHz = 24.0;
    bool m_usbStreaming = false;
    bool m_clockRunning = true;
    bool m_sixteenBit = false;
    Fx2Controller m_controller;

    FlatScene m_greyCard;
    SensorScene* m_scene;
    std::vector<std::uint8_t> m_pixels;  // grows to the largest window, never per frame

    int m_missingStartWords = 0;
    std::uint64_t m_resets = 0;
};

}  // namespace simulator::usb
