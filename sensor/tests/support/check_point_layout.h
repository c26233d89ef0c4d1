#pragma once
// A layout of the ten check points that no grid or settings file makes, so that every move of
// a point shows: the six upper points in a row from (x0, y0), 40 pixels apart, the four lower
// points in a row 180 pixels below, all of them 22 x 22 and taking part.
#include "camera/main_camera.h"

inline CMainCamera::CheckPoints PointsAt(int x0, int y0) {
    CMainCamera::CheckPoints points;
    for (int k = 0; k < CMainCamera::kUpperCheckPoints; ++k) {
        points.upperRects[k].Set(x0 + 40 * k, y0, 22, 22);
        points.upperRects[k].m_state = 1;
    }
    for (int k = 0; k < CMainCamera::kLowerCheckPoints; ++k) {
        points.lowerRects[k].Set(x0 + 40 * k, y0 + 180, 22, 22);
        points.lowerRects[k].m_state = 1;
    }
    return points;
}
