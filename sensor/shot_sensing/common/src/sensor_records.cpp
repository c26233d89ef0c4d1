/*
 * Member functions of the rectangle, ball and detection-setting records: setting, copying and
 * clamping a rectangle, a ball with no measured values, and the default levels, percentages and
 * region for one camera type.
 */
#include "common/sensor_records.h"

#include "common/sensor_types.h"

void CRectT::Set(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
}

void CRectT::CopyTo(CRectT& other) const {
    other.Set(m_x, m_y, m_width, m_height);
}

// Pulls the corner into the image, then shortens the size so the rectangle ends at the edge: in a
// 640-wide image, x 600 with width 100 becomes width 40, and x 700 becomes x 640 with width 0.
void CRectT::Clamp(int imageWidth, int imageHeight) {
    if (m_x <= 0) m_x = 0;
    if (m_x >= imageWidth) m_x = imageWidth;
    if (m_y <= 0) m_y = 0;
    if (m_y >= imageHeight) m_y = imageHeight;
    // Compared in 64 bits: a huge width must not wrap round into a small one.
    if (std::int64_t{m_x} + m_width >= imageWidth) m_width = imageWidth - m_x;
    if (std::int64_t{m_y} + m_height >= imageHeight) m_height = imageHeight - m_y;
}

CBall::CBall() : m_speed(SHOT_NO_VALUE), m_VAngle(SHOT_NO_VALUE), m_HAngle(SHOT_NO_VALUE) {}

void CWhiteNum::SetDefaults(int sensorType) {
    // A type outside the range leaves every field as it was.
    if (sensorType < SENSOR_TOP_MAIN || sensorType > SENSOR_CHECK_VIEW) return;
    const int side = sensorType == SENSOR_CHECK_VIEW ? 480 : 320;
    m_defaultExposure = 1000;
    m_defaultGamma = 0;
    m_whiteLevel = 110;
    m_clearLevel = 100;
    m_triggerLevel = 150;
    m_triggerLevelBunker = 160;
    m_presenceLevel = 160;
    m_edgeLevel = 120;
    m_diffLevel = 150;
    m_diffLevel2 = 120;
    m_handLevel = 60;
    m_pathStartLevel = 130;
    m_pathEndLevel = 130;
    m_whitePercent = 70;
    m_clearPercent = 20;
    m_triggerPercent = 8;
    m_triggerPercentBunker = 8;
    m_presencePercent = 70;
    m_diffPercent = 70;
    m_diffPercent2 = 4;
    m_pathStartPercent = 70;
    m_pathEndPercent = 70;
    m_edgePercent = 50;
    m_edgeProbeOffset = 6;
    m_ballWidth = 17;
    m_ballHeight = 17;
    m_pointWidth = 22;
    m_pointHeight = 22;
    m_aboveGap = 4;
    m_shaftRangeX = 66;
    m_shaftRangeY = 66;
    m_roiWidth = side;
    m_roiHeight = side;
    m_roiSize = side * side;
    // The region is a square of 480 pixels for the check view and 320 otherwise, centred on the
    // sensor with integer halves.
    m_roiX = SENSOR_PIXEL_WIDTH / 2 - side / 2;
    m_roiY = SENSOR_PIXEL_HEIGHT / 2 - side / 2;
    m_trackThreshold = 404;
    m_minFps = 380;
    m_putterCheckWidth = 100;
    m_putterCheckHeight = 140;
}
