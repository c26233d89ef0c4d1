#pragma once
// The early USB2 model classes CCameraS030MC, CCameraS035MM and CCameraS035MC: one sensor
// interface (CCameraS035, on the early USB2 layer) under the three tables of S035Tables.h, the
// sensor width and the colour taken from the table.
//
// No FPGA stands between the host and the sensor: its 16-bit registers are written directly,
// the sensor clock (24 or 48 MHz) is a request, the white balance of the colour classes acts in
// the demosaic of GetImage, and frames come with the sync word in place of their first pixels.
// An exposure of more than 10 s, or of more rows than the exposure register holds, puts the
// camera in long-exposure mode: each turn of the capture worker stops the sensor clock, sleeps
// the exposure on the host in steps of 500 ms, starts the clock again and reads the frame.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/ZeroedBuffer.h"
#include "models/early/CEarlyUsb2Camera.h"
#include "models/s035/S035Tables.h"

class CCameraS035 : public CEarlyUsb2Camera {
  public:
    bool InitCamera() override;
    bool SetStartPos(int x, int y) override;
    bool SetGain(int gain, bool autoGain) override;
    void SetRGBBalance(int red, int blue, bool autoWB) override;
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override;
    using CEarlyUsb2Camera::SetExp;
    using CEarlyUsb2Camera::SetGain;
    using CEarlyUsb2Camera::SetRGBBalance;

    // The window registers written from the stored region; false while not open.
    bool Cam_SetResolution() override;

    // The sensor has no black-level offsets: accepted and ignored.
    bool SetBLOffset(bool, char, char, char, char) { return true; }
    bool GetBLOffset(bool*, char*, char*, char*, char*) { return true; }

    // The software white balance of one raw 8-bit frame (colour classes, automatic white
    // balance on): the frame demosaiced, its texture-weighted channel levels measured in a
    // 16 x 16 grid and the factors moved one step.
    void AutoWhiBal(const unsigned char* raw);
    // The levels of an RGB24 frame (blue, green, red) of the current window; a grid block
    // without pixels (a window narrower or lower than 16) is left out.
    s035::ChannelLevels WhiteBalanceLevels(const unsigned char* rgb) const;

    int LastGainIndex() const { return m_lastGainIndex; }

  protected:
    CCameraS035(const family::ModelTable& table, void* deviceHandle);

    void InitSensor() override;
    std::int64_t StreamFrameUs() override;
    std::optional<family::TurnWaits> LongExposurePass() override;
    void AfterLongExposure() override;
    void AutoWhiteBalance(const unsigned char* frame) override { AutoWhiBal(frame); }

  private:
    int Cols() const { return m_bin * m_width; }
    int LineLength() const;
    void SetOutput16Bits(bool on) override;

    const int m_minBlank;
    // The gain step last written, per camera (two cameras of a class would otherwise skip
    // each other's range changes).
    std::atomic<int> m_lastGainIndex{0};
    std::uint64_t m_longExposureUs = 0;
    int m_longExposureGain = 0;
    // The demosaiced frame the white balance measures, made once.
    ZeroedBuffer<unsigned char> m_balanceFrame;
    std::mutex m_balanceLock;
};

using CCameraS030MC = CModelCamera<CCameraS035, s035::kS030MC>;
using CCameraS035MM = CModelCamera<CCameraS035, s035::kS035MM>;
using CCameraS035MC = CModelCamera<CCameraS035, s035::kS035MC>;
