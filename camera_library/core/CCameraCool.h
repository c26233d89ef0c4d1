#pragma once
// The base of the cooled camera models: CCameraBase with a thermo-electric cooler.
//
// Power is a percentage of the cooler's largest current. It becomes the cooler board's drive
// value (DA) through the power table and goes out as vendor request 0xB2; a value already
// sent to this camera is not sent again. The temperature comes from the board's thermistor
// (request 0xC7) through the thermistor table. With the cooler on, a PID step (AutoTemp) on
// the cooler thread moves the power toward the target temperature.
//
// What a cooled model does with it:
// - constructs CCameraCool(maxWidth, maxHeight), lists Duvix_COOLPOWERPERC, Duvix_TARGETTEMP
//   and Duvix_COOLER_ON last in its controls and sets m_isCooled;
// - InitCamera: StartAutoTempThr(), then SetPowerPerc(0) and SetAutoTemp(false, m_targetTemp);
// - CloseCamera, after its StopCapture and while the device is still open, and its destructor
//   before anything of its own goes: StopAutoTempThr(). The cooler thread calls the model's
//   GetSensorTemp, so it must end while the model is whole; ~CCameraCool stops and joins it
//   too, but only as the last guard;
// - GetSensorTemp: a model that reads the thermistor stores GetADTemp() in m_sensorTemp.
//
// Threads: the cooler thread, the capture threads and the caller's threads share this object.
// The cooler's own state (the DA value sent, the rate gate, the PID state) changes only under
// m_usbLock, the camera's one lock: a PID step, a new target and a power setting each happen
// whole and in order (a step that began before the cooler was switched off cannot send its
// power after the switch-off's power 0), and there is no second lock to take in the wrong
// order. Start and stop the thread without holding m_usbLock.
#include <atomic>
#include <cstdint>

#include "core/CCameraBase.h"
#include "platform/thread.h"

class CCameraCool : public CCameraBase {
  public:
    // No DA value sent yet (or the last one failed): the next power setting is sent.
    static constexpr int kNoDA = -1;
    // The previous error before a PID step has run.
    static constexpr float kNoError = -200.0f;
    // The cooler thread's sleeps, in milliseconds: each ends with a look at the stop flag.
    static constexpr std::uint32_t kSliceMs = 10;
    // How long StopAutoTempThr waits for the thread before it sets the power to 0.
    static constexpr std::uint32_t kStopWaitMs = 500;

    CCameraCool(int maxWidth, int maxHeight);
    ~CCameraCool() override;

    // The board's temperature in degrees Celsius (the last good one when the reading fails or
    // lies outside the table).
    float GetADTemp();
    // The temperature of an 8-bit reading of the thermistor against a reference resistor of
    // referenceKOhm. Readings outside the table give this camera's last good temperature
    // (0 until there is one).
    float CalculTempuature(unsigned char adc, int referenceKOhm);
    // Sends da unless it is the value last sent to this camera.
    void SetDA(int da);
    // The DA value of a cooler current in A (the nearest row's outside the table), truncated.
    int CalculDA(float current) const;
    // The power percentage of a DA value, 0..100, truncated.
    int CalculIPerc(int da) const;
    // Clamps the percentage to what the cooler can give (0..100), sends its DA value, stores it.
    void SetPowerPerc(float percent);
    int GetPowerPerc() const;

    // Resets the PID state with these gains.
    void PID_init(float kp, float ki, float kd);
    // Switches the automatic temperature on or off and sets the target (truncated to whole
    // degrees); resets the PID state with the standard gains.
    void SetAutoTemp(bool on, float target);
    void GetAutoTemp(bool* on, float* target) const;
    // One PID step with a new temperature sample (see the source for the rate gate).
    void AutoTemp(float temperature);

    // Starts the cooler thread unless it runs: true when it runs.
    bool StartAutoTempThr();
    // Stops the cooler thread when it runs: waits up to kStopWaitMs for it, then sets the
    // power to 0. The power 0 is the last power sent: a step still in progress has ended
    // before it, and the thread takes no step after the stop.
    void StopAutoTempThr();
    bool IsAutoTempWorking() const { return m_coolerThreadRunning; }

    platform::Thread m_coolerThread;

    // Bounds of the power table (DA value, current in A).
    const float m_daMax;
    const float m_daMin;
    const float m_currentMax;
    const float m_currentMin;
    // Bounds of the thermistor table, degrees Celsius.
    const int m_tempMax;
    const int m_tempMin;

    // Under m_usbLock: the DA value last sent to this camera, the rate gate's last sample
    // (time 0: none) and the PID state.
    int m_lastDA = kNoDA;
    std::uint32_t m_lastSampleTime = 0;
    float m_lastSampleTemp = -100.0f;
    float m_e = 0.0f;
    float m_prevE = kNoError;
    float m_kp = 0.0f;
    float m_ki = 0.0f;
    float m_kd = 0.0f;
    float m_u = 0.0f;
    float m_integral = 0.0f;
    // An output range that no step applies.
    float m_outputMax = 20.0f;
    float m_outputMin = -20.0f;

    // This camera's last temperature inside the table, degrees Celsius.
    std::atomic<float> m_lastGoodTemp{0.0f};

  private:
    void AutoTempThreadProc();
    // Sleeps `slices` slices of the injectable clock; false as soon as the stop flag is clear.
    bool SleepWhileRunning(int slices);
    // SetDA and SetPowerPerc that tell whether a new DA value went out.
    bool SendDA(int da);
    bool ApplyPowerPerc(float percent);
    void ResetPid(float kp, float ki, float kd);
};
