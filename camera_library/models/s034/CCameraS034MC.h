#pragma once
// CCameraS034MC: the S034 colour camera on the early USB2 layer, opened with the controller's
// program as the S130MM is (OpenWithControllerProgram).
//
// The sensor is run through a host-command interface beside its 16-bit registers: a command
// written into 0x0040 reads back with bit 15 set while it runs and then as its result code,
// and a state number goes through the command parameter 0xFC00. Gains are a float factor
// encoded by range. While a capture runs, exposure and gain are only stored: the auto-exposure
// thread writes them (the values last written are kept per camera, so two cameras never skip
// each other's). From 600 ms of exposure on the sensor runs at 24 MHz with the longest line;
// beyond 60 s, or more rows than the exposure register holds, the host times the exposure
// with the sensor clock stopped.
#include <atomic>
#include <cstdint>
#include <optional>

#include "models/early/CEarlyUsb2Camera.h"
#include "models/s034/S034Tables.h"

class CCameraS034 : public CEarlyUsb2Camera {
  public:
    bool OpenCamera(int openOrdinal) override;
    bool InitCamera() override;
    bool SetStartPos(int x, int y) override;
    // Stored; written at once only while no capture runs.
    bool SetGain(int gain, bool autoGain) override;
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;
    bool SetBrightness(int value) override;
    void SetRGBBalance(int red, int blue, bool autoWB) override;
    // The share of 35.5 MB/s (50..100) sets the line length; refused above 600 ms of exposure.
    // The model has no automatic bandwidth: asking for it gives 80 %.
    bool SetFPSPerc(int percent, bool autoBandwidth) override;
    using CEarlyUsb2Camera::SetExp;
    using CEarlyUsb2Camera::SetGain;
    using CEarlyUsb2Camera::SetRGBBalance;

    // The stored gain and exposure written (what the auto-exposure thread calls while a
    // capture runs); a value already written is skipped while a capture runs.
    bool SetGain();
    bool SetExp();

    // Refused while the camera is not open.
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override;
    bool Cam_SetResolution() override;
    // 8 or 16-bit output, a running capture stopped and started around it; without a capture
    // the sensor is given 200 ms before 16-bit output.
    void SetOutput16Bits(bool on) override;

    // The host commands: the command's result code (0 success, 6 still busy after 100 reads).
    unsigned short issueCommand(unsigned short command);
    unsigned short setState(unsigned char state);
    // The sensor's state into *state on success.
    unsigned short getState(unsigned char* state);
    // The sensor told to take its configuration: 0 once it reports streaming, 12 in another
    // state, 6 when it stays busy.
    unsigned short changeConfig();
    // A 16-bit variable of the parameter area (var 0..31, offset 0..1023); none when the read
    // fails.
    bool WriteVar16(unsigned char var, unsigned short offset, unsigned short value);
    std::optional<unsigned short> ReadVar16(unsigned char var, unsigned short offset);
    bool ResetFrame() { return true; }

    // The sensor has no black-level offsets: accepted and ignored.
    bool SetBLOffset(bool, char, char, char, char) { return true; }
    bool GetBLOffset(bool*, char*, char*, char*, char*) { return true; }

    int LastAppliedGain() const { return m_lastAppliedGain; }
    std::uint64_t LastAppliedExposure() const { return m_lastAppliedExposure; }
    // The line length the 24 MHz mode gives back when it ends; -1 before the first SetExp.
    int SavedLineLength() const { return m_savedLineLength; }

  protected:
    CCameraS034(const family::ModelTable& table, void* deviceHandle);

    void InitSensor() override;
    // What was stored while an earlier capture ran, and not written yet, is written as the
    // stream starts (a single exposure has no auto-exposure thread to write it).
    void SensorStart() override;
    std::int64_t StreamFrameUs() override;
    // The frame of the current line and clock (both change with the exposure mid-capture).
    std::int64_t FrameTimeUs() override { return StreamFrameUs(); }
    std::optional<family::TurnWaits> LongExposurePass() override;
    void AfterLongExposure() override;
    void AfterAutoExposurePass() override;
    // While a capture runs the exposure is only stored, and the auto-exposure thread skips an
    // exposure it has written: after a new clock it counts as not written.
    void RewriteExposure() override;
    void NudgeAfterBadFrames(family::BadFrame kind) override;
    void RestartAfterBadFrames(family::BadFrame kind) override;

  private:
    // The start-up table: its command rows issued, the others written.
    void WriteStartup();
    // The window's start and end registers (with the frame length, for a new window size).
    void WriteWindow(bool frameLength);
    // The red and blue gains of the stored balance on the green factor.
    bool WriteChannelGains(float factor);

    // What was last written to the sensor, per camera; 0: nothing yet.
    std::atomic<int> m_lastAppliedGain{0};
    std::atomic<std::uint64_t> m_lastAppliedExposure{0};
    std::atomic<int> m_savedLineLength{-1};
};

using CCameraS034MC = CModelCamera<CCameraS034, s034::kMC>;
