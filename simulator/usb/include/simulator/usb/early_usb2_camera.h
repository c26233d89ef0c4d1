#pragma once
// The shared part of the simulated early USB2 cameras without an FPGA (S030, S034, S035, S130):
// a sensor with 16-bit registers behind the USB2 controller, and sync-word frames.
//
// Registers: request 0xA6 writes register `value` := `index`, 0xA7 reads two bytes, the most
// significant first; both are refused while the sensor clock is stopped (0xAE; 0xAF starts
// it). 0xA3 and 0xA4 select the 24 and 48 MHz clock, 0xAC 16-bit output and 0xAB 8-bit. The
// camera's requests are answered only while the controller runs the camera program.
//
// Frames: the window's samples of the scene (a grey card by default) row by row, one byte each
// or, in 16-bit output, two bytes of level x 257 (the personality says which comes first);
// the start word 11 AA 00 BB in place of the first four bytes. Frames flow while USB
// streaming is started (0xA9; stopped by 0xAA, a device reset or a port cycle) and the clock
// runs; starting the clock again brings the next frame one frame time later. The personality
// gives the window and the frame period from its registers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulator/usb/flat_scene.h"
#include "simulator/usb/fx2_controller.h"
#include "simulator/usb/sensor_scene.h"
#include "simulator/usb/sim_device.h"

namespace simulator::usb {

class EarlyUsb2Camera : public SimDevice, private FrameSource {
  public:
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

  protected:
    struct Sensor {
        int width, height;
        std::uint16_t gainRegister;
        bool sixteenBitMsbFirst;
        // Registers 0 up to this one (exclusive) exist.
        std::size_t registerCount = 256;
    };
    // programmed: the controller's EEPROM holds the camera program at power-up.
    EarlyUsb2Camera(DeviceInfo info, Sensor sensor, bool programmed, SensorScene* scene);

    // With the device lock held.
    virtual SensorWindow WindowLocked() const = 0;
    virtual Duration PeriodLocked() const = 0;
    // A register write and read the personality takes its own way (the default stores and
    // reads back).
    virtual void WriteLocked(std::uint16_t reg, std::uint16_t value) { m_registers[reg] = value; }
    virtual std::uint16_t ReadLocked(std::uint16_t reg) { return m_registers[reg]; }
    // A request the camera answers only while its controller runs the camera program.
    void OnCameraRequest(std::uint8_t request, Handler handler);
    bool ClockRunningLocked() const { return m_clockRunning; }

    std::vector<std::uint16_t> m_registers;
    double m_clockMHz = 24.0;

  private:
    Duration FramePeriod() override { return PeriodLocked(); }
    std::size_t FrameBytes() override;
    void RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) override;
    void OnDeviceReset() override;

    void UpdateStreaming();

    const Sensor m_sensor;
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
