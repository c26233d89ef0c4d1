// The mouse editing of the check points: a click picks the points under it, the next click
// puts the picked point where it lands and refines it on the published frame.
#include <mutex>
#include <vector>

#include "camera/main_camera.h"

namespace {

constexpr int kLetGo = 1;
constexpr int kPicked = 2;

// Edges included: a click on a point's border picks it.
bool Holds(const CRectT& point, int x, int y) {
    return x >= point.m_x && x <= point.m_x + point.m_width && y >= point.m_y &&
           y <= point.m_y + point.m_height;
}

}  // namespace

void CMainCamera::ReleaseCheckPoints() {
    std::lock_guard lock(m_areaLock);
    for (CRectT& point : m_checkPoints.upperRects)
        if (point.m_state > 0) point.m_state = kLetGo;
    for (CRectT& point : m_checkPoints.lowerRects)
        if (point.m_state > 0) point.m_state = kLetGo;
}

void CMainCamera::EditCheckPointsAt(int x, int y, bool ballDirection) {
    CRectT* picked = nullptr;
    CRectT placed;
    {
        std::lock_guard lock(m_areaLock);
        // The ball direction moves only its four markers; the other points stay where the
        // settings put them.
        std::vector<CRectT*> movable;
        if (ballDirection) {
            movable = {&m_checkPoints.upperRects[0], &m_checkPoints.upperRects[3],
                       &m_checkPoints.lowerRects[0], &m_checkPoints.lowerRects[1]};
        } else {
            for (CRectT& point : m_checkPoints.upperRects) movable.push_back(&point);
            for (CRectT& point : m_checkPoints.lowerRects) movable.push_back(&point);
        }
        for (CRectT* point : movable)
            if (point->m_state == kPicked) picked = point;

        if (!picked) {
            for (CRectT& point : m_checkPoints.upperRects)
                if (point.m_state > 0 && Holds(point, x, y)) point.m_state = kPicked;
            for (CRectT& point : m_checkPoints.lowerRects)
                if (point.m_state > 0 && Holds(point, x, y)) point.m_state = kPicked;
            return;
        }
        picked->m_x = x - picked->m_width / 2;
        picked->m_y = y - picked->m_height / 2;
        picked->m_state = kLetGo;
        placed = *picked;
    }
    // Both refinements read the published frame and write the point under the lock.
    if (ballDirection) {
        FitAreaRect(picked);
    } else {
        FindBallRect(CRectT(placed.m_x, placed.m_y, placed.m_width, placed.m_height), *picked);
    }
}
