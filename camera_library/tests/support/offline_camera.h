/*
 * Each override writes its arguments straight into CCameraBase's fields, so a test sets a value
 * through the base interface and reads it back from those fields. Open, close and capture only
 * flip m_isOpen and m_isCapturing.
 */
#pragma once
// A camera model without a device, for tests of the base class: its setters store what they
// are given (with the limits the test sets), its frame source is the test itself.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/CCameraBase.h"

class OfflineCamera : public CCameraBase {
  public:
    OfflineCamera(int maxWidth = 64, int maxHeight = 32) : CCameraBase(maxWidth, maxHeight) {
        m_modelName = "Offline Camera";
        // The control list starts empty here, and AddControl then fills it.
        m_controlCount = 0;
    }

    // Types are stored in call order, and adding the same type twice stores it twice.
    void AddControl(Duvix_CONTROL_TYPE type) { m_controlList[m_controlCount++] = type; }

    bool OpenCamera(int openOrdinal) override {
        m_openOrdinal = openOrdinal;
        m_isOpen = true;
        return true;
    }
    // Succeeds only between OpenCamera and CloseCamera, since it just reports m_isOpen.
    bool InitCamera() override { return m_isOpen; }
    bool CloseCamera() override {
        m_isOpen = false;
        return true;
    }
    bool SetResolution(int width, int height, int bin, IMAGE_TYPE type) override {
        m_width = width;
        m_height = height;
        m_bin = bin;
        m_imageType = type;
        return true;
    }
    bool SetStartPos(int x, int y) override {
        m_startX = x;
        m_startY = y;
        return true;
    }
    bool SetGain(int gain, bool autoGain) override {
        m_gain = gain;
        m_autoGain = autoGain;
        // Gain and exposure are stored even when acceptSetters is false, so a test can check what
        // a refused setter leaves in the fields.
        return acceptSetters;
    }
    void SetRGBBalance(int red, int blue, bool autoWB) override {
        m_wbRed = red;
        m_wbBlue = blue;
        m_autoWB = autoWB;
    }
    bool SetExp(std::uint64_t exposureUs, bool autoExp) override {
        m_exposureUs = exposureUs;
        m_autoExp = autoExp;
        return acceptSetters;
    }
    // Never yields a frame, because the test supplies frames itself.
    bool GetImage(unsigned char*, int, std::uint32_t) override { return false; }
    float GetSensorTemp() override { return sensorTemp; }
    bool StartCapture(bool snap) override {
        m_snapMode = snap;
        m_isCapturing = true;
        return true;
    }
    bool StopCapture() override {
        m_isCapturing = false;
        return true;
    }

    bool acceptSetters = true;
    float sensorTemp = 0.0f;
};
