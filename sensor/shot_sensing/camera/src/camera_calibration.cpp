// The image scale and the zero-angle calibration that the shot measurement works with.
#include <cmath>
#include <limits>
#include <mutex>

#include "camera/main_camera.h"

namespace {

bool IsShotCamera(int sensorType) {
    return sensorType == SENSOR_TOP_MAIN || sensorType == SENSOR_TOP_SIDE;
}

// An uncalibrated width (0) must not divide by zero.
float NonZeroWidth(float width) {
    return width == 0.0f ? 1e-7f : width;
}

// Truncates toward zero like the conversion it stands for, but holds a value beyond the int
// range at its end: with one camera calibrated and the other not the quotient is huge.
int TruncateSaturated(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

}  // namespace

float CMainCamera::GetShotImageRatio() {
    float ratio = m_imageRatio;
    if (m_clubType == CLUB_PUTTER) {
        ratio = ratio / 2;
        if (IsShotCamera(m_sensorType)) ratio = static_cast<float>(ratio / 2.24);
    }
    return ratio;
}

float CMainCamera::GetImageRatioConstant() {
    return IsShotCamera(m_sensorType) ? 2.07f : 2.42f;
}

void CMainCamera::SetMeter(int meter) {
    m_meterForImageRatio = meter;
    // Single precision, as the settings have always been read.
    const float value = static_cast<float>(meter);
    m_imageRatio = IsShotCamera(m_sensorType) ? value * 2.07f / 42.0f : value * 2.42f / 67.0f;
}

CRectT CMainCamera::GetZeroAngleRect() {
    CRectT zero(m_whiteNum.m_roiWidth / 2, 103, 246, 0);
    if (m_roiMoved) {
        zero.m_x += m_roiShift.x;
        zero.m_y += m_roiShift.y;
    }
    return zero;
}

bool CMainCamera::CalibrateZeroAngle() {
    CRectT top, bottom, left, right;
    {
        std::lock_guard lock(m_areaLock);  // the mouse editing moves the markers
        top = m_checkPoints.upperRects[3];
        bottom = m_checkPoints.lowerRects[1];
        left = m_checkPoints.upperRects[0];
        right = m_checkPoints.lowerRects[0];
    }
    const float dx = static_cast<float>(bottom.m_x - top.m_x);
    const float dy = static_cast<float>(bottom.m_y - top.m_y);
    if (!(dy > 0)) return false;

    m_zeroAngle = dx == 0 ? 0.0f : static_cast<float>(-std::atan(dx / dy) * 180 / 3.1415926535);
    const float distance = IsShotCamera(m_sensorType) ? 42.0f : 67.0f;
    SetMeter(TruncateSaturated(distance * 189 / dy));
    SaveSettings();

    const CRectT zero = GetZeroAngleRect();
    m_leftImageWidthFromTeePosition = static_cast<float>(zero.m_x - left.m_x);
    m_rightImageWidthFromTeePosition = static_cast<float>(right.m_x - zero.m_x);
    SaveSettings();
    return true;
}

void CMainCamera::CorrectPositionByPartner(CRectT* rectangle) {
    CMainCamera* partner = m_partnerCamera;
    if (!partner || !rectangle) return;
    const int zero = GetZeroAngleRect().m_x;
    const float d = static_cast<float>(zero - rectangle->m_x);
    if (d >= 0) {
        const float scaled = d * partner->m_leftImageWidthFromTeePosition /
                             NonZeroWidth(m_leftImageWidthFromTeePosition);
        rectangle->m_x = TruncateSaturated(zero - scaled);
    } else {
        const float scaled = partner->m_rightImageWidthFromTeePosition * (-d) /
                             NonZeroWidth(m_rightImageWidthFromTeePosition);
        rectangle->m_x = TruncateSaturated(zero + scaled);
    }
}
