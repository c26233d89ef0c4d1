#pragma once
// What the early USB2 model classes (S030, S035, S130) share beyond the family: no FPGA, a
// sensor clock of 24 or 48 MHz chosen by a request, 8 or 16-bit output chosen by a request,
// the frame time of a capture fixed when it starts, long exposures slept by the host in steps
// of 500 ms with the sensor clock stopped, and the helpers the original library exported
// beside the virtual operations.
#include <atomic>
#include <cstdint>
#include <optional>

#include "firmware/ControllerFirmware.h"
#include "models/family/CFamilyModel.h"

namespace early {

// The low 16 bits of a value, as a 16-bit register takes it.
constexpr std::uint16_t Low16(std::uint64_t value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

// The host's sleep of a long exposure with the sensor clock stopped: steps of 500 ms for an
// exposure above one second (as many as whole steps fit, less the whole steps of `leadMs`, the
// part the sensor times itself once its clock runs again), else one sleep of the whole
// exposure.
inline constexpr std::int64_t kLongStepMs = 500;
struct LongExposureSleeps {
    std::uint64_t steps;  // of kLongStepMs
    std::int64_t oneMs;   // the whole sleep when steps is 0
};
constexpr LongExposureSleeps LongExposurePlan(std::uint64_t exposureUs, std::int64_t leadMs = 0) {
    if (exposureUs / 1000 > 1000) {
        const std::uint64_t steps = exposureUs / (kLongStepMs * 1000);
        const auto leadSteps = static_cast<std::uint64_t>(leadMs > 0 ? leadMs / kLongStepMs : 0);
        return {steps > leadSteps ? steps - leadSteps : 0, 0};
    }
    return {0, static_cast<std::int64_t>(exposureUs / 1000)};
}

}  // namespace early

class CEarlyUsb2Camera : public CFamilyModel<CCameraBase> {
  public:
    // The region stored and centred, the depth set (a running capture stopped and started
    // around it), the window written; in long-exposure mode with the sensor clock started and
    // the sensor restarted first, the mode going on after. False changes nothing.
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override;
    // The sensors have none of these.
    bool SetBrightness(int) override { return false; }
    bool SetHardwareBin(bool) override { return false; }
    float GetSensorTemp() override { return 0.0f; }
    // A mono sensor keeps only the auto flag.
    void SetRGBBalance(int red, int blue, bool autoWB) override;

    // 24 or 48 MHz, the exposure then worked again from it (TakeClock); any other clock is refused
    // and changes nothing, on the S034MC too: a clock its sensor does not run would be reported as
    // set, and every exposure formula after it would count with it.
    bool SetCMOSClk(int clockMHz);

    bool SetGain(int gain) { return SetGain(gain, m_autoGain); }
    bool SetExp(std::uint64_t exposureUs) { return SetExp(exposureUs, m_autoExp); }
    void SetRGBBalance(int red, int blue) { SetRGBBalance(red, blue, m_autoWB); }
    using CFamilyModel::SetExp;
    using CFamilyModel::SetGain;
    bool GetStartPos(int* x, int* y) const;
    int GetDroppedFrame() const { return m_droppedFrames; }
    // The flips; refused in long-exposure mode, whose frame is already on its way.
    bool SetMisc(bool flipRow, bool flipColumn);

  protected:
    // How the sensor is restarted: 1 into its restart register, its read mode set again, and
    // a pause before that after the sensor clock was started anew. A sensor without a restart
    // register (none) takes a new window as it is written.
    struct SensorRestart {
        std::uint16_t restartRegister, readModeRegister, readMode;
        std::uint32_t afterClockPauseMs;
    };
    CEarlyUsb2Camera(const family::ModelTable& table, std::optional<SensorRestart> restart)
        : CFamilyModel(table), m_restart(restart) {}

    // OpenCamera of a model whose controller takes its program from the library: the n-th
    // camera of the model, the program loaded when the controller runs none (or an older one
    // than `minVersion`), the camera then opened again by its ordinal.
    bool OpenWithControllerProgram(int openOrdinal, firmware::Fx2Image image,
                                   unsigned char minVersion);

    // The request for the output depth, and for the sensor clock of 24 or 48 MHz.
    bool SendOutputDepth(bool sixteenBit);
    bool SendSensorClock(int clockMHz);
    // The depth of the output and the window registers, the model's own.
    virtual void SetOutput16Bits(bool on) = 0;
    virtual bool Cam_SetResolution() = 0;
    // The host's part of a long exposure, with the sensor clock stopped: steps of 500 ms while
    // the capture runs and the exposure stays (less `leadMs` the sensor times itself), or one
    // sleep up to a second.
    void SleepLongExposure(std::uint64_t exposureUs, std::int64_t leadMs = 0);

    // Nothing to write: the stream starts with the clock request and the USB stream.
    void SensorStandby() override {}
    void SensorStart() override { m_frameUs = StreamFrameUs(); }
    std::int64_t FrameTimeUs() override { return m_frameUs; }
    void RestartAfterSilence() override {}
    // The device reset ends the stream: the sensor is restarted (after frames that did not
    // come whole with its clock started again too) and the stream started again.
    void RestartAfterBadFrames(family::BadFrame kind) override;
    // The frame time by the sensor's rule, for a capture about to start.
    virtual std::int64_t StreamFrameUs() = 0;

  private:
    // 1 into the restart register and the read mode set again; nothing without a restart.
    void RestartSensor();

    const std::optional<SensorRestart> m_restart;
    std::atomic<std::int64_t> m_frameUs{0};
};
