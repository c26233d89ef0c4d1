#pragma once
// The simulated 120-sensor cameras: a 1280 x 960 sensor with 16-bit registers and sync-word
// frames, on USB2 behind the USB2 controller (0x120B colour in the GR phase, 0x120A mono) or on
// USB3 with an SPI flash (0x120E colour, 0x120D mono).
//
// Registers: request 0xA6 writes register `value` := `index`, 0xA7 reads two bytes, the most
// significant first; both are refused while the sensor clock is stopped (0xAE; 0xAF starts
// it). The window: start row 0x3002 - 2, start column 0x3004, end row 0x3006, end column 0x3008.
// 0x301A is the stream gate: the sensor streams at 0x10DC only. The pixel clock is the input
// clock (USB2: 48 MHz after 0xA4, 24 MHz after 0xA3; USB3: 24 MHz) through the PLL (pre-divider
// 0x302E, multiplier 0x3030, dividers 0x302C and 0x302A), or the input itself while bit 14 of
// 0x30B0 bypasses the PLL. A frame takes the longer of 0x300A lines and the exposure's 0x3012
// lines and one, each of 0x300C pixel clocks. 0xAC selects 16-bit output, 0xAB 8-bit. 0x30B2
// reads the temperature, 0x30C6 and 0x30C8 the calibration at 70 and 55 degrees.
//
// Frames: the window's samples of the scene (a grey card by default) row by row, one byte each
// or, in 16-bit output, the 12-bit sample s = level x 16 + level / 16 as s >> 4 in the first
// byte and s & 0x0F in the second. The start word 11 AA 00 BB stands in place of the first
// pixels, on USB3 also the end word BB 00 AA 11 in place of the last. Frames flow while USB
// streaming is started (0xA9; stopped by 0xAA, a device reset or a port cycle), the gate is
// open and the clock runs; starting the clock again brings the next frame one frame time later.
//
// USB2: the controller answers 0xA0, 0xAD and its EEPROM loader's 0xA9; the camera's own
// requests are answered only while the camera program runs. A programmed camera's EEPROM holds
// a boot image at power-up (the controller runs it, version 3); an unprogrammed one waits for
// the host to load its program and reports version 0. USB3: 0xAD answers "V" and 1, 0xB4 the
// host port, 0xB5 takes the transfer count; the SPI flash leaves the factory blank.
//
// Faults of its own beside the bus's FaultPlan: frames without their start word, without their
// end word, and torn frames (starting late, the previous frame's tail in front).
#include <cstdint>
#include <optional>
#include <vector>

#include "simulator/usb/flat_scene.h"
#include "simulator/usb/frame_faults.h"
#include "simulator/usb/fx2_controller.h"
#include "simulator/usb/sensor_scene.h"
#include "simulator/usb/sim_device.h"
#include "simulator/usb/spi_flash.h"

namespace simulator::usb {

class S120Camera : public SimDevice, private FrameSource {
  public:
    static constexpr int kSensorWidth = 1280;
    static constexpr int kSensorHeight = 960;
    enum class FrameFault { NoStartWord, NoEndWord, Torn };

    struct Options {
        // USB2: the controller's EEPROM holds the camera program at power-up.
        bool programmed = true;
    };

    // scene: borrowed, must outlive the device's stream; null: a flat grey card.
    explicit S120Camera(DeviceInfo info, SensorScene* scene = nullptr);
    S120Camera(DeviceInfo info, Options options, SensorScene* scene = nullptr);

    bool Usb3() const { return m_usb3; }
    void SetScene(SensorScene* scene);
    FlatScene& GreyCard() { return m_greyCard; }

    std::uint16_t Register(std::uint16_t reg) const;
    SensorWindow Window() const;
    double ClockMHz() const;
    // One frame as the registers program it.
    Duration ProgrammedFramePeriod() const;
    bool SixteenBit() const;
    bool SensorClockRunning() const;
    std::uint32_t TransferUnits() const;

    // The temperature register's reading and the calibration values.
    void SetTemperatureReading(std::uint16_t reading);
    void SetCalibration(std::uint16_t at70, std::uint16_t at55);

    // USB2 only (null on USB3), and the USB3 pair's flash (null on USB2).
    Fx2Controller* Controller() { return m_controller ? &*m_controller : nullptr; }
    SpiFlash* Flash() { return m_flash ? &*m_flash : nullptr; }

    // The next `frames` frames carry the fault.
    void InjectFrameFaults(FrameFault fault, int frames);
    std::uint64_t FramesRendered() const;
    std::uint64_t Resets() const;

  private:
    Duration FramePeriod() override;
    std::size_t FrameBytes() override;
    void RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) override;
    void OnDeviceReset() override;

    // A request of the camera program (refused on USB2 while no program runs).
    void OnCameraRequest(std::uint8_t request, Handler handler);
    bool ProgramRuns() const;
    void Write(std::uint16_t reg, std::uint16_t value);
    void UpdateStreaming();
    bool CanStream() const;
    Duration PeriodLocked() const;
    double ClockLocked() const;
    SensorWindow WindowLocked() const;
    std::size_t CleanFrameBytes() const;

    const bool m_usb3;
    std::vector<std::uint16_t> m_registers = std::vector<std::uint16_t>(65536, 0);
    double m_inputClockMHz = 48.0;
    bool m_usbStreaming = false;
    bool m_clockRunning = true;
    bool m_sixteenBit = false;
    std::uint32_t m_transferUnits = 0;
    std::optional<Fx2Controller> m_controller;
    std::optional<SpiFlash> m_flash;

    FlatScene m_greyCard;
    SensorScene* m_scene;
    std::vector<std::uint8_t> m_pixels;  // grows to the largest window, never per frame

    FrameFaults<FrameFault> m_faults;
    std::uint64_t m_rendered = 0;
    std::uint64_t m_resets = 0;
};

}  // namespace simulator::usb
