// Region moves: the camera's start position on its sensor follows the ball, so that a ball at
// rest sits at one known place near the bottom of the region and its whole flight upwards
// stays in view. Each move records how far the image content shifted (base start - new
// start), and the club areas get moved copies.
#include <ocellan/Ocellan.h>

#include "camera/main_camera.h"

namespace {

struct Start {
    int x;
    int y;
};

// The check view reads its region this many rows higher when the region is reset.
constexpr int kCheckViewResetRows = 80;
// "View front" reads the region higher on the sensor, by 2 x (H / 2 - this) rows (160 for a
// region of 320 rows).
constexpr int kViewFrontRows = 80;

Start BaseStart(const CMainCamera& camera) {
    return {camera.m_whiteNum.m_roiX + camera.m_cameraPosition.x,
            camera.m_whiteNum.m_roiY + camera.m_cameraPosition.y};
}

}  // namespace

void CMainCamera::ResetRoi() {
    if (!m_isCapturing || !m_roiMoved) return;
    m_roiMoved = 0;
    m_roiShift.x = 0;
    m_roiShift.y = 0;
    Start start = BaseStart(*this);
    if (m_sensorType == SENSOR_CHECK_VIEW) start.y -= kCheckViewResetRows;
    DuvixSetStartPos(m_cameraIndex, start.x, start.y);
}

void CMainCamera::MoveRoiToStart() {
    if (!m_isCapturing || !m_roiMoved) return;
    m_roiMoved = 0;
    const Start base = BaseStart(*this);
    const int rows = 2 * (kViewFrontRows - m_whiteNum.m_roiHeight / 2);
    DuvixSetStartPos(m_cameraIndex, base.x, base.y + rows);
    m_roiShift.x = 0;
    m_roiShift.y = -rows;
}

void CMainCamera::CenterRoiOnBall() {
    if (!m_isCapturing || m_roiMoved) return;
    m_roiMoved = 1;
    const int W = m_whiteNum.m_roiWidth;
    const int H = m_whiteNum.m_roiHeight;
    const CRectT& ball = m_trackedAreas.foundBall;  // written by this thread only
    // The ball's left edge comes to the region's middle column, its top to 80 rows above the
    // region's bottom (30 for Bunker, whose sand splash needs the room above).
    const int rowsAboveBottom = m_clubType == CLUB_BUNKER ? 15 : 40;
    const Start base = BaseStart(*this);
    const Start start{base.x + ball.m_x - W / 2, base.y + ball.m_y + 2 * (rowsAboveBottom - H / 2)};
    DuvixSetStartPos(m_cameraIndex, start.x, start.y);

    const int shiftX = base.x - start.x;
    const int shiftY = base.y - start.y;
    m_roiShift.x = shiftX;
    m_roiShift.y = shiftY;
    {
        std::lock_guard lock(m_areaLock);
        for (auto& pair : m_clubAreas) {
            const CRectT& setUp = pair[0];
            pair[1].Set(setUp.m_x + shiftX, setUp.m_y + shiftY, setUp.m_width, setUp.m_height);
        }
    }
    SetGain(m_gain);
}
