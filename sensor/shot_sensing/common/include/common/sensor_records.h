#pragma once
// The records a camera object is built from: rectangles, balls, check points and the block
// of detection parameters that every open fills for the camera's role.
#include <cstdint>

// A rectangle in image pixels. m_state is the edit state of a check point (1 let go, 2 picked
// by the mouse editing); 0 on every other rectangle.
class CRectT {
  public:
    CRectT() = default;
    CRectT(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
        : m_x(x), m_y(y), m_width(width), m_height(height) {}
    virtual ~CRectT() = default;
    CRectT(const CRectT&) = default;
    CRectT& operator=(const CRectT&) = default;

    void Set(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // Copies the four edges; the other rectangle keeps its m_state.
    void CopyTo(CRectT& other) const;
    // Fits the rectangle into a W x H image; every search window goes through here. The
    // origin is pulled into 0..W and 0..H, then a size that reaches the right or bottom edge
    // is cut there. A negative size is left as it is (it covers nothing).
    void Clamp(int imageWidth, int imageHeight);

    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_state = 0;
};

// One ball found in one frame.
class CBall {
  public:
    CBall();
    virtual ~CBall() = default;
    CBall(const CBall&) = default;
    CBall& operator=(const CBall&) = default;

    CRectT m_ballArea;
    float m_speed;
    float m_VAngle;
    float m_HAngle;
};

// The ball record of one burst frame.
class CBalls {
  public:
    CBalls() = default;
    virtual ~CBalls() = default;
    CBalls(const CBalls&) = default;
    CBalls& operator=(const CBalls&) = default;

    CRectT m_firstArea;
    CRectT m_secondArea;
    CBall m_ball;
};

// The measurement of one check point.
class CCheckLight {
  public:
    CCheckLight() = default;
    virtual ~CCheckLight() = default;
    CCheckLight(const CCheckLight&) = default;
    CCheckLight& operator=(const CCheckLight&) = default;

    std::int32_t m_percent = 0;  // share of bright pixels, whole percent
    std::uint8_t m_isLit = 0;
    std::uint8_t m_enabled = 1;  // takes part in the display
};

// Detection parameters of a camera. A level is the value a pixel must exceed to count as
// bright; a percent is the share of a window's pixels that must be bright. All zero until
// SetDefaults fills the block for a role.
class CWhiteNum {
  public:
    CWhiteNum() = default;
    virtual ~CWhiteNum() = default;
    CWhiteNum(const CWhiteNum&) = default;
    CWhiteNum& operator=(const CWhiteNum&) = default;

    // Every field to its default for the role: a 320 x 320 region, 480 x 480 for
    // SENSOR_CHECK_VIEW, centred on the sensor point (972, 612). A type outside 0..2 leaves
    // the block as it is.
    void SetDefaults(int sensorType);

    std::int32_t m_defaultExposure = 0;
    std::int32_t m_defaultGamma = 0;
    std::int32_t m_whiteLevel = 0;
    std::int32_t m_clearLevel = 0;
    std::int32_t m_triggerLevel = 0;
    std::int32_t m_triggerLevelBunker = 0;
    std::int32_t m_presenceLevel = 0;
    std::int32_t m_edgeLevel = 0;
    std::int32_t m_diffLevel = 0;
    std::int32_t m_diffLevel2 = 0;
    std::int32_t m_handLevel = 0;
    std::int32_t m_pathStartLevel = 0;
    std::int32_t m_pathEndLevel = 0;
    std::int32_t m_whitePercent = 0;
    std::int32_t m_clearPercent = 0;
    std::int32_t m_triggerPercent = 0;
    std::int32_t m_triggerPercentBunker = 0;
    std::int32_t m_presencePercent = 0;
    std::int32_t m_diffPercent = 0;
    std::int32_t m_diffPercent2 = 0;
    std::int32_t m_pathStartPercent = 0;
    std::int32_t m_pathEndPercent = 0;
    std::int32_t m_edgePercent = 0;
    std::int32_t m_edgeProbeOffset = 0;  // rows below the window top
    std::int32_t m_ballWidth = 0;
    std::int32_t m_ballHeight = 0;
    std::int32_t m_pointWidth = 0;  // check point size, the search step unit
    std::int32_t m_pointHeight = 0;
    std::int32_t m_aboveGap = 0;
    std::int32_t m_shaftRangeX = 0;
    std::int32_t m_shaftRangeY = 0;
    std::int32_t m_roiWidth = 0;   // W, the frame's width in pixels
    std::int32_t m_roiHeight = 0;  // H, its height in rows
    std::int32_t m_roiSize = 0;    // W x H, the frame size in bytes
    std::int32_t m_roiX = 0;       // base region start on the sensor
    std::int32_t m_roiY = 0;
    std::int32_t m_trackThreshold = 0;  // T of the tracking
    std::int32_t m_minFps = 0;
    std::int32_t m_putterCheckWidth = 0;
    std::int32_t m_putterCheckHeight = 0;
};
